// The long screen's figures, order, text and JSON: pure functions of its
// turns' records.
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "probe.h"
#include "processor_screen.h"
#include "report.h"
#include "results.h"

// A turn fails on a bad result check or on a known rise in exceptions or deferred errors. notShown
// is ruled out before the comparison with 0, so a count the kernel doesn't show can't decide the
// outcome. Corrected errors and thermal events are left out on purpose: screenText reports them
// without failing the turn.
bool turnFailed(const ScreenTurn& turn) {
    return !turn.fault.valid || (turn.rise.exceptions != notShown && turn.rise.exceptions > 0) ||
           (turn.rise.deferred != notShown && turn.rise.deferred > 0);
}

// The result is in thousandths of a million iterations per second, which is the same as iterations
// per millisecond: 3,000,000,000 iterations in 2,000,000,000 ns give 1,500,000, or 1500 million a
// second. The product is formed in double, so it can't overflow 64 bits, and a turn with no run
// time gives 0 instead of a division by zero.
uint64_t turnSpeed(const ScreenTurn& turn) {
    if (turn.runNanos == 0) return 0;
    return static_cast<uint64_t>(
        std::nearbyint(static_cast<double>(turn.iterations) * 1e6 / static_cast<double>(turn.runNanos)));
}

void screenOrder(int count, bool alternate, int32_t* order) {
    // Rounded up, so that with an odd count the even places, one more than the odd ones, have
    // enough low numbers. For a count of 5, half is 3 and the alternate order is 0, 3, 1, 4, 2:
    // each number once, neighbours in time about half the set apart. The caller provides room for
    // count entries.
    const int half = (count + 1) / 2;
    for (int i = 0; i < count; ++i) order[i] = !alternate ? i : (i % 2 == 0 ? i / 2 : half + i / 2);
}

namespace {

using Json = nlohmann::ordered_json;

// A reading in thousandths (kHz as MHz, millidegrees as degrees) with
// `decimals`, or "-".
std::string reading(int64_t value, int decimals) {
    // Tested before the scaling, or the marker itself would be printed as a measured value.
    if (value == notShown) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(value) / 1000.0);
    return text;
}

std::string countText(int64_t value) { return value == notShown ? "-" : std::to_string(value); }

std::string checkOf(const RunCheck& check) {
    char text[160];
    checkLine(check, text, sizeof text);
    return text;
}

// What a failed turn's check column says: the check without its label and
// the retries, or the machine check that failed it.
std::string failureOf(const ScreenTurn& turn) {
    std::string out;
    if (!turn.fault.valid) {
        // sizeof counts the literal's closing zero, hence the less one: 15 characters are cut. The
        // label must stay the same as the one checkLine writes; substr throws if the text is
        // shorter than the label.
        out = checkOf(turn.fault).substr(sizeof "Result check : " - 1);
        if (turn.retries != 0)
            out += "; failed " + std::to_string(turn.retriesFailed) + " of " + std::to_string(turn.retries) + " retries";
    }
    // The same two conditions as in turnFailed. Keep them in step, or a failed turn could show an
    // empty check column.
    const bool exception = turn.rise.exceptions != notShown && turn.rise.exceptions > 0;
    const bool deferred = turn.rise.deferred != notShown && turn.rise.deferred > 0;
    if (exception || deferred) {
        // A turn can fail both ways; the separator is added only when the result check has already
        // put text here. Two exceptions and one deferred error alone read "MACHINE CHECK: 2 MCE 1
        // DFR".
        if (!out.empty()) out += "; ";
        out += "MACHINE CHECK:";
        if (exception) out += " " + std::to_string(turn.rise.exceptions) + " MCE";
        if (deferred) out += " " + std::to_string(turn.rise.deferred) + " DFR";
    }
    return out;
}

// The lowest and highest of one reading over the turns.
struct Range {
    int64_t lowest = notShown;
    int64_t highest = notShown;
};
// The member pointer picks the reading, so clock and temperature share one loop. Turns without the
// reading are passed over; if none has it, both ends stay notShown, which prints as "-" and
// becomes null in the JSON.
Range rangeOf(const ScreenTurn* turns, uint32_t count, int64_t ProcessorSensors::*field) {
    Range range;
    for (uint32_t i = 0; i < count; ++i) {
        // The low end comes from each turn's lowest reading and the high end from its highest, so
        // the range covers swings within a turn as well as between turns.
        const int64_t low = turns[i].lowest.*field, high = turns[i].highest.*field;
        if (low != notShown && (range.lowest == notShown || low < range.lowest)) range.lowest = low;
        if (high != notShown && (range.highest == notShown || high > range.highest)) range.highest = high;
    }
    return range;
}

