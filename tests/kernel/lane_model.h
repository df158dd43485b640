// A model of the order in which the lane engine hands a row's columns to its
// lanes, for tests that must know which lane and which group a pixel fell in.
//
// It models the order only, not the arithmetic: a lane's pixel runs whole
// groups, ceil(e / 4) of them for escape index e (600 when it never escapes),
// a finished lane takes the next column at once and starts it in the next
// group, pairs are handled 0, 1, 2 and the even lane before the odd one, and
// the first lane that finds no column ends the row after its pair's handling.
#pragma once

#include <cstdint>
#include <string>

#include "kernel.h"
#include "lane_engine.h"

struct ColumnRun {
    int lane;
    int firstGroup;  // groups of the row, counted from 1
    int lastGroup;   // the group whose fourth value ends the pixel
    bool byTail;     // still in flight at the hand-over
};

struct RowPlan {
    ColumnRun run[viewSize];
    int handoverGroup;
    int handoverPair;
    uint32_t retiredMask;
    int32_t laneColumn[laneCount];  // the last column each lane held
};

// The scalar escape index of every column of the row (xStart, step, ci).
void scalarRow(double xStart, double step, double ci, IndexRow& out);

// The engine's and tail's indices of the row, from an IndexRow filled with 2400.
void engineRow(LaneState& lanes, double xStart, double step, double ci, IndexRow& out);

// The row as three bit patterns, for failure messages.
std::string rowName(double xStart, double step, double ci);

// The plan of a row whose escape indices are `expected`.
void planRow(const IndexRow& expected, RowPlan& plan);

// The scalar iteration of escapeIndex, run past the budget: the first value
// (1..limit) whose squared magnitude reaches 4.0, or 0 if none does.
int firstReach(double cr, double ci, int limit);

// The squared magnitude m of value k (k >= 1) of c, as escapeIndex computes it.
double magnitudeAt(double cr, double ci, int k);

// The hard cases of the engine and tail that a row can exercise.
enum RowCase : uint32_t {
    evenAt2397 = 1u << 0,  // the engine finishes an even lane whose pixel first reaches the bound at value 2397
    evenAt2398 = 1u << 1,
    evenAt2399 = 1u << 2,
    evenAt2400 = 1u << 3,  // ... at exactly its 2400th value
    oddAt2397 = 1u << 4,   // the same in an odd lane
    oddAt2398 = 1u << 5,
    oddAt2399 = 1u << 6,
    oddAt2400 = 1u << 7,
    // An odd pixel lives on through the group in which its even partner's
    // budget runs out (the borrow), and later reaches the bound at exactly
    // its 2400th value, or at an earlier one.
    borrowThenAt2400 = 1u << 8,
    borrowThenEarlier = 1u << 9,
    // A lane escapes (well within budget) in the very group in which its
    // partner runs out without ever reaching the bound.
    evenEscapesAsOddRunsOut = 1u << 10,
    oddEscapesAsEvenRunsOut = 1u << 11,
    // The engine's fourth-value test sees m exactly 4.0 at the pixel's first
    // value on the bound; or a snapshot is exactly 4.0 there.
    exactBoundAtFourth = 1u << 12,
    exactBoundAtSnapshot = 1u << 13,
    handoverAfterPair0 = 1u << 14,
    handoverAfterPair1 = 1u << 15,
    handoverAfterPair2 = 1u << 16,
    // The tail takes over a lane in the middle of its group whose pixel had
    // reached the bound at one of the group's first three values.
    tailCountsBack = 1u << 17,
    // The tail runs a lane with budget 0 (its 2397th to 2399th values done).
    tailLastValue = 1u << 18,
    // A lane refilled in the group of the hand-over, whose previous pixel had
    // reached the bound at one of that group's first three values: the tail
    // must not count those snapshots against the new pixel.
    tailAfterEscapedRefill = 1u << 19,
    // The tail sees m exactly 4.0 at a pixel's first value on the bound.
    exactBoundInTail = 1u << 20,
};
constexpr int rowCaseCount = 21;

// A short name for bit `bit` of RowCase.
const char* rowCaseName(int bit);

// The cases a row exercises, given its plan and escape indices.
uint32_t rowCases(const RowPlan& plan, const IndexRow& expected, double xStart, double step, double ci);
