// The screening modes' log lines: one JSON object a line, built in a fixed
// buffer between runs (the machine's first, then each run, processor's turn,
// or long screen's turn as it begins and as it ends), and a long screen's
// line read again, with the heap, before a resumed screen starts.
#include "screen_log.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform.h"
#include "screening_services.h"
#include "probe.h"
#include "report.h"

namespace {

// A JSON object written field by field into a line of logLineSize bytes;
// a field that would not fit is left out whole.
struct LineWriter {
    char* text;
    int length;
};

void put(LineWriter& w, const char* format, ...) __attribute__((format(printf, 2, 3)));
void put(LineWriter& w, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int room = logLineSize - 2 - w.length;  // the closing brace and the NUL
    const int wrote = std::vsnprintf(w.text + w.length, static_cast<size_t>(room), format, args);
    va_end(args);
    if (wrote >= 0 && wrote < room) w.length += wrote;
    else w.text[w.length] = '\0';
}

void begin(LineWriter& w, char* line, const char* type) {
    w = {line, 0};
    // UTC, to the second: the time of a line on any machine's clock.
    const std::time_t now = std::time(nullptr);
    char stamp[32] = "";
    if (const std::tm* utc = std::gmtime(&now)) std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", utc);
    put(w, "{\"type\":\"%s\",\"time\":\"%s\"", type, stamp);
}

void end(LineWriter& w) {
    w.text[w.length++] = '}';
    w.text[w.length] = '\0';
}

// A string field, quotes, backslashes and control bytes escaped, bytes
// beyond ASCII as '?' (the brand and the kernel are ASCII).
void putString(LineWriter& w, const char* key, const char* value) {
    char escaped[512];
    int n = 0;
    for (const char* c = value; *c != '\0' && n < static_cast<int>(sizeof escaped) - 7; ++c) {
        const unsigned char b = static_cast<unsigned char>(*c);
        if (b == '"' || b == '\\') {
            escaped[n++] = '\\';
            escaped[n++] = static_cast<char>(b);
        } else if (b < 0x20) {
            n += std::snprintf(escaped + n, 7, "\\u%04x", b);
        } else {
            escaped[n++] = b < 0x80 ? static_cast<char>(b) : '?';
        }
    }
    escaped[n] = '\0';
    put(w, ",\"%s\":\"%s\"", key, escaped);
}

// A count, or null where the kernel does not show it.
void putCount(LineWriter& w, const char* key, int64_t value) {
    if (value == notShown) put(w, ",\"%s\":null", key);
    else put(w, ",\"%s\":%lld", key, static_cast<long long>(value));
}

// A reading in thousandths (kHz as MHz, millidegrees as degrees), or null.
void putThousandths(LineWriter& w, const char* key, int64_t value) {
    if (value == notShown) put(w, ",\"%s\":null", key);
    else put(w, ",\"%s\":%.3f", key, static_cast<double>(value) / 1000.0);
}

// A place's number, or null where the topology is not shown.
void putPlace(LineWriter& w, const char* key, int32_t value) {
    if (value < 0) put(w, ",\"%s\":null", key);
    else put(w, ",\"%s\":%d", key, value);
}

// The machine's fields of a log's first line.
void putMachine(LineWriter& w, int processors, const char* kernel, const char* microcode, const char* brand,
                const char* engines) {
    putString(w, "caption", productCaption);
    putString(w, "brand", brand);
    putString(w, "engine", engines);
    putString(w, "microcode", microcode);
    putString(w, "kernel", kernel);
    put(w, ",\"processors\":%d", processors);
}

// What the topology makes up: where the complexes come from ("l3", "die",
// or "none" where it is not shown, its counts then null).
void putLayout(LineWriter& w, const MachineLayout& layout) {
    put(w, ",\"topology\":\"%s\"", topologyName(layout.shown));
    const bool shown = layout.shown != TopologyShown::none;
    putPlace(w, "packages", shown ? layout.packages : -1);
    putPlace(w, "complexes", shown ? layout.complexes : -1);
    putPlace(w, "cores", shown ? layout.cores : -1);
    putPlace(w, "threads_per_core", shown ? layout.threads : -1);
}

// A failed check's fields: its line and its place.
void putCheck(LineWriter& w, const RunCheck& check) {
    char text[160];
    checkLine(check, text, sizeof text);
    putString(w, "check", text);
    put(w, ",\"failed_view\":%d,\"failed_row\":%d", check.failedView, check.failedRow);
}

void putTurn(LineWriter& w, const ScreenTurn& turn) {
    // The engine first, so that a line's processor stays where readers look for it.
    putString(w, "engine", laneEngineName(turn.engine));
    put(w, ",\"cycle\":%u,\"position\":%d,\"processor\":%d", turn.cycle, turn.position, turn.processor);
    if (turn.partner >= 0) put(w, ",\"partner\":%d", turn.partner);
    if (turn.slot != 0) put(w, ",\"slot\":%u", turn.slot);
    putPlace(w, "core", turn.place.core);
    putPlace(w, "thread", turn.place.thread);
    putPlace(w, "complex", turn.place.complex);
    putPlace(w, "package", turn.place.package);
}

}  // namespace

