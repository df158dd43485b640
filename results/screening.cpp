// --stress and --each-processor: their figures, and their text and JSON,
// built with the heap only after the last run, as the command line's are.
#include "screening.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "machine_watch.h"
#include "platform.h"
#include "screening_services.h"
#include "probe.h"
#include "report.h"
#include "results.h"

namespace {

using Json = nlohmann::ordered_json;

// The ull suffix makes the product 64-bit: 60,000,000,000 does not fit in 32 bits.
constexpr uint64_t minuteNanos = 60ull * 1000000000u;

// The text starts with "Result check : " as the report prints it; eachProcessorText cuts that
// prefix off by its length, so the two must stay in step.
std::string line(const RunCheck& check) {
    char text[160];
    checkLine(check, text, sizeof text);
    return text;
}

// With the replace handler, bytes that are not valid UTF-8 (in a brand string, say) become U+FFFD;
// the default handler would throw and the whole result would be lost.
std::string dump(const Json& json) { return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n"; }

// The lines of what the runs ran under that a reader must see: refused
// threads, a quota, a disturbed run, as the report writes them.
std::vector<std::string> conditionLines(const RunCheck& conditions) {
    // Works on a copy, so the caller's record keeps the fields that are blanked here to silence
    // their notes.
    RunCheck shown = conditions;
    shown.valid = true;  // the modes print their errors themselves
    shown.unfinishedCount = 0;
    shown.startupPercent = 0;
    shown.engine = LaneEngine::sse41;  // the modes name their engine themselves
    char notes[reportNotesSize];
    writeNotes(shown, notes, sizeof notes);
    std::vector<std::string> lines;
    // The notes are one string with a "\r\r" before each line: "\r\rA\r\rB" gives "A" and "B".
    // `end` stops at the first '\r' of the next pair, which the next round skips; a note without
    // its two leading characters would lose its first two letters, or step past the end of the
    // text.
    for (const char* at = notes; *at != '\0';) {
        at += 2;  // the "\r\r" that leads each line
        const char* end = std::strchr(at, '\r');
        const size_t length = end != nullptr ? static_cast<size_t>(end - at) : std::strlen(at);
        lines.emplace_back(at, length);
        at += length;
    }
    return lines;
}

// What a summary says ended it: Ctrl+C is "an interrupt", as it always was.
std::string endedBy(const char* signal) {
    // A null signal reads as an interrupt too, so the caller need not know which signal came;
    // "SIGTERM" and others are named as they are.
    return signal == nullptr || std::strcmp(signal, "SIGINT") == 0 ? std::string("an interrupt") : std::string(signal);
}

// The processors a whole --each-processor run takes its turns on.
int turnsWanted(const MachineFacts& machine) {
    // Compared while still unsigned, so a count too large for int is capped at maxWorkers before
    // the cast.
    return machine.processorsFound < static_cast<uint32_t>(maxWorkers) ? static_cast<int>(machine.processorsFound)
                                                                        : maxWorkers;
}

std::string seconds(uint64_t nanos) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(nanos) / 1e9);
    return text;
}

}  // namespace

// Text without a line break is kept whole: find gives npos, and npos + 1 wraps to 0. "Title\nA\nB"
// becomes "A\r\rB".
std::string boxOf(const std::string& text) {
    std::string box;
    for (char c : text.substr(text.find('\n') + 1)) box += c == '\n' ? std::string("\r\r") : std::string(1, c);
    return box;
}

