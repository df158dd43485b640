// The machine's error counts around a stress test's runs, and what its
// summary says of them.
#include "machine_watch.h"

#include <cstdio>

#include "run_state.h"

namespace {

MachineChecks before[maxWorkers];
MachineChecks after[maxWorkers];
MachineChecks totals[maxWorkers];

constexpr int64_t MachineChecks::*fields[] = {&MachineChecks::exceptions, &MachineChecks::deferred,
                                              &MachineChecks::corrected, &MachineChecks::thermal};
const char* const names[] = {"MCE", "DFR", "THR", "TRM"};
const char* const keys[] = {"mce", "dfr", "thr", "trm"};

int64_t riseOf(int64_t from, int64_t to) { return from == notShown || to == notShown ? notShown : to - from; }

int64_t plus(int64_t total, int64_t rise) {
    if (rise == notShown) return total;
    return total == notShown ? rise : total + rise;
}

}  // namespace

void addRise(MachineChecks* total, const MachineChecks& rise) {
    for (auto field : fields) total->*field = plus(total->*field, rise.*field);
}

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
        MachineChecks rise;
        for (auto field : fields) rise.*field = riseOf(before[k].*field, after[k].*field);
        addRise(&watch->rise, rise);
        addRise(&watch->lastRise, rise);
        addRise(&totals[k], rise);
        const bool fatal = (rise.exceptions != notShown && rise.exceptions > 0) ||
                           (rise.deferred != notShown && rise.deferred > 0);
        if (fatal && watch->failedProcessor < 0) {
            watch->failedProcessor = processorNumber(k);
            watch->failedRise = rise;
        }
        failed = failed || fatal;
        if (rise.corrected != notShown && rise.corrected > 0 && watch->correctedProcessor < 0)
            watch->correctedProcessor = processorNumber(k);
        if (rise.thermal != notShown && rise.thermal > 0 && watch->thermalProcessor < 0)
            watch->thermalProcessor = processorNumber(k);
        before[k] = after[k];
    }
    return failed;
}

void widenReadings(ProcessorSensors* lowest, ProcessorSensors* highest, const ProcessorSensors& now) {
    constexpr int64_t ProcessorSensors::*readings[] = {&ProcessorSensors::clockKHz, &ProcessorSensors::milliCelsius};
    for (auto field : readings) {
        const int64_t value = now.*field;
        if (value == notShown) continue;
        if (lowest->*field == notShown || value < lowest->*field) lowest->*field = value;
        if (highest->*field == notShown || value > highest->*field) highest->*field = value;
    }
}

void readProcessorsSensors(int count, ProcessorSensors* lowest, ProcessorSensors* highest) {
    for (int k = 0; k < count && k < maxWorkers; ++k) {
        ProcessorSensors now;
        processorSensorsRead(processorNumber(k), &now);
        widenReadings(lowest, highest, now);
    }
}

std::string readingText(int64_t value, int decimals) {
    if (value == notShown) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(value) / 1000.0);
    return text;
}

std::string readingsText(const ProcessorSensors& lowest, const ProcessorSensors& highest) {
    return "Clock [MHz] : lowest " + readingText(lowest.clockKHz, 0) + ", highest " + readingText(highest.clockKHz, 0) +
           "\nTemperature [C] : lowest " + readingText(lowest.milliCelsius, 1) + ", highest " +
           readingText(highest.milliCelsius, 1) + "\n";
}

void addReadingsFields(nlohmann::ordered_json& out, const ProcessorSensors& lowest, const ProcessorSensors& highest) {
    const auto thousandths = [](int64_t value) {
        return value == notShown ? nlohmann::ordered_json() : nlohmann::ordered_json(static_cast<double>(value) / 1000.0);
    };
    out["clock_mhz_lowest"] = thousandths(lowest.clockKHz);
    out["clock_mhz_highest"] = thousandths(highest.clockKHz);
    out["temperature_lowest"] = thousandths(lowest.milliCelsius);
    out["temperature_highest"] = thousandths(highest.milliCelsius);
}

std::string machineWatchText(const MachineWatch& watch) {
    std::string out;
    if (watch.failedProcessor >= 0) {
        out += "Machine check : FAILED on processor " + std::to_string(watch.failedProcessor) + ":";
        if (watch.failedRise.exceptions != notShown && watch.failedRise.exceptions > 0)
            out += " " + std::to_string(watch.failedRise.exceptions) + " MCE";
        if (watch.failedRise.deferred != notShown && watch.failedRise.deferred > 0)
            out += " " + std::to_string(watch.failedRise.deferred) + " DFR";
        out += "\n";
    }
    if (watch.correctedProcessor >= 0)
        out += "Reported : " + std::to_string(watch.rise.corrected) + " corrected errors (THR), the first on processor " +
               std::to_string(watch.correctedProcessor) + "\n";
    if (watch.thermalProcessor >= 0)
        out += "Reported : " + std::to_string(watch.rise.thermal) + " thermal events (TRM), the first on processor " +
               std::to_string(watch.thermalProcessor) + "\n";
    std::string hidden;
    for (int i = 0; i < 4; ++i)
        if (watch.rise.*fields[i] == notShown) hidden += std::string(hidden.empty() ? "" : ", ") + names[i];
    if (!hidden.empty()) out += "Machine checks : " + hidden + " not shown by this kernel\n";
    return out;
}

void addMachineWatchFields(nlohmann::ordered_json& out, const MachineWatch& watch) {
    for (int i = 0; i < 4; ++i) {
        const int64_t rise = watch.rise.*fields[i];
        out[keys[i]] = rise == notShown ? nlohmann::ordered_json() : nlohmann::ordered_json(rise);
    }
    if (watch.failedProcessor >= 0) out["machine_check_processor"] = watch.failedProcessor;
}
