// The --each-processor turns the report and the metrics tests share: one
// processor the fastest, one slow, one that miscomputes.
#pragma once

#include "screening.h"

// Processors 0 (the fastest), 2 (0.895 of it: slow) and 5 (miscomputed view 7
// on itself), four seconds each; the test sets the fault's row and sums.
inline void slowAndFailingTurns(ProcessorRun (&runs)[3]) {
    constexpr uint64_t fourSeconds = 4000000000ull;
    runs[0] = {0, 2000000, fourSeconds, RunCheck{}};
    runs[1] = {2, 1790000, fourSeconds, RunCheck{}};
    runs[2] = {5, 1900000, fourSeconds, RunCheck{}};
    runs[2].check.valid = false;
    runs[2].check.failedView = 7;
    runs[2].check.failedProcessor = 5;
}