// Runs must come in the order they ended, since the ring is trimmed from its oldest end and stops
// at the first run worth keeping. The tests for `runs == 0` mean "this is the first run", so they
// have to stand before the count is raised.
void addStressRun(StressResult* result, StressRecords* records, const StressRun& run) {
    const uint64_t v = static_cast<uint64_t>(run.speedValue);
    // The first run sets both bounds; without that, a lowest that starts at 0 could not be
    // replaced by a real speed.
    if (result->runs == 0 || v < result->lowest) result->lowest = v;
    if (result->runs == 0 || v > result->highest) result->highest = v;
    // A run counts in the minute it ended in; the first run always in the
    // first, the last in the last, however long they are.
    if (run.endNanos <= minuteNanos || result->runs == 0) {
        // Iterations and time are summed apart and divided once in summarizeStress, so a long run
        // weighs more than a short one.
        result->firstIterations += run.iterations;
        result->firstNanos += run.nanos;
    }
    // The list stops growing at maxStressRuns while `runs` counts on, so `kept` may be smaller
    // than `runs`; it is 0 exactly when no whole run has ended.
    if (result->kept < maxStressRuns) records->listed[result->kept++] = run;
    ++result->runs;
    result->last = run;
    // The ring drops what ended more than a minute before this run, and where
    // it is full (runs faster than the program's limits) the oldest.
    while (records->recentCount != 0) {
        const StressRun& oldest = records->recent[records->recentFrom];
        // For a run ending at 130 s, one that ended at 69 s is dropped and one at 70 s stays. The
        // second condition forces one slot free in a full ring, so the write below cannot land on
        // a run still counted.
        if (oldest.endNanos + minuteNanos >= run.endNanos && records->recentCount < lastMinuteRuns) break;
        records->recentFrom = (records->recentFrom + 1) % lastMinuteRuns;
        --records->recentCount;
    }
    // The new run goes just past the newest; the count is raised in the same expression, after its
    // old value has given the slot.
    records->recent[(records->recentFrom + records->recentCount++) % lastMinuteRuns] = run;
}

void addStressConditions(StressResult* result, const RunCheck& check) {
    // conditionRuns is counted apart from `runs` because cut runs come through here too. Its old
    // value being 0 tells foldConditions that this check is the first.
    foldConditions(&result->conditions, check, result->conditionRuns++ == 0);
    if (check.disturbed) ++result->disturbedRuns;
}

// Reads the figures without changing them, so text and JSON may both call it and get the same
// answer.
StressSummary summarizeStress(const StressResult& result, const StressRecords& records) {
    StressSummary summary = {};
    summary.lowest = result.lowest;
    summary.highest = result.highest;
    uint64_t lastIterations = 0, lastNanos = 0;
    for (uint32_t i = 0; i < records.recentCount; ++i) {
        const StressRun& run = records.recent[(records.recentFrom + i) % lastMinuteRuns];
        // The ring was trimmed against the last whole run, but the test may have ended later. With
        // the last run ended at 100 s and the test at 130 s, the ring still holds runs from 40 s
        // on, and those before 70 s are left out here. The newest run counts even if it ended over
        // a minute before the end, so the last minute is not empty once a run has ended.
        if (run.endNanos + minuteNanos >= result.nanos || i + 1 == records.recentCount) {
            lastIterations += run.iterations;
            lastNanos += run.nanos;
        }
    }
    summary.firstMinute = speedOver(result.firstIterations, result.firstNanos);
    summary.lastMinute = speedOver(lastIterations, lastNanos);
    // Speeds are in thousandths: from 100000, a last minute of 94000 is throttled and 96000 is
    // not. In a short test both spans cover much the same runs, so little drop can show.
    summary.throttled = summary.lastMinute < summary.firstMinute * 0.95;
    return summary;
}

// The parameter `seconds` hides the helper of that name, so the elapsed time is formatted in
// place.
std::string stressProgress(uint64_t nanos, uint32_t seconds, uint32_t runs, int64_t speedValue, uint32_t errors) {
    char text[160];
    std::snprintf(text, sizeof text, "stress %.1f s of %u s  runs %u  %s M iterations/s  errors %u",
                  static_cast<double>(nanos) / 1e9, seconds, runs, speedText(static_cast<uint64_t>(speedValue)).c_str(),
                  errors);
    return text;
}