// The counts no turn had shown: named once, as the kernel's, not as zeros.
std::string notShownNames(const ScreenTurn* turns, uint32_t count) {
    const struct {
        const char* name;
        int64_t MachineChecks::*field;
    } lines[] = {{"MCE", &MachineChecks::exceptions},
                 {"DFR", &MachineChecks::deferred},
                 {"THR", &MachineChecks::corrected},
                 {"TRM", &MachineChecks::thermal}};
    std::string names;
    // Without turns no count could be found shown, and all the names would be listed as hidden by
    // the kernel.
    if (count == 0) return names;
    for (const auto& line : lines) {
        bool shown = false;
        // One turn that shows the count is enough to keep its name off the list.
        for (uint32_t i = 0; i < count; ++i) shown = shown || turns[i].rise.*line.field != notShown;
        if (!shown) names += std::string(names.empty() ? "" : ", ") + line.name;
    }
    return names;
}

uint64_t totalNanos(const ScreenTurn* turns, uint32_t count) {
    uint64_t nanos = 0;
    for (uint32_t i = 0; i < count; ++i) nanos += turns[i].nanos;
    return nanos;
}

std::string secondsText(uint64_t nanos) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(nanos) / 1e9);
    return text;
}

}  // namespace

std::string resumeLine(const ScreenResume& resume, int32_t resumedAt) {
    std::string line = "the last entry was processor " + std::to_string(resume.processor) +
                       (resume.running ? ", running" : ", ended");
    return line + (resumedAt >= 0 ? ": resumed at " + std::to_string(resumedAt) : ": nothing left to run");
}

std::string screenText(const CommandLine& options, const ScreenTurn* turns, uint32_t count, const char* resumed,
                       const char* stoppedBy) {
    std::string out = std::string(productCaption) + "\n";
    const std::string cycles = options.cycles == 0   ? "until interrupted"
                               : options.cycles == 1 ? "1 cycle"
                                                     : std::to_string(options.cycles) + " cycles";
    out += "Each processor alone, one worker, " + std::to_string(options.stressSeconds) + " s a turn, " + cycles + ", " +
           (options.orderAlternate ? "processors far apart in turn" : "the set's order") + ":\n";
    if (resumed != nullptr) out += "Resumed : " + std::string(resumed) + "\n";
    out += "Cycle  Processor  Speed [Million Iterations / Second]  Runs  Clock [MHz]  Temperature [C]"
           "  MCE  DFR  THR  TRM  Check\n";
    bool interrupted = false;
    std::string failures, reported;
    uint32_t failed = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const ScreenTurn& turn = turns[i];
        char row[192];
        // The widths follow the heading's columns, 35 being the length of the speed heading;
        // change both together. The strings behind the c_str() calls are temporaries that live
        // until this call ends, so the pointers can't be kept for later.
        std::snprintf(row, sizeof row, "%5u  %9d  %35s  %4u  %11s  %15s  %3s  %3s  %3s  %3s  ", turn.cycle,
                      turn.processor,
                      turn.runs != 0 && !turn.workerMissing ? speedText(turnSpeed(turn)).c_str() : "-", turn.runs,
                      reading(turn.highest.clockKHz, 0).c_str(), reading(turn.highest.milliCelsius, 1).c_str(),
                      countText(turn.rise.exceptions).c_str(), countText(turn.rise.deferred).c_str(),
                      countText(turn.rise.corrected).c_str(), countText(turn.rise.thermal).c_str());
        out += row;
        // Failure is tested first, so a turn that failed and also lacks its worker shows the
        // failure.
        out += turnFailed(turn)      ? failureOf(turn)
               : turn.workerMissing ? std::string("NOT SCREENED: its worker did not start")
                                    : std::string("OK");
        if (turn.interrupted) out += "  (interrupted)";
        out += "\n";
        interrupted = interrupted || turn.interrupted;
        if (turnFailed(turn)) {
            ++failed;
            char load[32];
            std::snprintf(load, sizeof load, "%.2f s", static_cast<double>(turn.loadNanosToFailure) / 1e9);
            // Gathered apart from the rows and added after the loop, so that these lines don't
            // break up the table.
            failures += "Processor " + std::to_string(turn.processor) + " : failed in cycle " +
                        std::to_string(turn.cycle) + " after " + load + " under load; skipped in later cycles\n";
        }
        // Corrected errors and thermal events are named, without failing the turn.
        const bool corrected = turn.rise.corrected != notShown && turn.rise.corrected > 0;
        const bool thermal = turn.rise.thermal != notShown && turn.rise.thermal > 0;
        if (corrected || thermal)
            reported += "Reported : processor " + std::to_string(turn.processor) + " in cycle " +
                        std::to_string(turn.cycle) + ":" +
                        (corrected ? " " + std::to_string(turn.rise.corrected) + " corrected errors (THR)" : "") +
                        (thermal ? " " + std::to_string(turn.rise.thermal) + " thermal events (TRM)" : "") + "\n";
    }
    out += failures + reported;
    const std::string hidden = notShownNames(turns, count);
    if (!hidden.empty()) out += "Machine checks : " + hidden + " not shown by this kernel\n";
    const Range clock = rangeOf(turns, count, &ProcessorSensors::clockKHz);
    const Range heat = rangeOf(turns, count, &ProcessorSensors::milliCelsius);
    out += "Clock [MHz] : lowest " + reading(clock.lowest, 0) + ", highest " + reading(clock.highest, 0) + "\n";
    out += "Temperature [C] : lowest " + reading(heat.lowest, 1) + ", highest " + reading(heat.highest, 1) + "\n";
    // stoppedBy matters only if some turn was interrupted. SIGINT and a null name both read "an
    // interrupt"; another name is printed as given.
    out += "Stress test : " + secondsText(totalNanos(turns, count)) + ", " + std::to_string(count) + (count == 1 ? " turn" : " turns") +
           (interrupted ? ", ended by " + std::string(stoppedBy != nullptr && std::strcmp(stoppedBy, "SIGINT") != 0
                                                            ? stoppedBy
                                                            : "an interrupt")
                        : std::string()) +
           "\n";
    // Counts failed turns, not faults: a turn with both a bad check and a machine check adds one.
    out += "Errors : " + (failed == 0 ? std::string("none") : std::to_string(failed)) + "\n";
    out += "CPU Brand detected : " + brandText(brandString) + "\n";
    return out;
}

