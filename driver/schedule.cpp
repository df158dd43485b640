// The run schedule: ten passes over views 7 to 0, each view rendered by one
// worker per logical processor, started through the platform and waited for
// (the platform decides whether a worker is a new thread or a kept one).
#include "schedule.h"

#include "engine_workers.h"
#include "kernel.h"
#include "platform.h"
#include "progress.h"
#include "result_check.h"
#include "row_order.h"

namespace {
// The run's rows are handed out in parts (prepareWorkUnits).
bool unitsInUse;
}  // namespace

void prepareWorkUnits(const RunPlan& plan) {
    static int plannedFor;  // the worker count of the plan, 0 for none
    if (plan.engine != LaneEngine::sse41) touchWideWorkerMemory();
    if (plan.wholeRows) costliestRowsFirst(0);  // the order of its rows made before the clock
    unitsInUse = !plan.wholeRows && finerWorkUnits();
    if (!unitsInUse) return;
    const int workers = workersPerView();
    if (workers != plannedFor) planWorkUnits(workers);
    plannedFor = workers;
}

int workersPerView() {
    // A process mask with no low bit set still leaves the processor we run on.
    if (runState.coreCount == 0) return 1;
    return runState.coreCount < static_cast<uint32_t>(maxWorkers) ? static_cast<int>(runState.coreCount) : maxWorkers;
}

namespace {
// The ordinal each worker of the view ran on, as the platform saw it; -1 for none.
int32_t ranOnOrdinal[maxWorkers];

// From `from` to now on clockNanos; 0 should the clock ever step back.
uint64_t nanosSince(uint64_t from) {
    const uint64_t now = clockNanos();
    return now > from ? now - from : 0;
}
// What the check is told of the view going: its pass, where its rows came
// from and the ordinals its workers ran on.
ViewWorkers viewWorkers(const RunPlan& plan) {
    const uint32_t left = runState.passesLeft;
    const uint32_t pass = left == 0 || left > plan.passes ? 1 : plan.passes - left + 1;
    return {pass, plan.checkEveryRow, unitsInUse, ranOnOrdinal, plan.shares, workersPerView()};
}
}  // namespace

void runView(const RunPlan& plan) {
    // Workers that exist are numbered 0, 1, ... without gaps, so that with
    // nextRow at their count less one every row is still handed out once.
    const int wanted = workersPerView();
    const uint32_t sumBefore = runState.passTotal;
    int started = 0;
    // The plan's engine's workers: the six-lane engine's unless a wide one was chosen.
    const WorkerEntry entry = unitsInUse ? unitWorkerOf(plan.engine) : rowWorkerOf(plan.engine);
    // The main thread's thread calls around the workers' run are timed: where
    // threads are made for every view they are part of the score.
    const uint64_t createFrom = clockNanos();
    for (int i = 0; i < wanted; ++i)
        if (workerCreateSuspended(entry, started)) ++started;
    // Fewer workers than planned still take every unit once.
    runState.nextRow = (started > 0 ? started : 1) - 1;
    // Whole rows asked for by the plan, to several workers: costliest first,
    // so that they end a cheap row apart. The program's own run keeps its order.
    runState.rowOrder = plan.wholeRows && started > 1 ? costliestRowsFirst(runState.viewIndex) : nullptr;
    if (unitsInUse) resetUnitCounters(runState.viewIndex, runState.nextRow + 1);

    if (started == 0) {
        // No thread at all: the view is rendered here rather than skipped,
        // on no processor of its own that a row could name.
        ranOnOrdinal[0] = -1;
        checkStartupTime(nanosSince(createFrom));
        rowWorkerOf(plan.engine)(0);
        clearRowRecords();
        checkView(runState.viewIndex, runState.passTotal - sumBefore, 0, static_cast<uint32_t>(wanted),
                  viewWorkers(plan));
        return;
    }
    for (int i = 0; i < started; ++i) {
        workerSetTimeCritical(i);
        workerPin(i, plan.ordinals != nullptr ? plan.ordinals[i] : runState.firstOrdinal + i);
    }
    for (int i = 0; i < started; ++i) workerResume(i);
    uint64_t startup = nanosSince(createFrom);
    if (!workerWaitAll(started)) {
        // Hung: named before the view's sum, which lacks their parts, is checked.
        for (int i = 0; i < started; ++i)
            if (!workerEnded(i)) {
                ranOnOrdinal[i] = workerRanOn(i);
                checkUnfinished(runState.viewIndex, processorOfWorker(i), viewWorkers(plan).pass);
            }
    }
    const uint64_t waited = clockNanos();
    if (unitsInUse) runState.passTotal += unitViewSum();
    uint64_t firstStart = 0, lastEnd = 0;
    workerViewSpan(&firstStart, &lastEnd);
    checkViewSpan(firstStart, lastEnd);
    for (int i = 0; i < started; ++i) {
        if (workersHung() && !workerEnded(i)) continue;  // never closed: the run ends without it
        uint64_t cpuMicros = 0, runMicros = 0;
        workerTimes(i, &cpuMicros, &runMicros);
        checkWorkerTimes(cpuMicros, runMicros);
        ranOnOrdinal[i] = workerRanOn(i);
        workerClose(i);
    }
    startup += nanosSince(waited);
    checkStartupTime(startup);
    // The workers have all ended: what passTotal gained is this view's sum.
    checkView(runState.viewIndex, runState.passTotal - sumBefore, static_cast<uint32_t>(started),
              static_cast<uint32_t>(wanted), viewWorkers(plan));
}

int processorOfWorker(int worker) {
    const int ordinal = worker >= 0 && worker < maxWorkers ? ranOnOrdinal[worker] : -1;
    return ordinal >= 0 ? processorNumber(ordinal) : -1;
}

bool workersHung() { return workerNeverEnded(runCheck); }

bool runPass(const RunPlan& plan) {
    for (runState.viewIndex = viewCount - 1; runState.viewIndex >= 0; --runState.viewIndex) {
        if (plan.onlyView >= 0 && runState.viewIndex != plan.onlyView) continue;
        if (plan.progress.shown) showProgress(plan.progress, plan.passes);
        runView(plan);
        // Only the modes that end with a summary ask to stop: the program's
        // own run always ends whole, unless a worker never ended.
        if (workersHung() || stopAsked() || (plan.stopAtFault && !runCheck.valid) ||
            (plan.stopAtNanos != 0 && clockNanos() >= plan.stopAtNanos))
            return true;
    }
    if (plan.onlyView < 0) checkPass(runState.passTotal, viewWorkers(plan).pass);
    runState.runTotal += runState.passTotal >> 3;
    runState.passTotal = 0;
    return false;
}

bool runSchedule(const RunPlan& plan) {
    bool cut = false;
    for (runState.passesLeft = plan.passes; runState.passesLeft != 0 && !cut; --runState.passesLeft) cut = runPass(plan);
    return cut;
}
