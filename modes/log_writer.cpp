// --log FILE of every screening mode: the file through the platform, each
// line on the disk before the next run starts.
#include "log_writer.h"

#include <cstdio>

#include "platform.h"
#include "screening_services.h"
#include "probe.h"
#include "results.h"
#include "screen_log.h"

namespace {

bool logging = false;

}  // namespace

void screenLogOpen(const char* path, void (*eachLine)(const char* line)) {
    logging = false;
    if (path == nullptr) return;
    char error[128];
    if (!logOpen(path, eachLine, error)) {
        std::fprintf(stderr, "zrtbench: cannot write the log %s: %s\n", path, error);
        processExit(1);
    }
    logging = true;
}

bool screenLogging() { return logging; }

void screenLogAppend(const char* line) {
    char error[128];
    if (!logging || logAppend(line, error)) return;
    if (errorIsTerminal()) progressLine("");
    if (stopAsked()) {
        // Asked to stop: the screen still ends with its summary, the log
        // one line short, and takes no more lines.
        std::fprintf(stderr, "zrtbench: cannot write the log any more (%s): its last line is lost\n", error);
        logging = false;
        return;
    }
    std::fprintf(stderr, "zrtbench: cannot write the log any more (%s): the screen ends\n", error);
    processExit(1);
}

namespace {

char modeLine[logLineSize];

}  // namespace

void logModeStart(const MachineFacts& machine, const char* mode, uint32_t amount, int processors, LaneEngine engine) {
    if (!logging) return;
    char kernel[64], microcode[32];
    systemVersions(kernel, microcode);
    modeMachineLogLine(modeLine, mode, amount, processors, kernel, microcode, brandText(machine.brand).c_str(),
                       laneEngineName(engine));
    screenLogAppend(modeLine);
}

void logStressRun(uint32_t number, const StressRun& run, bool whole, const RunCheck& check, const MachineChecks& rise,
                  int32_t machineCheckProcessor) {
    if (!logging) return;
    stressRunLogLine(modeLine, number, run, whole, check, rise, machineCheckProcessor);
    screenLogAppend(modeLine);
}

void logProcessorTurn(int position, const ProcessorRun& run) {
    if (!logging) return;
    processorLogLine(modeLine, position, run);
    screenLogAppend(modeLine);
}
