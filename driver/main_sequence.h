// The main sequence: the start-up, run and shut-down steps in their order,
// with the run itself apart so that the command line can repeat it.
#pragma once

#include <cstdint>

#include "run_plan.h"

// Start-up after processStart, steps 1 to 5: the processor gate and probe,
// the display (opened only when `withDisplay`), the palette, the surface
// lock, the priority. False on a processor without SSE4.1, with nothing else
// done: the caller shows the refusal and ends.
bool startUp(bool withDisplay);
// Steps 6 to 8 from a fresh start as `plan` asks: the plan made the run's
// (runPlan, its workers and first ordinal the run state's), the totals and
// the run check cleared, the start tick, the schedule, fillReport.
void runOnce(const RunPlan& plan);
// After a startUp that passed: `runs` runs of `plan`, each followed by
// afterRun(its number from 1) when given, then the display closed: repeated
// runs share one display. Returns the runs made: fewer where a worker never
// ended (workersHung), after which no run can be made.
uint32_t runSequence(const RunPlan& plan, uint32_t runs, void (*afterRun)(uint32_t run));
// The whole program, from the processor gate to the end of the process.
[[noreturn]] void runBenchmark();
