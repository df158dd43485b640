// The six-lane iteration engine and its tail.
//
// Lanes 0-5 form three pairs (0,1), (2,3), (4,5); a pair is one packed pair of
// doubles, the even lane in the low element. The engine iterates in groups of
// four with one escape test per pair at the fourth value, and records the
// squared magnitudes of the first three values (the snapshots s1-s3) so that
// the exact escape index can be counted back: e = 2399 - budget, less one for
// each snapshot at or beyond 4.0.
//
// A pair's two budgets share one BudgetWord: bits 0-15 the even lane's, bits
// 16-31 the odd lane's, each the values the lane may still test less one
// (2399 when fresh). A half whose top bit is set is exhausted and counts as -1.
// When a lane finds no column left, the engine hands all six lanes to the tail,
// which finishes the live ones one at a time with scalar arithmetic.
#pragma once

#include <cstdint>

#include "kernel.h"

constexpr int laneCount = 6;
constexpr uint32_t freshBudgetWord = 0x095F095F;

// Everything the engine hands over to the tail. Element k of each array is
// lane k, so every pair of doubles is 16-byte aligned.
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
// scratch for the engine, left as the tail finished it.
void renderRowIndices(LaneState& lanes, IndexRow& row, double xStart, double step, double ci);

// Finishes the live lanes of a hand-over, in lane order, each where the
// engine left it; writes their escape indices into `row`.
void laneTail(LaneState& lanes, IndexRow& row);
