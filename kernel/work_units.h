// Work units of the Linux program: each view cut into row segments whose
// estimated cost shrinks toward the view's end, so that N workers claiming
// them one at a time finish the view nearly together.
//
// A unit is columns [first, end) of one row, a multiple of six columns wide;
// the units of a view cover each of its pixels exactly once. The plan is made
// for one worker count from each view's estimated cost: a unit is as wide as
// it can be while it costs at most the cost still to come over
// (shareDivisor x workers), or leastUnitCost where that is more, and never
// narrower than six columns.
//
// Where there are more than groupWorkers workers, one claim counter would
// queue their claims, so the workers form groups of at most groupWorkers
// (worker w in group w / groupSize), each with a counter of its own and a
// region of each view: with G groups, group g's region is the rows g, g + G,
// g + 2G, ..., in that order, so that every region is a like sample of the
// view and the regions' true costs differ as little as their workers do; it
// is cut as above for the group's workers. A worker takes the units of its
// own group first, then those left in the next groups in turn. With one
// group the region is the whole view, row by row.
#pragma once

#include <cstdint>

#include "kernel.h"
#include "run_state.h"

constexpr int maxPlanWorkers = 8192;  // the most processors a Linux process can have
constexpr int laneWidth = 6;          // the engine's six lanes: a unit is a multiple of this wide
constexpr int maxUnitsPerView = viewSize * (viewSize / laneWidth);
// The most workers on one claim counter: beyond some 256, the claims of a
// view's last units queue on one counter longer than stealing from the
// other groups costs (bench/hand_out).
constexpr int groupWorkers = 256;
constexpr int maxUnitGroups = (maxPlanWorkers + groupWorkers - 1) / groupWorkers;

// The plan's costs in iterations of one lane: a pixel costs its escape index
// plus planPixelCost (the engine's handling of a finished pixel), a unit
// planUnitCost more (its set-up and claim), as bench/hand_out.cpp fits them
// (docs/performance.md, work units).
constexpr int32_t planPixelCost = 25;
constexpr int32_t planUnitCost = 600;
// How units shrink, chosen with bench/hand_out: the first ones take
// 1 / shareDivisor of a worker's share, the later ones shrink with what is
// left, down to the least a unit should cost where the view's end is near, so
// that what a unit costs beyond its pixels stays a few percent of it.
// With several groups each worker's part of a view is short, most units are
// at their least, and claims and set-ups cost more than the tail they save:
// there units are larger.
struct UnitSizing {
    double shareDivisor;
    int32_t leastUnitCost;
};
constexpr UnitSizing oneGroupSizing = {1.0, 10 * planUnitCost};
constexpr UnitSizing groupsSizing = {1.1, 15 * planUnitCost};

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

// What became of each unit of the view being rendered: its sum and the worker
// that rendered it, written once per view with plain stores (every unit is
// rendered once), so nothing needs clearing between views.
extern RowRecord unitRecords[maxUnitsPerView];
// rowRecords of view `view` from its units: each row's sum, and its worker
// where one rendered all of the row, -2 where several did.
void gatherUnitRecords(int view);

// The claims of one group: `next`, the count of the group's units handed
// out less one, counted from its first unit, and `allTaken`, set once the
// last one is handed out, each alone on its cache line: a worker reads the
// flag before it claims, so that the counter sees only claims that can still
// get a unit, and reading a line written once per view does not queue as
// adds on the counter do.
struct alignas(64) UnitCounter {
    int32_t next;
    alignas(64) int32_t allTaken;
    // The sums of the group's workers, added as each ends: a line per group,
    // so that a thousand workers ending together do not queue on one.
    alignas(64) uint32_t sum;
};
extern UnitCounter unitCounters[maxUnitGroups];

// The workers of group g among the first `workers` of the plan's.
inline int groupWorkersStarted(int g, int workers) {
    const int before = g * workPlan.groupSize;
    const int n = workers - before;
    return n <= 0 ? 0 : n < workPlan.groupSize ? n : workPlan.groupSize;
}

// A worker's walk over the units of the current view: the unit of its group
// given by its number, then units claimed from its group's counter, then
// from the other groups' in turn until the plan has none left.
struct UnitClaims {
    int g;         // the group in hand
    int32_t u;     // its next unit, or its end when it has none
    int hop;       // groups left behind
    int ownGroup;  // the worker's own, whose sum it adds to
    bool claimNext;  // u was handed out: claim another before the next
};
UnitClaims firstUnitClaims(int w);
// The next unit into `u`; false when the plan has none left for this worker.
bool nextUnit(UnitClaims& claims, int32_t& u);