void machineLogLine(char* line, uint32_t turnSeconds, uint32_t cycles, bool alternate, int processors,
                    const char* kernel, const char* microcode, const char* brand, const MachineLayout& layout,
                    uint32_t threadsPerTurn, const char* engines, const char* bootId, uint32_t parallel) {
    LineWriter w;
    begin(w, line, "machine");
    putMachine(w, processors, kernel, microcode, brand, engines);
    if (bootId[0] != '\0') putString(w, "boot_id", bootId);
    else put(w, ",\"boot_id\":null");
    put(w, ",\"turn_seconds\":%u,\"cycles\":%u,\"order\":\"%s\"", turnSeconds, cycles,
        alternate ? "alternate" : "set");
    putLayout(w, layout);
    put(w, ",\"threads_per_turn\":%u,\"parallel\":%u", threadsPerTurn, parallel);
    end(w);
}

void runningLogLine(char* line, const ScreenTurn& turn) {
    LineWriter w;
    begin(w, line, "running");
    putTurn(w, turn);
    end(w);
}

void stoppedLogLine(char* line, const ScreenTurn& turn) {
    LineWriter w;
    begin(w, line, "stopped");
    putTurn(w, turn);
    put(w, ",\"valid\":false");
    end(w);
}

void turnLogLine(char* line, const ScreenTurn& turn) {
    LineWriter w;
    begin(w, line, "turn");
    putTurn(w, turn);
    put(w, ",\"seconds\":%.3f,\"runs\":%u", static_cast<double>(turn.nanos) / 1e9, turn.runs);
    // No whole run, or none on the processor's own worker, no speed of it.
    if (turn.runs != 0 && !turn.workerMissing) put(w, ",\"speed\":%.3f", turnSpeed(turn) / 1000.0);
    else put(w, ",\"speed\":null");
    put(w, ",\"valid\":%s,\"interrupted\":%s,\"worker_ran\":%s", turnFailed(turn) ? "false" : "true",
        turn.interrupted ? "true" : "false", turn.workerMissing ? "false" : "true");
    if (!turn.fault.valid) {
        putCheck(w, turn.fault);
        put(w, ",\"retries\":%u,\"retries_failed\":%u", turn.retries, turn.retriesFailed);
    }
    if (turn.loadNanosToFailure != 0)
        put(w, ",\"load_seconds_to_failure\":%.3f", static_cast<double>(turn.loadNanosToFailure) / 1e9);
    putCount(w, "mce", turn.rise.exceptions);
    putCount(w, "dfr", turn.rise.deferred);
    putCount(w, "thr", turn.rise.corrected);
    putCount(w, "trm", turn.rise.thermal);
    putThousandths(w, "clock_mhz_lowest", turn.lowest.clockKHz);
    putThousandths(w, "clock_mhz_highest", turn.highest.clockKHz);
    putThousandths(w, "temperature_lowest", turn.lowest.milliCelsius);
    putThousandths(w, "temperature_highest", turn.highest.milliCelsius);
    end(w);
}

