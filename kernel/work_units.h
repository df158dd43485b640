// Work units of the Linux program: each view cut into row segments whose
// estimated cost shrinks toward the view's end, so that N workers claiming
// them one at a time finish the view nearly together.
//
// A unit is columns [first, end) of one row, a multiple of six columns wide;
// the units of a view cover each of its pixels exactly once, in order of rows
// and, within a row, of columns. The plan is made for one worker count from
// each view's estimated cost: a unit is as wide as it can be while it costs
// at most the view's cost still to come over (shareDivisor x workers), or
// minUnitCost where that is more, and never narrower than six columns.
//
// Where there are more than groupWorkers workers, one claim counter would
// queue their claims, so the workers form groups of at most groupWorkers
// (worker w in group w / groupSize), each with a counter of its own and a
// region of each view: consecutive units whose cost is the group's part of
// the view's, planned as above for the group's workers. A worker takes the
// units of its own group first, then those left in the next groups in turn.
#pragma once

#include <cstdint>

#include "kernel.h"

constexpr int maxPlanWorkers = 8192;  // the most processors a Linux process can have
constexpr int laneWidth = 6;          // the engine's six lanes: a unit is a multiple of this wide
constexpr int maxUnitsPerView = viewSize * (viewSize / laneWidth);
// The most workers on one claim counter: beyond some 256, the claims of a
// view's last units queue on one counter longer than stealing from the
// other groups costs (bench/hand_out).
constexpr int groupWorkers = 256;
constexpr int maxUnitGroups = (maxPlanWorkers + groupWorkers - 1) / groupWorkers;

// The plan's costs in iterations of one lane (about 0.4 ns): a pixel costs its
// escape index plus planPixelCost (the engine's handling of a finished pixel,
// some 9 ns), a unit planUnitCost more (its set-up and claim, some 240 ns);
// the figures bench/hand_out.cpp measured.
constexpr int32_t planPixelCost = 25;
constexpr int32_t planUnitCost = 600;
// The least a unit should cost where the view's end is near, so that what a
// unit costs beyond its pixels stays a few percent of it.
constexpr int32_t minUnitCost = 20 * planUnitCost;
// The first units take 1 / 1.25 of a worker's share, the later ones shrink
// with what is left; chosen with bench/hand_out.
constexpr double shareDivisor = 1.25;

// The plan estimates each view's cost from the escape indices of every
// sampleSpacing-th row and column: a pixel costs what the dearest corner of
// its grid cell costs, so that cells the set's boundary crosses get small units.
constexpr int sampleSpacing = 10;
constexpr int samplesPerSide = viewSize / sampleSpacing;

struct WorkUnit {
    int16_t row;
    int16_t first;  // first column
    int16_t end;    // one past the last column
};

// The plan for `workers` workers: unitCount[v] units of view v in unit[v];
// `groups` groups of groupSize workers (the last one may have fewer), the
// units of group g of view v from groupFirst[v][g] to groupFirst[v][g + 1].
struct WorkPlan {
    int32_t workers;
    int32_t groups;
    int32_t groupSize;
    int32_t unitCount[viewCount];
    int32_t groupFirst[viewCount][maxUnitGroups + 1];
    WorkUnit unit[viewCount][maxUnitsPerView];
};

extern WorkPlan workPlan;

// The claims of one group: `next`, the count of the group's units handed
// out less one, counted from its first unit, and `allTaken`, set once the
// last one is handed out, each alone on its cache line: a worker reads the
// flag before it claims, so that the counter sees only claims that can still
// get a unit, and reading a line written once per view does not queue as
// adds on the counter do.
struct alignas(64) UnitCounter {
    int32_t next;
    alignas(64) int32_t allTaken;
};
extern UnitCounter unitCounters[maxUnitGroups];

// The workers of group g among the first `workers` of the plan's.
inline int groupWorkersStarted(int g, int workers) {
    const int before = g * workPlan.groupSize;
    const int n = workers - before;
    return n <= 0 ? 0 : n < workPlan.groupSize ? n : workPlan.groupSize;
}

