// The measured work of the kernel benchmarks, shared by the Google Benchmark
// program and the plain timing program of the Windows build. Each function
// returns the iterations it performed (the sum of escape indices).
#pragma once

#include <cstdint>

// Every row of view v through the lane engine and its tail.
uint64_t engineView(int v);
// Every pixel of view v through the scalar escape index.
uint64_t scalarView(int v);
// Views 7 down to 0, as one pass of the benchmark renders them.
uint64_t enginePass();
uint64_t scalarPass();
// The engine's arithmetic alone: three interleaved pairs, four iterations per
// test, on points that never escape; `groups` groups of four iterations.
uint64_t ceilingLoop(int64_t groups);
