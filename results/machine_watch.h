// The machine's own reports around a stress test's runs: every tested
// processor's read before the first run and after each, their rises kept.
// A rise of MCE or DFR on a tested processor fails the test; THR and TRM are
// reported. A count the kernel does not show stays notShown, never 0.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "platform.h"

struct MachineWatch {
    MachineChecks rise = {notShown, notShown, notShown, notShown};  // over every tested processor and run
    int32_t failedProcessor = -1;  // the first whose MCE or DFR rose
    MachineChecks failedRise = {notShown, notShown, notShown, notShown};  // its rise in that run
    int32_t correctedProcessor = -1;  // the first whose THR rose, and whose TRM rose
    int32_t thermalProcessor = -1;
    MachineChecks lastRise = {notShown, notShown, notShown, notShown};  // over every tested processor, the last run
};

// One processor's own reports for --metrics: the rise of its counts over
// the screen so far and its clock and temperature, each notShown where not
// shown or not read.
struct ProcessorReports {
    int processor;  // the system's number for it
    MachineChecks rise;
    ProcessorSensors sensors;
};

// Before the first run: the counts of the first `count` processors of the process.
void machineWatchStart(int count);
// After a run: the counts again, their rises since the last reading added
// into `watch`. True where an MCE or DFR rose in this run.
bool machineWatchAfterRun(int count, MachineWatch* watch);

// Each of the first `count` processors' rises since machineWatchStart, by
// ordinal, into `reports` (its sensors notShown).
void machineWatchReports(int count, ProcessorReports* reports);
// A rise added into `total`, where shown: a count shown in neither stays notShown.
void addRise(MachineChecks* total, const MachineChecks& rise);

// The lowest and highest readings so far widened by `now`; a reading not
// shown leaves them as they are (notShown until one is).
void widenReadings(ProcessorSensors* lowest, ProcessorSensors* highest, const ProcessorSensors& now);
// The first `count` processors' readings, by ordinal, widened into them.
void readProcessorsSensors(int count, ProcessorSensors* lowest, ProcessorSensors* highest);
// "Clock [MHz] : lowest L, highest H" and the same of the temperature, each
// ended by a line break.
std::string readingsText(const ProcessorSensors& lowest, const ProcessorSensors& highest);
// clock_mhz_lowest, clock_mhz_highest, temperature_lowest, temperature_highest
// (degrees), null where not shown.
void addReadingsFields(nlohmann::ordered_json& out, const ProcessorSensors& lowest, const ProcessorSensors& highest);
// A reading in thousandths (kHz as MHz, millidegrees as degrees) with
// `decimals`, or "-" where not shown.
std::string readingText(int64_t value, int decimals);

// The summary's lines ("Machine check : ...", "Reported : ...", the counts
// not shown), each ended by a line break; "" where there is nothing to say.
std::string machineWatchText(const MachineWatch& watch);
// mce, dfr, thr, trm (their rise, null where not shown) and, where one
// failed, machine_check_processor.
void addMachineWatchFields(nlohmann::ordered_json& out, const MachineWatch& watch);
