// The main sequence: the start-up, run and shut-down steps in their order,
// with the run itself apart so that the command line can repeat it.
#include "main_sequence.h"

#include <cstring>

#include "kernel.h"
#include "platform.h"
#include "probe.h"
#include "report.h"
#include "result_check.h"
#include "schedule.h"

bool startUp(bool withDisplay) {
    if (!probeSystem().sse41) return false;  // before anything that an SSE4.1 run needs
    if (withDisplay) displayOpen();
    buildPalette();
    frameTarget = displayLock();  // an off-screen buffer where no display was opened
    processRaisePriority();
    workersPrepare(workersPerView());
    return true;
}

RunResult runOnce(const RunPlan& plan) {
    runState.coreCount = plan.workers;
    runState.firstOrdinal = plan.firstOrdinal;
    runState.ordinals = plan.ordinals;
    if (plan.shares != nullptr)
        for (uint32_t w = 0; w < plan.workers; ++w) plan.shares[w] = WorkerShare{};
    if (plan.oneLevel) workersKeepOneLevel();
    if (plan.poolRunsAll) workersRunOnPool();
    // Each run counts from nothing, as the first one does: a repeated run's
    // figures and check are its own.
    runState.nextRow = 0;
    runState.viewIndex = viewCount - 1;
    runState.passesLeft = plan.passes;
    runState.passTotal = 0;
    runState.runTotal = 0;
    runCheck = RunCheck{};
    runCheck.engine = plan.engine;
    reportNotes[0] = '\0';
    prepareWorkUnits(plan);  // before the clock: the units are the run's set-up, not its work
    runState.startTick = tickCount();
    if (!scoreFromTicks()) startNanos = clockNanos();
    runCheck.processCpuStartNanos = processCpuNanos();
    const bool cut = runSchedule(plan);
    fillReport();
    RunResult result = {speedValue, elapsedMs, elapsedNanos, runState.runTotal, runCheck, cut, {}, {}};
    std::memcpy(result.notes, reportNotes, reportNotesSize);
    result.notes[reportNotesSize - 1] = '\0';
    std::strncpy(result.message, reportMessage(), reportMessageSize - 1);
    return result;
}

uint32_t runSequence(const RunPlan& plan, uint32_t runs, void (*afterRun)(uint32_t run, const RunResult& result)) {
    RunPlan each = plan;
    uint32_t run = 0;
    while (run < runs && !workersHung()) {
        each.progress.run = run + 1;
        const RunResult result = runOnce(each);
        ++run;
        if (afterRun != nullptr) afterRun(run, result);
    }
    displayClose();
    return run;
}

void runBenchmark() {
    processStart();  // ends the process where another benchmark runs
    if (!startUp(true)) {
        messageBox(refusalText, productCaption);
        processExit(0);
    }
    runSequence(benchmarkPlan(), 1, nullptr);
    messageBox(reportMessage(), productCaption);
    // An invalid result is never reported as a plain success.
    processExit(runCheck.valid ? 0 : invalidRunExitCode);
}