void modeMachineLogLine(char* line, const char* mode, uint32_t amount, int processors, const char* kernel,
                        const char* microcode, const char* brand, const char* engine) {
    LineWriter w;
    begin(w, line, "machine");
    put(w, ",\"mode\":\"%s\"", mode);
    putMachine(w, processors, kernel, microcode, brand, engine);
    put(w, ",\"%s\":%u", std::strcmp(mode, "stress") == 0 ? "stress_seconds" : "passes", amount);
    end(w);
}

void stressRunLogLine(char* line, uint32_t number, const StressRun& run, bool whole, const RunCheck& check,
                      const MachineChecks& rise, int32_t machineCheckProcessor) {
    LineWriter w;
    begin(w, line, "run");
    put(w, ",\"run\":%u,\"seconds\":%.3f", number, static_cast<double>(run.endNanos) / 1e9);
    putString(w, "engine", laneEngineName(check.engine));
    if (whole) put(w, ",\"elapsed_ms\":%.3f,\"speed\":%.3f", run.nanos / 1e6, run.speedValue / 1000.0);
    else put(w, ",\"elapsed_ms\":null,\"speed\":null");
    put(w, ",\"valid\":%s", check.valid && machineCheckProcessor < 0 ? "true" : "false");
    if (!check.valid) putCheck(w, check);
    putCount(w, "mce", rise.exceptions);
    putCount(w, "dfr", rise.deferred);
    putCount(w, "thr", rise.corrected);
    putCount(w, "trm", rise.thermal);
    if (machineCheckProcessor >= 0) put(w, ",\"machine_check_processor\":%d", machineCheckProcessor);
    end(w);
}

void processorLogLine(char* line, int position, const ProcessorRun& run) {
    LineWriter w;
    begin(w, line, "processor");
    put(w, ",\"position\":%d,\"processor\":%d,\"elapsed_ms\":%.3f", position, run.processor, run.nanos / 1e6);
    putString(w, "engine", laneEngineName(run.check.engine));
    if (turnRan(run)) put(w, ",\"speed\":%.3f", run.speedValue / 1000.0);
    else put(w, ",\"speed\":null");
    put(w, ",\"valid\":%s,\"ran\":%s", run.check.valid ? "true" : "false", turnRan(run) ? "true" : "false");
    if (!run.check.valid) putCheck(w, run.check);
    putThousandths(w, "clock_mhz", run.sensors.clockKHz);
    putThousandths(w, "temperature", run.sensors.milliCelsius);
    end(w);
}

namespace {

using Json = nlohmann::json;

// The longest turn a log can hold: the longest --stress and a day for its
// last whole run; past it, or below 0, a turn's seconds are damage.
constexpr double mostTurnSeconds = 101.0 * 24 * 3600;

// A whole number field from `least` to `most`, else false.
bool wholeIn(const Json& entry, const char* key, uint64_t least, uint64_t most, uint64_t* value) {
    const Json& field = entry.value(key, Json());
    if (!field.is_number_unsigned()) return false;
    *value = field.get<uint64_t>();
    return *value >= least && *value <= most;
}

// A long screen's machine line (one without the plain modes' "mode"), every
// field of its kind and in range.
bool readMachine(const Json& entry, ScreenMachine* machine) {
    if (entry.contains("mode")) return false;
    const Json& caption = entry.value("caption", Json());
    const Json& brand = entry.value("brand", Json());
    const Json& order = entry.value("order", Json());
    uint64_t processors, cycles;
    if (!caption.is_string() || !brand.is_string() || !order.is_string() ||
        !wholeIn(entry, "processors", 1, maxWorkers, &processors) || !wholeIn(entry, "cycles", 0, UINT32_MAX, &cycles))
        return false;
    const std::string orderName = order.get<std::string>();
    if (orderName != "set" && orderName != "alternate") return false;
    *machine = {caption.get<std::string>(), brand.get<std::string>(), static_cast<int32_t>(processors),
                static_cast<uint32_t>(cycles), orderName == "alternate", std::string(), 1, std::string()};
    // The boot it ran in: none in a line of a program that logged none.
    const Json& boot = entry.value("boot_id", Json());
    if (boot.is_string()) machine->bootId = boot.get<std::string>();
    // The places: none in a line of a program that logged none; where named,
    // every count of its kind and in range.
    if (!entry.contains("topology") && !entry.contains("threads_per_turn")) return true;
    const Json& topology = entry.value("topology", Json());
    uint64_t threadsPerTurn;
    if (!topology.is_string() || !wholeIn(entry, "threads_per_turn", 1, 2, &threadsPerTurn)) return false;
    std::string layout = topology.get<std::string>();
    if (layout != "l3" && layout != "die" && layout != "none") return false;
    for (const char* key : {"packages", "complexes", "cores", "threads_per_core"}) {
        uint64_t value;
        if (layout == "none" ? !entry.value(key, Json()).is_null() : !wholeIn(entry, key, 1, maxWorkers, &value))
            return false;
        if (layout != "none") layout += " " + std::to_string(value) + " " + key;
    }
    machine->layout = layout;
    machine->threadsPerTurn = static_cast<uint32_t>(threadsPerTurn);
    // Turns at once: one in a line of a program that ran none so.
    uint64_t parallel = 1;
    if (entry.contains("parallel") && !wholeIn(entry, "parallel", 1, maxWorkers, &parallel)) return false;
    machine->parallel = static_cast<uint32_t>(parallel);
    return true;
}

}  // namespace