std::string stressText(const MachineFacts& machine, const StressResult& result, const StressRecords& records) {
    const StressSummary summary = summarizeStress(result, records);
    std::string out = std::string(productCaption) + "\n";
    out += "Stress test : " + seconds(result.nanos) + ", " + std::to_string(result.runs) + " whole runs" +
           (result.interrupted ? ", ended by " + endedBy(result.stoppedBy) : std::string()) + "\n";
    // Without a whole run there are no speeds to show, and the lines on speed are left out rather
    // than printed as zeros.
    if (result.kept != 0) {
        out += "Speed [Million Iterations / Second] : first minute " + speedText(summary.firstMinute) +
               ", last minute " + speedText(summary.lastMinute) + "\n";
        out += "Lowest run : " + speedText(summary.lowest) + ", highest run : " + speedText(summary.highest) + "\n";
        if (summary.throttled) {
            char drop[96];
            // 20000 falling to 18000 prints 10.0 %. The cast keeps the division from being an
            // integer one, and `throttled` implies a first minute above 0, so it cannot divide by
            // zero.
            std::snprintf(drop, sizeof drop, "Throttling : the last minute is %.1f %% below the first\n",
                          100.0 * (1.0 - static_cast<double>(summary.lastMinute) / summary.firstMinute));
            out += drop;
        }
    }
    out += readingsText(result.lowestReading, result.highestReading);
    // Counts kinds of failure, not occurrences: a failed result check and a failure the machine
    // reported add one apiece, so the figure is 0, 1 or 2.
    const int errors = !result.fault.valid + (result.machine.failedProcessor >= 0);
    out += "Errors : " + (errors == 0 ? std::string("none") : std::to_string(errors)) + "\n";
    if (!result.fault.valid) out += line(result.fault) + "\n";
    out += machineWatchText(result.machine);
    for (const std::string& note : conditionLines(result.conditions)) out += note + "\n";
    out += "Logical CPU cores detected : " + std::to_string(machine.coreCount) + "\n";
    out += "CPU Brand detected : " + brandText(machine.brand) + "\n";
    out += engineLine(result.conditions.engine);
    return out;
}

std::string stressJson(const MachineFacts& machine, const StressResult& result, const StressRecords& records) {
    const StressSummary summary = summarizeStress(result, records);
    Json out;
    out["caption"] = std::string(productCaption);
    out["mode"] = "stress";
    // Rounded to whole milliseconds before the change to seconds: 61,234,567,890 ns gives 61.235.
    out["seconds"] = std::round(static_cast<double>(result.nanos) / 1e6) / 1000.0;
    out["runs"] = result.runs;
    out["interrupted"] = result.interrupted;
    // The signal's own name stands here, where the text says "an interrupt"; the key is absent
    // from a test that ran its full time.
    if (result.interrupted) out["ended_by"] = result.stoppedBy != nullptr ? result.stoppedBy : "SIGINT";
    const bool machineCheck = result.machine.failedProcessor >= 0;
    // A failure the machine reported makes the result invalid even where the computed rows were
    // right.
    out["valid"] = result.fault.valid && !machineCheck;
    out["errors"] = !result.fault.valid + machineCheck;
    if (!result.fault.valid) {
        addFaultFields(out, result.fault);
        out["check"] = line(result.fault);
    }
    addMachineWatchFields(out, result.machine);
    // What the runs ran under, each where its line is there.
    const RunCheck& conditions = result.conditions;
    // Complete speaks of the worker threads that started, not of the time: an interrupted test can
    // still be complete.
    out["complete"] = conditions.workersRan >= conditions.workersWanted;
    out["workers"] = conditions.workersRan;
    if (conditions.workersRan < conditions.workersWanted) out["workers_wanted"] = conditions.workersWanted;
    if (conditions.cpuQuotaMilli != 0) out["cpu_quota"] = conditions.cpuQuotaMilli / 1000.0;
    out["cpu_share"] = conditions.cpuSharePermille / 1000.0;
    if (result.disturbedRuns != 0) out["disturbed_runs"] = result.disturbedRuns;
    out["notes"] = conditionLines(conditions);
    // As in the text, the speed keys are missing, not 0, when no whole run ended, so a reader must
    // test for them.
    if (result.kept != 0) {
        out["speed_first_minute"] = summary.firstMinute / 1000.0;
        out["speed_last_minute"] = summary.lastMinute / 1000.0;
        out["speed_lowest"] = summary.lowest / 1000.0;
        out["speed_highest"] = summary.highest / 1000.0;
        out["throttling"] = summary.throttled;
    }
    addReadingsFields(out, result.lowestReading, result.highestReading);
    out["run_speeds"] = Json::array();
    for (uint32_t i = 0; i < result.kept; ++i) {
        const StressRun& run = records.listed[i];
        // The inner braces are name and value pairs, which nlohmann turns into an object. The time
        // is rounded to microseconds and given in milliseconds: 1,234,567 ns is 1.235.
        out["run_speeds"].push_back({{"speed", static_cast<uint64_t>(run.speedValue) / 1000.0},
                                     {"elapsed_ms", std::round(run.nanos / 1000.0) / 1000.0}});
    }
    out["threads"] = machine.coreCount;
    out["logical_processors"] = machine.processorsFound;
    out["brand"] = brandText(machine.brand);
    out["engine"] = laneEngineName(result.conditions.engine);
    return dump(out);
}

