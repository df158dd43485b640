// The machine's error counts and readings around a screen's runs, read
// through the platform and folded into the records.
#include "machine_readings.h"

#include "platform.h"
#include "screening_services.h"
#include "run_state.h"

namespace {

// `before` is the latest reading, not the first: each run ends by copying `after` into it. What
// has gathered since the start is in `totals` alone. All three are indexed by ordinal, not by
// processor number.
MachineChecks before[maxWorkers];
MachineChecks after[maxWorkers];
MachineChecks totals[maxWorkers];

}  // namespace

void machineWatchStart(int count) {
    if (count > maxWorkers) count = maxWorkers;
    machineChecksReadOrdinals(count, before);
    for (int k = 0; k < count; ++k) totals[k] = {notShown, notShown, notShown, notShown};
}

void machineWatchReports(int count, ProcessorReports* reports) {
    if (count > maxWorkers) count = maxWorkers;
    for (int k = 0; k < count; ++k) reports[k] = {processorNumber(k), totals[k], {notShown, notShown}};
}

bool machineWatchAfterRun(int count, MachineWatch* watch) {
    if (count > maxWorkers) count = maxWorkers;
    machineChecksReadOrdinals(count, after);
    bool failed = false;
    watch->lastRise = {notShown, notShown, notShown, notShown};
    for (int k = 0; k < count; ++k) {
        const MachineChecks rise = riseOf(before[k], after[k]);
        addRise(&watch->rise, rise);
        addRise(&watch->lastRise, rise);
        addRise(&totals[k], rise);
        const bool fatal = failedByMachineCheck(rise);
        // `watch` outlives the run, so the first processor to fail stays named with its rise; a
        // negative number stands for none yet. `failed` covers this run alone.
        if (fatal && watch->failedProcessor < 0) {
            watch->failedProcessor = processorNumber(k);
            watch->failedRise = rise;
        }
        failed = failed || fatal;
        if (rise.corrected != notShown && rise.corrected > 0 && watch->correctedProcessor < 0)
            watch->correctedProcessor = processorNumber(k);
        if (rise.thermal != notShown && rise.thermal > 0 && watch->thermalProcessor < 0)
            watch->thermalProcessor = processorNumber(k);
        // The next rise is counted from here. Without this copy, a count that went from 2 to 3 in
        // one run would be reported as a rise again after each later run.
        before[k] = after[k];
    }
    return failed;
}

void readProcessorsSensors(int count, ProcessorSensors* lowest, ProcessorSensors* highest) {
    for (int k = 0; k < count && k < maxWorkers; ++k) {
        ProcessorSensors now;
        processorSensorsRead(processorNumber(k), &now);
        widenReadings(lowest, highest, now);
    }
}