std::string screenJson(const CommandLine& options, const ScreenTurn* turns, uint32_t count, const char* resumed,
                       const char* stoppedBy) {
    Json out;
    out["caption"] = std::string(productCaption);
    out["mode"] = "each_processor_stress";
    out["turn_seconds"] = options.stressSeconds;
    // Zero cycles, a run without a set end, is written as null so that a reader doesn't take it
    // for a count.
    out["cycles"] = options.cycles == 0 ? Json() : Json(options.cycles);
    out["order"] = options.orderAlternate ? "alternate" : "set";
    out["resumed"] = resumed != nullptr ? Json(resumed) : Json();
    bool valid = true, interrupted = false;
    uint32_t errors = 0;
    out["turns"] = Json::array();
    for (uint32_t i = 0; i < count; ++i) {
        // A turn's object is its log line, read back, without the log's own fields.
        static char line[logLineSize];
        // The buffer is static and overwritten on each pass, which is fine because the parsed
        // object holds its own copies, but two calls of this function must not overlap. The line
        // must be valid JSON, as parse throws otherwise.
        turnLogLine(line, turns[i]);
        Json turn = Json::parse(line);
        turn.erase("type");
        turn.erase("time");
        out["turns"].push_back(turn);
        valid = valid && !turnFailed(turns[i]);
        errors += turnFailed(turns[i]);
        interrupted = interrupted || turns[i].interrupted;
    }
    out["valid"] = valid;
    out["errors"] = errors;
    out["interrupted"] = interrupted;
    if (interrupted) out["ended_by"] = stoppedBy != nullptr ? stoppedBy : "SIGINT";
    // Rounded to whole milliseconds before becoming seconds: 12,345,678,901 ns give 12346 ms, then
    // 12.346.
    out["seconds"] = std::round(static_cast<double>(totalNanos(turns, count)) / 1e6) / 1000.0;
    const auto thousandths = [](int64_t value) {
        return value == notShown ? Json() : Json(static_cast<double>(value) / 1000.0);
    };
    const Range clock = rangeOf(turns, count, &ProcessorSensors::clockKHz);
    const Range heat = rangeOf(turns, count, &ProcessorSensors::milliCelsius);
    out["clock_mhz_lowest"] = thousandths(clock.lowest);
    out["clock_mhz_highest"] = thousandths(clock.highest);
    out["temperature_lowest"] = thousandths(heat.lowest);
    out["temperature_highest"] = thousandths(heat.highest);
    out["logical_processors"] = processorsFound;
    out["brand"] = brandText(brandString);
    // With the replace handler, bytes that aren't valid UTF-8, in the brand text for instance,
    // become the replacement character; the default handler would throw and lose the whole report.
    return out.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}
