// The main sequence: the start-up, run and shut-down steps in their order,
// with the run itself apart so that the command line can repeat it.
#pragma once

#include <cstdint>

#include "report.h"
#include "result_check.h"
#include "run_plan.h"

// What one run hands back: its speed, its time, its check and the report
// filled from them.
struct RunResult {
    int64_t speedValue;     // the report's speed, in iterations per millisecond (speedValue)
    uint32_t elapsedMs;     // its time in milliseconds
    uint64_t elapsedNanos;  // and to the nanosecond where the score is taken from clockNanos
    uint32_t runTotal;      // one eighth of the iterations of its whole passes
    RunCheck check;
    bool cut;               // it stopped between two views before its end (runSchedule)
    char notes[reportNotesSize];      // the report's lines of what the check found (reportNotes)
    char message[reportMessageSize];  // the report and its notes, as the box shows them (reportMessage)
};

// Start-up after processStart, steps 1 to 5: the processor gate and probe,
// the display (opened only when `withDisplay`), the palette, the surface
// lock, the priority. False on a processor without SSE4.1, with nothing else
// done: the caller shows the refusal and ends.
bool startUp(bool withDisplay);
// Steps 6 to 8 from a fresh start as `plan` asks: its workers and first
// ordinal the run state's, the totals and the run check cleared, the start
// tick, the schedule, fillReport; the run's result.
RunResult runOnce(const RunPlan& plan);
// After a startUp that passed: `runs` runs of `plan` (its progress line
// naming each run), each followed by afterRun(its number from 1, its result)
// when given, then the display closed: repeated runs share one display.
// Returns the runs made: fewer where a worker never ended (workersHung),
// after which no run can be made.
uint32_t runSequence(const RunPlan& plan, uint32_t runs, void (*afterRun)(uint32_t run, const RunResult& result));
// The whole program, from the processor gate to the end of the process.
[[noreturn]] void runBenchmark();
