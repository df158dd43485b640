// The main sequence: the ten start-up, run and shut-down steps in their order.
#include "driver.h"
#include "platform.h"

void runBenchmark() {
    processStart();  // ends the process where another benchmark runs
    probeSystem();  // ends the process on a processor without SSE4.1
    displayOpen();
    buildPalette();
    frameTarget = displayLock();
    processRaisePriority();
    runState.startTick = tickCount();
    runSchedule();
    fillReport();
    displayClose();
    messageBox(reportText, productCaption);
    processExit(0);
}
