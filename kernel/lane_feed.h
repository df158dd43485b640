// The wide lane engines (AVX2: 4 doubles a register, AVX-512F: 8) and the
// stream of row segments they are fed.
//
// The promise is the six-lane engine's: every entry a segment covers ends
// equal to escapeIndex(columnReal(xStart, step, col), ci) bit for bit.
//
// A wide engine keeps dozens of lanes in flight, more than a narrow unit has
// columns, so it does not stop at the end of a segment: a lane whose pixel is
// done takes the next column of the segment in hand, or of the next segment
// it claims from the feed, and the engine drains only when the feed has no
// segment left. Lanes of one register may therefore be on different rows: ci
// is per lane, like cr. A segment is reported finished once its last pixel
// is, which may be after later segments.
//
// The budget is counted in groups: a lane refilled in group g (or before the
// first group, g = 0) is exhausted at the test of group g + 600, where it
// tests its 2400th value; escaping at the test of group G it gets
// 2400 - 4 (g + 600 - G), less one for each of the group's first three values
// (the snapshots) already at or beyond the bound, as in the six-lane engine.
#pragma once

#include <cstdint>

#include "kernel.h"

// Columns [first, end) of a row, 0 <= first < end <= 600, with its ci; column
// c's escape index goes to indices[rowBase + c], which holds 2400 until then.
struct LaneSegment {
    int32_t rowBase;
    int32_t first;
    int32_t end;
    int32_t tag;  // the feed's own name for it, handed back when it is finished
    double ci;
};

// Where a wide engine's pixels come from and where their indices go. The
// engine calls claim when it needs a segment (false: there is none left)
// and finished once every pixel of a claimed segment has its index.
struct LaneFeed {
    int32_t* indices;
    const double* columnReals;  // cr of columns 0 to 599 of the view, columnReal's values
    bool (*claim)(LaneFeed& feed, LaneSegment& segment);
    void (*finished)(LaneFeed& feed, int32_t tag);
    void* owner;  // the feed's caller's state, for its two functions
};

// Renders every segment the feed hands out with `chains` registers of lanes
// in flight (2, 3, 4, 6 or 8; any other count is taken as 4); returns when
// the feed has none left and every segment claimed is finished. Each runs
// only after the processor gate has found its instructions, in the
// processor and in the kernel's saved state.
void renderFeedAvx2(LaneFeed& feed, int chains);
void renderFeedAvx512(LaneFeed& feed, int chains);

// The chains each engine keeps in the program, chosen with bench/kernel_bench.
constexpr int avx2Chains = 6;
constexpr int avx512Chains = 6;
