// --log FILE of every screening mode: the file opened before the first run
// and each line on the disk before the next run starts; the lines of plain
// --stress (one per whole run) and plain --each-processor (one per
// processor's turn), built in a fixed buffer of logLineSize bytes.
#pragma once

#include <cstdint>

#include "platform.h"
#include "screening.h"

// After processStart, before startUp: `path` opened for appending, each line
// it holds handed to eachLine; where it cannot be, a line on standard error
// and exit code 1. No log where `path` is nullptr.
void screenLogOpen(const char* path, void (*eachLine)(const char* line));
// Whether a log is open.
bool screenLogging();
// `line` appended and on the disk; where it cannot be, the screen ends with
// exit code 1, which would otherwise leave no record of a crash. Nothing
// where no log is open.
void screenLogAppend(const char* line);

// The first line of plain --stress ("stress", `amount` its seconds) and of
// plain --each-processor ("each_processor", `amount` its passes).
void modeMachineLogLine(char* line, const char* mode, uint32_t amount, int processors, const char* kernel,
                        const char* microcode, const char* brand);
// A run of --stress that ended, `number` from 1: whole (`whole`) or the one
// that failed; its machine checks' rise over the tested processors and, where
// an MCE or DFR rose, `machineCheckProcessor` (else -1).
void stressRunLogLine(char* line, uint32_t number, const StressRun& run, bool whole, const RunCheck& check,
                      const MachineChecks& rise, int32_t machineCheckProcessor);
// A processor's turn of --each-processor, `position` from 0.
void processorLogLine(char* line, int position, const ProcessorRun& run);

// Each built and appended where a log is open: the first line (the
// machine's brand and versions read here), a run's, a processor's turn's.
void logModeStart(const char* mode, uint32_t amount, int processors);
void logStressRun(uint32_t number, const StressRun& run, bool whole, const RunCheck& check, const MachineChecks& rise,
                  int32_t machineCheckProcessor);
void logProcessorTurn(int position, const ProcessorRun& run);
