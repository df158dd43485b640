// The run schedule: ten passes over views 7 to 0, each view rendered by one
// worker per logical processor and waited for.
#pragma once

#include <cstdint>

// The workers one view runs with: coreCount, or one when it is 0.
int workersPerView();
// Renders view `viewIndex` with one worker per processor and waits for all;
// the view's sum lands in passTotal.
void runView();
// Views 7 down to 0, then one eighth of passTotal into runTotal.
void runPass();
// passesPerRun passes (10), counting passesLeft down to 0.
void runSchedule();

// The passes of a run: passCount, fewer for the check of each processor.
extern uint32_t passesPerRun;
// Where set, a run also stops between two views once its check has failed.
extern bool stopAtFault;
// Where not 0, a run also stops between two views once clockNanos reaches it.
extern uint64_t stopAtNanos;
// True where the last run stopped between two views before its end: a stop
// asked by an interrupt (stopAsked), with stopAtFault a failed check, or
// stopAtNanos reached.
extern bool runCut;

// Where the platform hands out parts of rows (finerWorkUnits) and wholeRows
// is not set: the plan for the run's worker count, made before its clock
// starts, and the unit worker for its views; else whole rows.
void prepareWorkUnits();
extern bool wholeRows;
extern bool unitsInUse;
