// The run schedule: ten passes over views 7 to 0, each view rendered by one
// worker per logical processor and waited for.
#pragma once

#include <cstdint>

#include "run_plan.h"

// The workers one view runs with: coreCount, or one when it is 0.
int workersPerView();
// Renders view `viewIndex` with one worker per processor and waits for all;
// the view's sum lands in passTotal, checked as `plan` asks.
void runView(const RunPlan& plan);
// Views 7 down to 0 (or the plan's one view), then one eighth of passTotal
// into runTotal. True where it stopped between two views before its end: a
// worker that never ended, a stop asked by an interrupt (stopAsked), or as
// the plan asks, a failed check or its time reached.
bool runPass(const RunPlan& plan);
// The plan's passes, counting passesLeft down to 0; true where a pass was cut.
bool runSchedule(const RunPlan& plan);
// The processor worker `worker` of the last view ran on, as the platform saw
// it (workerRanOn, named by processorNumber); -1 where it is not known: a
// pin refused, a run on a thread not pinned there, a view with no threads.
int processorOfWorker(int worker);
// True where a view of the last run waited in vain for a worker (the check
// names its processor): its slot stays taken, so no further run can be
// made, and every mode ends with what it has.
bool workersHung();

// Where the platform hands out parts of rows (finerWorkUnits) and `plan`
// does not ask for whole rows: the units for the run's worker count, made
// before its clock starts, and the unit worker for its views; else whole rows
// (where the plan asks for them, handed out costliest first to several workers).
void prepareWorkUnits(const RunPlan& plan);