namespace {

// Of the turns that ran on their processors: a turn without its worker ran
// on no processor of its own, and is compared with none.
uint64_t fastestOf(const ProcessorRun* runs, int count) {
    // Stays 0 where no turn ran, which ratioOf checks before it divides.
    uint64_t fastest = 0;
    for (int i = 0; i < count; ++i)
        if (turnRan(runs[i]) && static_cast<uint64_t>(runs[i].speedValue) > fastest)
            fastest = static_cast<uint64_t>(runs[i].speedValue);
    return fastest;
}

// Rounded to three decimals before it is compared with slowBelow, so the mark agrees with the
// figure shown: 0.8996 becomes 0.9 and is not slow, 0.899 is.
double ratioOf(const ProcessorRun& run, uint64_t fastest) {
    if (fastest == 0 || !turnRan(run)) return 0;
    return std::round(static_cast<double>(run.speedValue) / static_cast<double>(fastest) * 1000) / 1000;
}

// What the turns ran under that the table does not show on each row: the
// lowest quota a turn found (each row says whether its turn ran and was
// disturbed).
RunCheck turnConditions(const ProcessorRun* runs, int count) {
    RunCheck all;
    for (int i = 0; i < count; ++i) foldConditions(&all, runs[i].check, i == 0);
    // A fresh record takes over the quota alone, so that conditionLines has no other condition of
    // the turns to write a note about.
    RunCheck shown;
    shown.cpuQuotaMilli = all.cpuQuotaMilli;
    return shown;
}

}  // namespace

// Judges the `count` turns given and no others, so it is true for a count of 0 and says nothing of
// turns a signal left undone.
bool allTurnsRan(const ProcessorRun* runs, int count) {
    for (int i = 0; i < count; ++i)
        if (!turnRan(runs[i])) return false;
    return true;
}

