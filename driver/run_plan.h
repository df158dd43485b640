// The run plan: how a run differs from the program's own, in one plain struct
// that a mode fills and hands to the run, which hands it on (the schedule,
// the check, the progress line). The program's own run is the default plan
// with its workers.
#pragma once

#include <cstdint>

#include "engine_workers.h"
#include "progress.h"
#include "result_check.h"
#include "run_state.h"

struct RunPlan {
    uint32_t workers = 0;         // workers per view (runState.coreCount); 0 counts as one
    int32_t firstOrdinal = 0;     // worker w runs on the (firstOrdinal + w)-th processor of the process
    const int32_t* ordinals = nullptr;  // where given, worker w on ordinals[w] instead (a core's threads), kept by the plan's maker
    // Where given (plan.workers of them, kept by the plan's maker), each
    // worker's own part of the run, for runs of several processors' turns at once.
    WorkerShare* shares = nullptr;
    uint32_t passes = passCount;  // passes of the eight views
    bool wholeRows = false;       // whole rows even where the platform hands out parts, so a row names one worker
    bool checkEveryRow = false;   // every view's rows checked, not only those of a view whose sum differs
    bool stopAtFault = false;     // stop between two views once the check has failed
    uint64_t stopAtNanos = 0;     // where not 0, stop between two views once clockNanos reaches it
    bool oneLevel = false;        // every run at one priority level (workersKeepOneLevel)
    bool poolRunsAll = false;     // every worker's run made by a worker thread, so a hang is seen (workersRunOnPool)
    int32_t onlyView = -1;        // where 0 to 7, each pass renders that view alone (a failed view again), unchecked as a pass
    LaneEngine engine = LaneEngine::sse41;  // the lane engine of every worker; the gate has found it
    Progress progress;            // the line before each view: none unless shown
};

// The program's own run: one worker per processor the probe counted (or
// --threads of them), ten passes, the check of the sums only.
RunPlan benchmarkPlan();
