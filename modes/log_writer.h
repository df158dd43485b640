// --log FILE of every screening mode: the file opened before the first run
// and each line on the disk before the next run starts.
#pragma once

#include <cstdint>

#include "records.h"

// After processStart, before startUp: `path` opened for appending, each line
// it holds handed to eachLine; where it cannot be, a line on standard error
// and exit code 1. No log where `path` is nullptr.
void screenLogOpen(const char* path, void (*eachLine)(const char* line));
// Whether a log is open.
bool screenLogging();
// `line` appended and on the disk; where it cannot be, a line with the
// reason on standard error and the screen ends with exit code 1, which would
// otherwise leave no record of a crash; but where a stop was asked, the log
// is closed and the screen goes on to its summary. Nothing where no log is open.
void screenLogAppend(const char* line);

// Each built and appended where a log is open: the first line (`machine`'s
// brand, the versions read here), a run's, a processor's turn's.
void logModeStart(const MachineFacts& machine, const char* mode, uint32_t amount, int processors,
                  LaneEngine engine = LaneEngine::sse41);
void logStressRun(uint32_t number, const StressRun& run, bool whole, const RunCheck& check, const MachineChecks& rise,
                  int32_t machineCheckProcessor);
void logProcessorTurn(int position, const ProcessorRun& run);
