// The Linux program's screening modes, after a startUp that passed: --stress,
// --each-processor and the long screen (--each-processor --stress). Each
// ends the process: 0, 3 where a run miscomputed or a machine check failed,
// 4 where fewer workers ran than it names, 1 where a file cannot be written.
#pragma once

#include "options.h"
#include "probe.h"
#include "records.h"
#include "run_state.h"

// The machine as the probe found it, for the results.
inline MachineFacts probedMachine() { return {runState.coreCount, processorsFound, brandString}; }

// The exit of a screening mode that ran fewer workers than it names (threads
// refused, a processor's turn without its worker): what it names was not all
// screened. A miscomputation's exit 3 comes first.
constexpr int incompleteScreenExitCode = 4;

// --stress: whole runs with every row checked until its time is up.
[[noreturn]] void runStress(const CommandLine& options);
// --each-processor: the benchmark on each processor in turn, one worker.
[[noreturn]] void runEachProcessor(const CommandLine& options);

// Times a failed view is rendered again on its processor in the long screen.
constexpr uint32_t screenRetries = 5;
// After processStart, before startUp: the long screen's state cleared and,
// where --log is given, the log opened and read (a resumed screen's state
// kept), or a line on standard error and exit code 1 where it cannot be;
// exit code 2, with a line saying what differs and how to start afresh,
// where it holds turns of another machine or other options.
void prepareProcessorScreen(const CommandLine& options);
// After it, before startUp: where the log's screen has ended (its cycles
// done, or no processor left), a line on standard error saying so and how to
// start a new one, and exit code 2; nothing run, no display opened.
void refuseEndedScreen(const CommandLine& options);
// The long screen: each processor of the set alone for --stress's time in
// turn, over cycles; a processor that miscomputes retried, marked and
// skipped in later cycles; each turn logged before the next starts.
[[noreturn]] void runProcessorScreen(const CommandLine& options);
