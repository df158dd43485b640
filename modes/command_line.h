// The Linux program's run with options: the order of parsing, the runs and
// their results. Without arguments the program's own run, unchanged.
#pragma once

#include <cstdint>

#include "results.h"

// Each run's record, kept for the results after the last run.
extern RunRecord runRecords[maxRuns];

// The program: runBenchmark without arguments, else as the options ask. Ends
// the process: 0, 2 for a bad command line, 3 where a run's result check failed.
[[noreturn]] void runCommandLine(int argc, const char* const* argv);