void readLogLine(const char* line, ScreenResume* resume, bool* failed, uint64_t* loadNanos, ScreenStop* stops) {
    const Json entry = Json::parse(line, nullptr, false);
    if (entry.is_discarded() || !entry.is_object() || !entry.contains("type") || !entry["type"].is_string()) {
        ++resume->unreadable;
        return;
    }
    const std::string type = entry["type"];
    if (type == "machine") {
        ScreenMachine machine;
        if (readMachine(entry, &machine)) {
            resume->machine = machine;
            resume->machineFound = true;
        } else if (!entry.contains("mode")) {
            ++resume->unreadable;
        }
        return;
    }
    if (type != "running" && type != "turn" && type != "stopped") return;
    // Every number checked before any is used: a line with one out of range
    // is damage, read no further.
    uint64_t processor, cycle, position = 0;
    const bool placed = entry.contains("position");
    if (!wholeIn(entry, "processor", 0, maxWorkers - 1, &processor) || !wholeIn(entry, "cycle", 1, UINT32_MAX - 1, &cycle) ||
        (placed && !wholeIn(entry, "position", 0, maxWorkers - 1, &position))) {
        ++resume->unreadable;
        return;
    }
    const Json& seconds = entry.value("seconds", Json());
    const bool timed = seconds.is_number() && std::isfinite(seconds.get<double>());
    if (type == "turn" && timed && (seconds.get<double>() < 0 || seconds.get<double>() > mostTurnSeconds)) {
        ++resume->unreadable;
        return;
    }
    resume->found = true;
    resume->running = type == "running";
    resume->stopped = type == "stopped";
    resume->processor = static_cast<int32_t>(processor);
    resume->cycle = static_cast<uint32_t>(cycle);
    resume->position = placed ? static_cast<int32_t>(position) : -1;
    const uint64_t bit = 1ull << (processor % 64);
    resume->named[processor / 64] |= bit;
    if (type == "running") resume->open[processor / 64] |= bit;
    else resume->open[processor / 64] &= ~bit;
    if (type == "stopped" && stops[processor].count++ == 0) stops[processor].cycle = resume->cycle;
    if (type != "turn") return;
    ++resume->turns;
    if (resume->cycle > resume->doneCycle) {
        resume->doneCycle = resume->cycle;
        std::fill(resume->done, resume->done + maxWorkers / 64, 0);
    }
    if (resume->cycle == resume->doneCycle) resume->done[processor / 64] |= bit;
    if (timed && !failed[processor])
        loadNanos[processor] += static_cast<uint64_t>(std::llround(seconds.get<double>() * 1e9));
    const Json& valid = entry.value("valid", Json());
    if (valid.is_boolean() && !valid.get<bool>()) {
        failed[processor] = true;
        // A core's turn fails both its threads.
        const Json& partner = entry.value("partner", Json());
        if (partner.is_number_integer() && partner.get<int64_t>() >= 0 && partner.get<int64_t>() < maxWorkers)
            failed[partner.get<int>()] = true;
    }
    // Passed after a stop: a whole turn, on its own worker, every check right.
    const auto said = [&](const char* key) {
        const Json& field = entry.value(key, Json());
        return field.is_boolean() && field.get<bool>();
    };
    const Json& ran = entry.value("worker_ran", Json());
    if (stops[processor].count != 0 && said("valid") && !said("interrupted") && !(ran.is_boolean() && !ran.get<bool>()))
        ++stops[processor].passedAfter;
}

