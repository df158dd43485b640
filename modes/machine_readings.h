// The machine's own reports read around a screen's runs: every tested
// processor's machine-check counts before the first run and after each,
// their rises kept, and the processors' clocks and temperatures.
#pragma once

#include "records.h"

// Before the first run: the counts of the first `count` processors of the process.
void machineWatchStart(int count);
// After a run: the counts again, their rises since the last reading added
// into `watch`. True where an MCE or DFR rose in this run.
bool machineWatchAfterRun(int count, MachineWatch* watch);

// Each of the first `count` processors' rises since machineWatchStart, by
// ordinal, into `reports` (its sensors notShown).
void machineWatchReports(int count, ProcessorReports* reports);

// The first `count` processors' readings, by ordinal, widened into them.
void readProcessorsSensors(int count, ProcessorSensors* lowest, ProcessorSensors* highest);
