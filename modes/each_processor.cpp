// --each-processor: the main sequence's run on each processor in turn, one
// worker pinned to it, each turn logged; the table built with the heap after
// the last turn.
#include "screening_modes.h"

#include <cstdio>

#include "log_writer.h"
#include "machine_readings.h"
#include "main_sequence.h"
#include "metrics_file.h"
#include "output.h"
#include "platform.h"
#include "screening_services.h"
#include "probe.h"
#include "report.h"
#include "run_plan.h"
#include "schedule.h"
#include "screening.h"

namespace {

ProcessorRun processorRuns[maxWorkers];
ProcessorReports processorReports[maxWorkers];  // their readings, for --metrics

}  // namespace

void runEachProcessor(const CommandLine& options) {
    // Ctrl+C, SIGTERM or SIGHUP ends it after the current view with the table
    // of the turns done; a second one at once.
    interruptAsksStop();
    // One level for every turn, so that the processors are compared alike:
    // real time's budget would cover only the first turns.
    RunPlan plan = benchmarkPlan();
    plan.engine = options.engines[0];
    plan.passes = options.passes;
    plan.checkEveryRow = true;
    plan.oneLevel = true;
    plan.poolRunsAll = true;
    plan.workers = 1;
    const MachineFacts machine = probedMachine();
    const int count = static_cast<int>(machine.processorsFound);
    logModeStart(machine, "each_processor", options.passes, count < maxWorkers ? count : maxWorkers, plan.engine);
    bool valid = true;
    int turns = 0;      // fewer than the processors where one's worker never ended
    bool hung = false;  // the last turn's worker never ended: no turn can follow
    for (int k = 0; k < count && k < maxWorkers && !hung && !stopAsked(); ++k) {
        // One worker, pinned to the k-th processor of the process.
        plan.firstOrdinal = k;
        if (errorIsTerminal()) {
            char text[64];
            std::snprintf(text, sizeof text, "processor %d of %d", k + 1, count);
            progressLine(text);
        }
        const RunResult ran = runOnce(plan);
        hung = workerNeverEnded(ran.check);
        // A turn a stop cut short is no whole turn, unless it found a fault.
        if (ran.cut && stopAsked() && ran.check.valid) break;
        // A turn without its worker has no speed of that processor's.
        processorRuns[k] = {processorNumber(k), ran.speedValue, ran.elapsedNanos, ran.check};
        if (!turnRan(processorRuns[k])) processorRuns[k].speedValue = 0;
        processorSensorsRead(processorNumber(k), &processorRuns[k].sensors);
        processorReports[k] = {processorNumber(k), {notShown, notShown, notShown, notShown}, processorRuns[k].sensors};
        logProcessorTurn(k, processorRuns[k]);
        valid = valid && ran.check.valid;
        turns = k + 1;
        const bool last = turns == count || turns == maxWorkers || hung || stopAsked();
        if (options.metrics != nullptr)
            writeMetrics(options.metrics, eachProcessorMetrics(machine, processorRuns, turns, last, processorReports));
    }
    if (errorIsTerminal()) progressLine("");
    displayClose();
    const int shown = turns;
    const char* stoppedBy = stopAsked() ? stopSignalName() : nullptr;
    if (options.json) {
        writeOut(eachProcessorJson(machine, processorRuns, shown, options.passes, stoppedBy));
    } else {
        const std::string text = eachProcessorText(machine, processorRuns, shown, options.passes, stoppedBy);
        writeOut(text);
        if (!options.headless) messageBoxOnly(boxOf(text).c_str(), productCaption);
    }
    processExit(!valid ? invalidRunExitCode : !allTurnsRan(processorRuns, turns) ? incompleteScreenExitCode : 0);
}