std::string eachProcessorText(const MachineFacts& machine, const ProcessorRun* runs, int count, uint32_t passes,
                              const char* stoppedBy) {
    // Found before the first row is written, since the ratios of the early rows depend on turns
    // that come later.
    const uint64_t fastest = fastestOf(runs, count);
    std::string out = std::string(productCaption) + "\n";
    out += "Each processor alone, one worker, " + std::to_string(passes) + (passes == 1 ? " pass" : " passes") +
           " of the eight views:\n";
    out += "Processor  Speed [Million Iterations / Second]  Ratio  Clock [MHz]  Temperature [C]  Check\n";
    for (int i = 0; i < count; ++i) {
        const ProcessorRun& run = runs[i];
        const double ratio = ratioOf(run, fastest);
        // The fixed columns take 85 characters at their widths, well inside the buffer; the
        // check's text is added to the string afterwards because its length varies.
        char row[128];
        const std::string clock = readingText(run.sensors.clockKHz, 0), heat = readingText(run.sensors.milliCelsius, 1);
        if (turnRan(run))
            std::snprintf(row, sizeof row, "%9d  %35s  %5.3f  %11s  %15s  ", run.processor,
                          speedText(static_cast<uint64_t>(run.speedValue)).c_str(), ratio, clock.c_str(), heat.c_str());
        else
            std::snprintf(row, sizeof row, "%9d  %35s  %5s  %11s  %15s  ", run.processor, "-", "-", clock.c_str(),
                          heat.c_str());
        out += row;
        // A failed check is shown first, even for a turn that did not run, so a fault is not
        // hidden behind NOT RUN. The substr drops the 15 characters of the prefix, as the column's
        // heading already says it.
        out += !run.check.valid ? line(run.check).substr(sizeof "Result check : " - 1)
               : turnRan(run)   ? std::string("OK")
                                : std::string("NOT RUN: no worker thread started");
        // ratioOf gives 0 for a turn that did not run, which would read as slow without the first
        // test.
        if (turnRan(run) && ratio < slowBelow) out += "  slow";
        if (run.check.disturbed) out += "  disturbed";
        out += "\n";
    }
    for (const std::string& note : conditionLines(turnConditions(runs, count))) out += note + "\n";
    if (stoppedBy != nullptr)
        out += "Ended by " + endedBy(stoppedBy) + " after " + std::to_string(count) + " of " +
               std::to_string(turnsWanted(machine)) + " processors\n";
    out += "CPU Brand detected : " + brandText(machine.brand) + "\n";
    // The first turn's engine stands for the whole table; with no turn at all there is no record
    // to read, hence the fallback.
    out += engineLine(count > 0 ? runs[0].check.engine : LaneEngine::sse41);
    return out;
}

std::string eachProcessorJson(const MachineFacts& machine, const ProcessorRun* runs, int count, uint32_t passes,
                              const char* stoppedBy) {
    const uint64_t fastest = fastestOf(runs, count);
    Json out;
    out["caption"] = std::string(productCaption);
    out["mode"] = "each_processor";
    out["passes"] = passes;
    bool valid = true;
    out["processors"] = Json::array();
    for (int i = 0; i < count; ++i) {
        const ProcessorRun& run = runs[i];
        Json one;
        one["processor"] = run.processor;
        one["speed"] = static_cast<uint64_t>(run.speedValue) / 1000.0;
        one["ratio"] = ratioOf(run, fastest);
        one["slow"] = turnRan(run) && ratioOf(run, fastest) < slowBelow;
        one["elapsed_ms"] = std::round(run.nanos / 1000.0) / 1000.0;
        // A reading that is not shown becomes null with its key kept, so the objects keep the same
        // shape; the kHz are given as MHz, 3,600,000 as 3600.
        one["clock_mhz"] = run.sensors.clockKHz == notShown ? Json() : Json(run.sensors.clockKHz / 1000.0);
        one["temperature"] = run.sensors.milliCelsius == notShown ? Json() : Json(run.sensors.milliCelsius / 1000.0);
        one["ran"] = turnRan(run);
        if (run.check.disturbed) one["disturbed"] = true;
        one["valid"] = run.check.valid;
        if (!run.check.valid) {
            addFaultFields(one, run.check);
            one["check"] = line(run.check);
        }
        // One failed turn makes the whole result invalid, and later good turns cannot set it back.
        valid = valid && run.check.valid;
        out["processors"].push_back(one);
    }
    out["valid"] = valid;
    out["complete"] = allTurnsRan(runs, count);
    out["interrupted"] = stoppedBy != nullptr;
    if (stoppedBy != nullptr) out["ended_by"] = stoppedBy;
    const RunCheck conditions = turnConditions(runs, count);
    if (conditions.cpuQuotaMilli != 0) out["cpu_quota"] = conditions.cpuQuotaMilli / 1000.0;
    out["notes"] = conditionLines(conditions);
    out["logical_processors"] = machine.processorsFound;
    out["brand"] = brandText(machine.brand);
    out["engine"] = laneEngineName(count > 0 ? runs[0].check.engine : LaneEngine::sse41);
    return dump(out);
}
