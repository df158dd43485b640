// What a screen's summary says of the machine's error counts and readings:
// text lines and JSON fields.
#include "machine_watch.h"

#include <cstdio>


namespace {

// Formats machine-check counts and sensor readings twice over, as summary text and as JSON, with
// notShown marking a value that could not be read. The three tables run in step: index i picks a
// MachineChecks member, its printed name and its JSON key, so a new count needs an entry in each
// and a higher bound in both loops that walk them.
constexpr int64_t MachineChecks::*fields[] = {&MachineChecks::exceptions, &MachineChecks::deferred,
                                              &MachineChecks::corrected, &MachineChecks::thermal};
const char* const names[] = {"MCE", "DFR", "THR", "TRM"};
const char* const keys[] = {"mce", "dfr", "thr", "trm"};

}  // namespace

std::string readingText(int64_t value, int decimals) {
    if (value == notShown) return "-";
    char text[32];
    // Whatever the unit, the stored value is divided by 1000: 65500 with one decimal gives "65.5",
    // and 3600000 kHz with none gives "3600".
    std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(value) / 1000.0);
    return text;
}

std::string readingsText(const ProcessorSensors& lowest, const ProcessorSensors& highest) {
    return "Clock [MHz] : lowest " + readingText(lowest.clockKHz, 0) + ", highest " + readingText(highest.clockKHz, 0) +
           "\nTemperature [C] : lowest " + readingText(lowest.milliCelsius, 1) + ", highest " +
           readingText(highest.milliCelsius, 1) + "\n";
}

void addReadingsFields(nlohmann::ordered_json& out, const ProcessorSensors& lowest, const ProcessorSensors& highest) {
    // A hidden reading becomes a default-constructed value, which is JSON null, so the key is
    // still present.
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
    // A negative processor means there is none to name. This line takes its counts from
    // failedRise, while the lines after it read rise.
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
    // Gathers the hidden counts into one line: with deferred and thermal hidden it names "DFR,
    // TRM".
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
    // Unlike the four counts, this key is left out altogether when no processor failed.
    if (watch.failedProcessor >= 0) out["machine_check_processor"] = watch.failedProcessor;
}
