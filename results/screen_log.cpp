// The screening modes' log lines: one JSON object a line, built in a fixed
// buffer between runs (the machine's first, then each run, processor's turn,
// or long screen's turn as it begins and as it ends), and a long screen's
// line read again, with the heap, before a resumed screen starts.
#include "screen_log.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform.h"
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
}

}  // namespace

void machineLogLine(char* line, uint32_t turnSeconds, uint32_t cycles, bool alternate, int processors,
                    const char* kernel, const char* microcode, const char* brand, const char* engines) {
    LineWriter w;
    begin(w, line, "machine");
    putMachine(w, processors, kernel, microcode, brand, engines);
    put(w, ",\"turn_seconds\":%u,\"cycles\":%u,\"order\":\"%s\"", turnSeconds, cycles,
        alternate ? "alternate" : "set");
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

void readLogLine(const char* line, ScreenResume* resume, bool* failed, uint64_t* loadNanos, ScreenStop* stops) {
    using Json = nlohmann::json;
    const Json entry = Json::parse(line, nullptr, false);
    if (entry.is_discarded() || !entry.is_object() || !entry.contains("type") || !entry["type"].is_string()) {
        ++resume->unreadable;
        return;
    }
    const std::string type = entry["type"];
    if (type != "running" && type != "turn" && type != "stopped") return;
    const Json& number = entry.value("processor", Json());
    const Json& cycle = entry.value("cycle", Json());
    if (!number.is_number_integer() || !cycle.is_number_unsigned()) {
        ++resume->unreadable;
        return;
    }
    const int processor = number.get<int>();
    resume->found = true;
    resume->running = type == "running";
    resume->stopped = type == "stopped";
    resume->processor = processor;
    resume->cycle = cycle.get<uint32_t>();
    const Json& position = entry.value("position", Json());
    resume->position = position.is_number_integer() ? position.get<int32_t>() : -1;
    const bool known = processor >= 0 && processor < maxWorkers;
    if (type == "stopped" && known && stops[processor].count++ == 0) stops[processor].cycle = resume->cycle;
    if (type != "turn") return;
    ++resume->turns;
    if (!known) return;
    const Json& seconds = entry.value("seconds", Json());
    if (seconds.is_number() && !failed[processor])
        loadNanos[processor] += static_cast<uint64_t>(std::llround(seconds.get<double>() * 1e9));
    const Json& valid = entry.value("valid", Json());
    if (valid.is_boolean() && !valid.get<bool>()) failed[processor] = true;
    // Passed after a stop: a whole turn, on its own worker, every check right.
    const auto said = [&](const char* key) {
        const Json& field = entry.value(key, Json());
        return field.is_boolean() && field.get<bool>();
    };
    const Json& ran = entry.value("worker_ran", Json());
    if (stops[processor].count != 0 && said("valid") && !said("interrupted") && !(ran.is_boolean() && !ran.get<bool>()))
        ++stops[processor].passedAfter;
}
