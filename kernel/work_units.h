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
#pragma once

#include <cstdint>

#include "kernel.h"

constexpr int maxPlanWorkers = 8192;  // the most processors a Linux process can have
constexpr int laneWidth = 6;          // the engine's six lanes: a unit is a multiple of this wide
constexpr int maxUnitsPerView = viewSize * (viewSize / laneWidth);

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

// The plan for `workers` workers: unitCount[v] units of view v in unit[v].
struct WorkPlan {
    int32_t workers;
    int32_t unitCount[viewCount];
    WorkUnit unit[viewCount][maxUnitsPerView];
};

extern WorkPlan workPlan;