ScreenMachine screenMachine(const ScreenSettings& settings, const char* brand, int processors) {
    // The brand as putString writes it: bytes beyond ASCII as '?'.
    std::string ascii = brand;
    for (char& c : ascii)
        if (static_cast<unsigned char>(c) >= 0x80) c = '?';
    ScreenMachine machine = {productCaption, ascii, processors, settings.cycles, settings.alternate, std::string(), 1,
                             std::string()};
    const MachineLayout& layout = settings.layout;
    machine.layout = topologyName(layout.shown);
    if (layout.shown != TopologyShown::none)
        machine.layout += " " + std::to_string(layout.packages) + " packages " + std::to_string(layout.complexes) +
                          " complexes " + std::to_string(layout.cores) + " cores " + std::to_string(layout.threads) +
                          " threads_per_core";
    machine.threadsPerTurn = settings.threadsPerTurn;
    machine.parallel = settings.parallel;
    return machine;
}

std::string resumeRefusal(const ScreenResume& resume, const ScreenMachine& here, const int32_t* numbers, int count) {
    if (!resume.machineFound) return "it holds turns but no machine line of a screen to match them with";
    const ScreenMachine& logged = resume.machine;
    std::string differs;
    const auto differ = [&](const std::string& what, const std::string& theirs, const std::string& ours) {
        if (theirs != ours) differs += (differs.empty() ? "" : "; ") + what + " " + theirs + " in the log, " + ours + " here";
    };
    const auto cyclesText = [](uint32_t cycles) { return cycles == 0 ? std::string("until interrupted") : std::to_string(cycles); };
    differ("program", "'" + logged.caption + "'", "'" + here.caption + "'");
    differ("processor", "'" + logged.brand + "'", "'" + here.brand + "'");
    differ("processors", std::to_string(logged.processors), std::to_string(here.processors));
    differ("cycles", cyclesText(logged.cycles), cyclesText(here.cycles));
    differ("order", logged.alternate ? "alternate" : "set", here.alternate ? "alternate" : "set");
    // The places set the alternate order and a core's turn: a log that names
    // none cannot say where its turns stand in this screen's order.
    if (logged.layout.empty())
        differs += (differs.empty() ? "" : "; ") + std::string("the log names no processor's place (written before "
                                                               "turns were logged by core and complex)");
    else
        differ("topology", "'" + logged.layout + "'", "'" + here.layout + "'");
    differ("threads per core", std::to_string(logged.threadsPerTurn), std::to_string(here.threadsPerTurn));
    differ("turns at once", std::to_string(logged.parallel), std::to_string(here.parallel));
    // Every processor its entries name is one of this screen's.
    bool ours[maxWorkers] = {};
    for (int i = 0; i < count; ++i)
        if (numbers[i] >= 0 && numbers[i] < maxWorkers) ours[numbers[i]] = true;
    std::string strangers;
    int strangeCount = 0;
    for (int p = 0; p < maxWorkers; ++p) {
        if ((resume.named[p / 64] >> (p % 64) & 1) == 0 || ours[p]) continue;
        if (++strangeCount <= 8) strangers += (strangers.empty() ? "" : ", ") + std::to_string(p);
    }
    if (strangeCount > 8) strangers += " and " + std::to_string(strangeCount - 8) + " more";
    if (strangeCount > 0) differs += (differs.empty() ? "" : "; ") + std::string("processor ") + strangers + " in the log, not one of this screen's";
    return differs;
}
