// The order of a run with options: the command line read, help and version
// answered, the gate, the runs one after the other, and their result shown
// as the options ask. The runs are the main sequence's; the results are built
// from the records they leave.
#include "command_line.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "engine_gate.h"
#include "log_writer.h"
#include "main_sequence.h"
#include "metrics_file.h"
#include "output.h"
#include "platform.h"
#include "screening_services.h"
#include "screening_modes.h"

RunRecord runRecords[maxRuns];

namespace {

CommandLine commandLine;
// The progress line is shown while the runs go (a terminal on standard error).
bool progressShown;

// Several runs shown as text: each run's line as it ends.
bool linesPerRun() { return !commandLine.json && commandLine.runsGiven && commandLine.runs > 1; }

// After each run: its figures kept, its line where several runs are shown as
// text.
void afterRun(uint32_t run, const RunResult& result) {
    RunRecord& record = runRecords[run - 1];
    record.speedValue = result.speedValue;
    record.elapsedMs = result.elapsedMs;
    record.elapsedNanos = result.elapsedNanos;
    record.check = result.check;
    std::memcpy(record.notes, result.notes, reportNotesSize);
    std::memcpy(record.message, result.message, reportMessageSize);
    if (commandLine.metrics != nullptr) writeMetrics(commandLine.metrics, runsMetrics(probedMachine(), runRecords, run, run == commandLine.runs, commandLine.runsGiven));
    if (linesPerRun()) {
        if (progressShown) progressLine("");  // the line goes on stdout's terminal line too
        writeOut(runLine(record, run, commandLine.runs));
    }
}

}  // namespace

void runCommandLine(int argc, const char* const* argv) {
    if (argc <= 1) runBenchmark();

    char error[commandErrorSize];
    if (!parseCommandLine(argc, argv, &commandLine, error)) {
        std::fprintf(stderr, "%s\n", error);
        processExit(2);
    }
    if (commandLine.help) {
        writeOut(usageText);
        processExit(0);
    }
    if (commandLine.version) {
        writeOut(versionText(platformName()));
        processExit(0);
    }
    // The gate of --engine, before anything runs.
    if (commandLine.engineGiven && !chooseEngines(&commandLine, enginesAllowed(processorFeatures()), error)) {
        std::fprintf(stderr, "%s\n", error);
        processExit(2);
    }
    if (commandLine.threads != nullptr && !checkThreads(commandLine, processorCount(), &threadsAsked, error)) {
        std::fprintf(stderr, "%s\n", error);
        processExit(2);
    }
    // The metrics file checked before anything runs: its folder there and
    // writable, nothing but a regular file at its path, not the log's file.
    if (commandLine.metrics != nullptr) {
        if (commandLine.log != nullptr && sameFile(commandLine.log, commandLine.metrics)) {
            std::fprintf(stderr,
                         "zrtbench: --log and --metrics name the same file, '%s': give each a file of its own "
                         "(see zrtbench --help)\n",
                         commandLine.metrics);
            processExit(2);
        }
        std::string why;
        if (!replaceCheck(commandLine.metrics, &why)) {
            std::fprintf(stderr, "zrtbench: cannot write the metrics to '%s': %s\n", commandLine.metrics, why.c_str());
            processExit(1);
        }
    }
    // Only a run claims the machine: help, version and refusals never wait on one.
    processStart();
    // A log that cannot be written is refused before anything runs; opened
    // after the start, which puts closed standard streams on /dev/null, so
    // that the log never takes the place of one.
    const bool processorScreen = commandLine.eachProcessor && commandLine.stressSeconds != 0;
    if (processorScreen) {
        prepareProcessorScreen(commandLine);
        refuseEndedScreen(commandLine);
    }
    else screenLogOpen(commandLine.log, [](const char*) {});  // the plain modes only append
    const bool box = !commandLine.headless && !commandLine.json;
    if (!startUp(!commandLine.headless)) {
        if (box) messageBox(refusalText, productCaption);
        else if (commandLine.json) writeOut(refusalJson());
        else writeOut(printedMessage(refusalText));
        processExit(0);
    }
    if (processorScreen) runProcessorScreen(commandLine);
    if (commandLine.stressSeconds != 0) runStress(commandLine);
    if (commandLine.eachProcessor) runEachProcessor(commandLine);

    progressShown = errorIsTerminal();
    RunPlan plan = benchmarkPlan();
    plan.progress = {progressShown, 1, commandLine.runs};
    if (linesPerRun()) writeOut(std::string(productCaption) + "\n");
    plan.engine = commandLine.engines[0];
    const uint32_t count = runSequence(plan, commandLine.runs, afterRun);
    if (progressShown) progressLine("");

    const MachineFacts machine = probedMachine();
    if (commandLine.json) {
        writeOut(resultJson(commandLine.runsGiven, machine, runRecords, count));
    } else {
        writeOut(resultText(commandLine.runsGiven, machine, runRecords, count));
        if (box) {
            const std::string shown =
                count == 1 ? std::string(runRecords[0].message) : summaryBox(machine, runRecords, count);
            messageBoxOnly(shown.c_str(), productCaption);
        }
    }
    processExit(allRunsValid(runRecords, count) ? 0 : invalidRunExitCode);
}
