// --stress: whole runs of the main sequence one after the other until the
// time is up, every row checked, the machine's counts and readings around
// them, each run logged; the results built with the heap after the last run.
#include "screening_modes.h"

#include <cstdio>

#include "log_writer.h"
#include "machine_readings.h"
#include "main_sequence.h"
#include "metrics_file.h"
#include "output.h"
#include "platform.h"
#include "probe.h"
#include "report.h"
#include "run_plan.h"
#include "schedule.h"
#include "screening.h"

namespace {

StressRecords stressRecords;
ProcessorReports stressReports[maxWorkers];  // the tested processors' machine checks, for --metrics

// --stress reads every tested processor's clock and temperature after a run
// at most once a second, and after the last: on a large machine reading every
// processor's sysfs files after every run would cost the runs' time.
constexpr uint64_t sensorsEveryNanos = 1000000000ull;

}  // namespace

void runStress(const CommandLine& options) {
    // Ctrl+C, SIGTERM or SIGHUP ends it after the current view with the
    // summary; a second one at once. SIGTERM and SIGHUP then end the process
    // by that signal after the summary (processExit), Ctrl+C with its exit code.
    interruptAsksStop();
    const bool terminal = errorIsTerminal();
    StressResult result;
    const uint64_t start = clockNanos();
    const uint64_t length = static_cast<uint64_t>(options.stressSeconds) * 1000000000u;
    // Whole rows, so that a row that miscomputes has one worker to name; one
    // level for every run, so that the first minute is like the last. The
    // time is up between two views: the run then going is not a whole one.
    RunPlan plan = benchmarkPlan();
    plan.engine = options.engines[0];
    plan.wholeRows = true;
    plan.checkEveryRow = true;
    plan.stopAtFault = true;
    plan.oneLevel = true;
    plan.poolRunsAll = true;
    plan.stopAtNanos = start + length;
    // The tested processors' machine checks: a rise of MCE or DFR ends it.
    const int tested = plan.workers != 0 ? static_cast<int>(plan.workers) : 1;
    machineWatchStart(tested);
    logModeStart(probedMachine(), "stress", options.stressSeconds, tested, plan.engine);
    uint64_t sensorsAt = 0;  // the next reading of the clocks and temperatures, from the start
    for (;;) {
        const RunResult ran = runOnce(plan);
        const bool machineCheck = machineWatchAfterRun(tested, &result.machine);
        const uint64_t now = clockNanos() - start;
        if (!ran.check.valid) result.fault = ran.check;
        addStressConditions(&result, ran.check);
        const StressRun run = {ran.speedValue, ran.elapsedNanos, now, 8ull * ran.runTotal};
        if (!ran.cut) addStressRun(&result, &stressRecords, run);
        // Each whole run on the disk before the next, and the run that failed.
        if (!ran.cut || !ran.check.valid || machineCheck)
            logStressRun(result.runs + (ran.cut ? 1 : 0), run, !ran.cut, ran.check,
                         result.machine.lastRise, machineCheck ? result.machine.failedProcessor : -1);
        if (terminal)
            progressLine(stressProgress(now, options.stressSeconds, result.runs, ran.speedValue, result.fault.valid ? 0 : 1).c_str());
        result.nanos = now;
        result.interrupted = stopAsked();
        result.stoppedBy = stopSignalName();
        const bool last = !ran.check.valid || machineCheck || result.interrupted || now >= length;
        if (now >= sensorsAt || last) {
            readProcessorsSensors(tested, &result.lowestReading, &result.highestReading);
            sensorsAt = now + sensorsEveryNanos;
        }
        if (options.metrics != nullptr) {
            machineWatchReports(tested, stressReports);
            writeMetrics(options.metrics, stressMetrics(probedMachine(), result, last, stressReports, tested));
        }
        if (last) break;
    }
    if (terminal) progressLine("");
    displayClose();
    if (options.json) {
        writeOut(stressJson(probedMachine(), result, stressRecords));
    } else {
        const std::string text = stressText(probedMachine(), result, stressRecords);
        writeOut(text);
        if (!options.headless) messageBoxOnly(boxOf(text).c_str(), productCaption);
    }
    const RunCheck& ran = result.conditions;
    processExit(!result.fault.valid || result.machine.failedProcessor >= 0 ? invalidRunExitCode
                : ran.workersRan < ran.workersWanted ? incompleteScreenExitCode
                                                   : 0);
}
