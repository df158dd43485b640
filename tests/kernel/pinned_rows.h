// The rows that pin the engine's hard cases, found by bench/row_search.cpp
// (the row_search target) on the lane model: each with the six-lane engine's
// cases it exercises. Every engine renders them, as any other row, to the
// scalar reference's indices; lanes of wide engines meet the same pixels
// (values 2397 to 2400, m exactly 4.0) in other places.
#pragma once

#include <cstdint>

#include "lane_model.h"

struct PinnedRow {
    uint64_t xStart, step, ci;
    uint32_t cases;
    const char* what;
};

inline constexpr PinnedRow pinnedRows[] = {
    {0xBFE77DFD2E08A50B, 0x3EA52D0E70DB26BB, 0x3FCA9D454A4CA81F,
     oddAt2400 | borrowThenAt2400 | borrowThenEarlier | handoverAfterPair1 | tailCountsBack,
     "col 375 in lane 1 first reaches the bound at its 2400th value, after lane 0 ran out beside it; "
     "hand-over after pair 1 with pair 2 in mid-group"},
    {0xBFF43408B9A84277, 0x3EB429B722B5BDBE, 0x3FDA21BE0843150A,
     borrowThenEarlier | evenEscapesAsOddRunsOut | oddEscapesAsEvenRunsOut | handoverAfterPair0,
     "lanes escaping in the group their partner runs out, both ways round; hand-over after pair 0"},
    {0xBFE41062A0FAB67C, 0x3EB5114E33C2F0F7, 0x3FD8ADDE47ADA417,
     evenAt2398 | evenAt2400 | borrowThenEarlier | handoverAfterPair2,
     "col 160 in lane 0 reaches the bound at value 2398, col 247 in lane 2 at value 2400; hand-over after pair 2"},
    {0xBFE41611C7472A6D, 0x3EBAC2BB7F0B12A4, 0x3FD8C17121D6B23A,
     oddAt2397 | oddAt2398 | oddAt2399 | borrowThenEarlier | handoverAfterPair1,
     "odd lanes at values 2397 (col 565, lane 3), 2398 (col 336, lane 3), 2399 (col 475, lane 1)"},
    {0xBFE3CA6B840A7D79, 0x3EC9F5B74E8B868B, 0x3FD92D5ECD0A6252, tailLastValue | handoverAfterPair0,
     "cols 596-599 never escape and reach the tail in their last group, with budget 0"},
    {0xBFE4028C5780E27F, 0x3ED60B55B229849C, 0x3FD9069D693B4814, evenAt2399 | borrowThenEarlier | handoverAfterPair1,
     "col 394 in lane 2 reaches the bound at value 2399"},
    {0xBFE3DE84CAB008FA, 0x3EA7AA2EF23BE8D3, 0x3FD97612B3B7ED71, evenAt2397 | borrowThenEarlier | handoverAfterPair2,
     "col 574 in lane 2 reaches the bound at value 2397"},
    {0x3FD188D4CD7C4A58, 0x3C90000000000000, 0x0000000000000000,
     exactBoundAtSnapshot | tailCountsBack | handoverAfterPair0,
     "600 consecutive doubles on the real axis; col 301 has m exactly 4.0 at value 18, a second snapshot"},
    {0x3FCAC950A325D827, 0x3C80000000000000, 0x3FEBB1789B7CC076,
     exactBoundAtFourth | exactBoundInTail | tailAfterEscapedRefill | handoverAfterPair2,
     "600 consecutive real parts; m exactly 4.0 at value 4 in the engine (cols 589, 590) and in the "
     "tail (col 598, lane 3), whose lanes were refilled in the hand-over group after pixels of index 5"},
};

