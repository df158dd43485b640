// The six-lane iteration engine and its tail.
//
// The promise: after computeRowIndices (or renderRowIndices on a row of 2400s,
// or renderSegmentIndices on its columns' entries of 2400s) every entry
// row.index[col] it covers equals escapeIndex(columnReal(xStart, step, col), ci)
// bit for bit, on every build.
//
// Lanes 0-5 form three pairs (0,1), (2,3), (4,5); a pair is one packed pair of
// doubles, the even lane in the low element. The engine iterates in groups of
// four with one escape test per pair at the fourth value, and records the
// squared magnitudes of the first three values (the snapshots s1-s3) so that
// the exact escape index can be counted back: e = 2399 - budget, less one for
// each snapshot at or beyond 4.0. When a lane finds no column left, the engine
// hands all six lanes to the tail, which finishes the live ones.
#pragma once

#include <cstdint>

#include "kernel.h"

constexpr int laneCount = 6;

// BudgetWord: one per pair. Bits 0-15 are the even lane's budget, bits 16-31
// the odd lane's, each the values the lane may still test less one. A half
// whose top bit is set is exhausted; read as a signed 16-bit number it is -1.
constexpr uint32_t freshBudget = iterationBudget - 1;  // 0x095F: a lane on its first value
constexpr uint32_t freshBudgetWord = freshBudget << 16 | freshBudget;
constexpr uint32_t groupBudget = 0x00040004;         // the four values of a group, from both halves
constexpr uint32_t partialGroupBudget = 0x00030003;  // three values, for a pair cut off by a hand-over
constexpr uint32_t exhaustedBits = 0x80008000;       // either half exhausted
constexpr uint32_t borrowUnit = 0x00010000;          // what an even half below zero took from the odd one

// The group test (LANE_GROUP_TEST_ASM in lane_step.h), run by each pair at the
// fourth value of a group: the word pays groupBudget; the pair goes on
// untouched while both lanes' m4 - 4.0 are negative and (word & exhaustedBits)
// is 0; otherwise its lanes are handled, the even lane first.

constexpr int budgetShift(int lane) { return 16 * (lane & 1); }

// The top bit of lane `lane`'s half: set when its budget is used up.
constexpr uint32_t exhaustedBit(int lane) { return 0x8000u << budgetShift(lane); }

// Lane `lane`'s budget in its pair's word, -1 when exhausted. The odd half is
// read only after the even half's borrow is given back.
constexpr int32_t laneBudget(uint32_t word, int lane) { return static_cast<int16_t>(word >> budgetShift(lane)); }

// The word with lane `lane`'s half set to `budget` (0 to 2399), the other half kept.
constexpr uint32_t withLaneBudget(uint32_t word, int lane, uint32_t budget) {
    return (word & ~(0xFFFFu << budgetShift(lane))) | budget << budgetShift(lane);
}

// Everything the engine hands over to the tail. Element k of each array is
// lane k, so every pair of doubles is 16-byte aligned. The engine's group loop
// addresses the snapshots from cr, so the two stay next to each other.
struct alignas(64) LaneState {
    double x[laneCount];
    double y[laneCount];
    double cr[laneCount];
    double snapshot[3][laneCount];  // m at iterations 1, 2, 3 of the current group
    double ci;
    int32_t column[laneCount];
    uint32_t budget[laneCount / 2];  // one BudgetWord per pair
    uint32_t retiredMask;            // bit k: lane k asked for a column and found none
    int32_t handoverPair;            // the pair whose handling retired a lane
};

// Escape indices of one row into `row`, which holds 2400 in every entry:
// the engine writes the pixels it finishes, then runs laneTail. `lanes` is
// left as the engine handed it to the tail, which does not change it.
void renderRowIndices(LaneState& lanes, IndexRow& row, double xStart, double step, double ci);

// Columns [first, end) of a row, 0 <= first < end <= 600, into `row`, which
// holds 2400 in those entries: each ends equal to
// escapeIndex(columnReal(xStart, step, col), ci); no other entry is touched.
// Six columns or more go through the engine and its tail, fewer through the
// tail alone.
void renderSegmentIndices(LaneState& lanes, IndexRow& row, double xStart, double step, double ci, int first, int end);

// A whole row: fills `row` with 2400, then renderRowIndices.
void computeRowIndices(LaneState& lanes, IndexRow& row, double xStart, double step, double ci);

// Finishes the live lanes of a hand-over, each where the engine left it;
// writes their escape indices into `row`. Reads `lanes` only.
void laneTail(const LaneState& lanes, IndexRow& row);
