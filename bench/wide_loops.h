// The wide engines' benchmark work: a pass through each engine, and the
// register-only loop of each width, at every chain count.
#pragma once

#include <cstdint>

#include "engine_workers.h"

// Views 7 down to 0, every row fed whole to `engine` (avx2 or avx512) with
// `chains` registers in flight; returns the sum of the escape indices.
uint64_t widePass(LaneEngine engine, int chains);

// The step's arithmetic alone at each width, `chains` independent registers
// (2, 3, 4, 6 or 8), no stores, no tests, m computed where its engine computes
// it (bench/wide_register_loop.h); `groups` groups of four iterations
// of every lane. Returns the lane-iterations, or 0 if a point escaped (then
// the figure is no reference).
uint64_t registerLoopAvx2(int64_t groups, int chains);
uint64_t registerLoopAvx512(int64_t groups, int chains);
