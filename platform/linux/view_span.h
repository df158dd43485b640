// The span of a Linux view: when its first worker began its run and its last
// one ended it, noted by the workers themselves (workerViewSpan reads it).
#pragma once

#include <cstdint>

// Main thread, at a view's first resume: the span starts afresh.
void viewSpanReset();
// A worker, as its run starts and as it ends, at nowNs.
void viewSpanStarted(uint64_t ns);
void viewSpanEnded(uint64_t ns);
