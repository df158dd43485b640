// The main sequence: the ten start-up, run and shut-down steps in their order,
// with the run itself apart so that the command line can repeat it.
#include "driver.h"
#include "platform.h"

void startUp(bool withDisplay) {
    probeSystem();  // ends the process on a processor without SSE4.1
    if (withDisplay) displayOpen();
    buildPalette();
    frameTarget = displayLock();  // an off-screen buffer where no display was opened
    processRaisePriority();
    workersPrepare(workersPerView());
}

void runOnce() {
    // Each run counts from nothing, as the first one does: a repeated run's
    // figures and check are its own.
    runState.nextRow = 0;
    runState.viewIndex = viewCount - 1;
    runState.passesLeft = passesPerRun;
    runState.passTotal = 0;
    runState.runTotal = 0;
    runCheck = RunCheck{};
    reportNotes[0] = '\0';
    prepareWorkUnits();  // before the clock: the first plan takes some tens of ms
    runState.startTick = tickCount();
    if (!scoreFromTicks()) startNanos = clockNanos();
    runSchedule();
    fillReport();
}

void runSequence(uint32_t runs, bool withDisplay, void (*afterRun)(uint32_t run)) {
    startUp(withDisplay);
    for (uint32_t run = 1; run <= runs; ++run) {
        runOnce();
        if (afterRun != nullptr) afterRun(run);
    }
    displayClose();
}

void runBenchmark() {
    processStart();  // ends the process where another benchmark runs
    runSequence(1, true, nullptr);
    messageBox(reportMessage(), productCaption);
    // An invalid result is never reported as a plain success.
    processExit(runCheck.valid ? 0 : invalidRunExitCode);
}
