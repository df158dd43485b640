// The measured work of the kernel benchmarks, shared by the Google Benchmark
// program and the plain timing program of the Windows build. Each function
// returns the iterations it performed (the sum of escape indices).
#pragma once

#include <cstdint>

// Every row of view v through the lane engine and its tail.
uint64_t engineView(int v);
// Every pixel of view v through the scalar escape index.
uint64_t scalarView(int v);
// Row k of a pass sampled every 5th row, views 7 down to 0 (k taken modulo
// its 960 rows): a pass's mix of rows in a fifth of its time.
uint64_t engineSampledRow(int64_t k);
// A pass with every row rendered as segments of `width` columns (a divisor
// of 600), each through renderSegmentIndices: against enginePass, the cost
// of a work unit's set-up and tail.
uint64_t engineSegmentedPass(int width);
// Views 7 down to 0, as one pass of the benchmark renders them.
uint64_t enginePass();
uint64_t scalarPass();
// The engine's own group loop alone (snapshot stores and group tests
// included), on points that never escape; `groups` groups of four iterations.
uint64_t ceilingLoop(int64_t groups);
// The six lanes' arithmetic alone: three independent pairs in registers, no
// stores, no tests; `groups` groups of four iterations.
uint64_t registerLoop(int64_t groups);

// Where the engine's time goes in one pass, from a pass rendered once and the
// order in which the engine hands out columns, replayed from its indices.
struct PassProfile {
    uint64_t iterations;      // sum of the escape indices
    uint64_t laneIterations;  // iterations the group loop computed, all six lanes
    uint64_t engineFinished;  // pixels the engine finished (written or left at 2400)
    uint64_t tailLanes;       // pixels handed to the tail
};
// Renders a pass and keeps every row's hand-over for tailPass.
PassProfile profilePass();
// The tail alone on every hand-over that profilePass kept; returns the lanes run.
uint64_t tailPass();
