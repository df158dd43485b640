// The lines of --log FILE of every screening mode, built in a fixed buffer
// of logLineSize bytes, no allocation: plain --stress's (one per whole run),
// plain --each-processor's (one per processor's turn) and the long screen's
// (the machine's, a turn's as it begins and as it ends); and a long screen's
// line read again for a resumed screen.
#pragma once

#include <cstdint>
#include <string>

#include "screening_services.h"
#include "records.h"

// The first line of plain --stress ("stress", `amount` its seconds) and of
// plain --each-processor ("each_processor", `amount` its passes).
void modeMachineLogLine(char* line, const char* mode, uint32_t amount, int processors, const char* kernel,
                        const char* microcode, const char* brand, const char* engine = "sse4.1");
// A run of --stress that ended, `number` from 1: whole (`whole`) or the one
// that failed; its machine checks' rise over the tested processors and, where
// an MCE or DFR rose, `machineCheckProcessor` (else -1).
void stressRunLogLine(char* line, uint32_t number, const StressRun& run, bool whole, const RunCheck& check,
                      const MachineChecks& rise, int32_t machineCheckProcessor);
// A processor's turn of --each-processor, `position` from 0.
void processorLogLine(char* line, int position, const ProcessorRun& run);

// The long screen's lines: the machine's at the screen's start (`cycles` 0
// for until Ctrl+C; the brand as brandText gives it; `layout` what its
// topology makes up, `threadsPerTurn` a turn's threads of one core, `bootId`
// the system's boot, "" where not known, `parallel` the turns run at once), a
// turn's as it begins and as it ends.
void machineLogLine(char* line, uint32_t turnSeconds, uint32_t cycles, bool alternate, int processors,
                    const char* kernel, const char* microcode, const char* brand, const MachineLayout& layout,
                    uint32_t threadsPerTurn = 1, const char* engines = "sse4.1", const char* bootId = "",
                    uint32_t parallel = 1);
void runningLogLine(char* line, const ScreenTurn& turn);
void turnLogLine(char* line, const ScreenTurn& turn);

// The machine stopped during `turn`: written on resuming, a line of its own.
void stoppedLogLine(char* line, const ScreenTurn& turn);

// Reads one line of a long screen's log into `resume`; a processor the line
// says failed is set in `failed` (indexed by the system's number, maxWorkers
// of them), its time under load added into loadNanos, and a stop of the
// machine in its turn, or a turn it passed after one, into `stops` (the same).
// A line with a number out of range (a processor or position past
// maxWorkers - 1, a cycle of 0 or past 2^32 - 2, negative or not finite
// seconds, or more than 101 days) is counted unreadable and read no further.
void readLogLine(const char* line, ScreenResume* resume, bool* failed, uint64_t* loadNanos, ScreenStop* stops);
// This screen's machine line as a log holds it: `brand` as brandText gives it.
ScreenMachine screenMachine(const ScreenSettings& settings, const char* brand, int processors);
// Why the log read into `resume` cannot be resumed by the screen `here`, on
// the processors the system numbers numbers[0] to numbers[count - 1]: what
// differs, "; " between; "" where it can be resumed.
std::string resumeRefusal(const ScreenResume& resume, const ScreenMachine& here, const int32_t* numbers, int count);
