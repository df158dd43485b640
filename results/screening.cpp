// --stress and --each-processor: the runs, their records, and their text and
// JSON. The runs are the main sequence's; the results are built with the heap
// only after the last run, as the command line's are.
#include "screening.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "main_sequence.h"
#include "metrics.h"
#include "output.h"
#include "platform.h"
#include "probe.h"
#include "progress.h"
#include "report.h"
#include "results.h"
#include "run_plan.h"
#include "schedule.h"
#include "screen_log.h"

namespace {

using Json = nlohmann::ordered_json;

constexpr uint64_t minuteNanos = 60ull * 1000000000u;

StressRecords stressRecords;
ProcessorReports stressReports[maxWorkers];  // the tested processors' machine checks, for --metrics
ProcessorRun processorRuns[maxWorkers];
ProcessorReports processorReports[maxWorkers];  // their readings, for --metrics

// Speed in thousandths over a set of runs: the iterations their speeds count
// over their time, as speedFromNanos takes a run's, so that one run's is its own.
uint64_t speedOver(uint64_t iterations, uint64_t nanos) {
    if (nanos == 0) return 0;
    return static_cast<uint64_t>(std::nearbyint(static_cast<double>(iterations) * 1e6 / static_cast<double>(nanos)));
}

std::string line(const RunCheck& check) {
    char text[160];
    checkLine(check, text, sizeof text);
    return text;
}

std::string dump(const Json& json) { return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n"; }

// The lines of what the runs ran under that a reader must see: refused
// threads, a quota, a disturbed run, as the report writes them.
std::vector<std::string> conditionLines(const RunCheck& conditions) {
    RunCheck shown = conditions;
    shown.valid = true;  // the modes print their errors themselves
    shown.unfinishedCount = 0;
    shown.startupPercent = 0;
    char notes[reportNotesSize];
    writeNotes(shown, notes, sizeof notes);
    std::vector<std::string> lines;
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
    return signal == nullptr || std::strcmp(signal, "SIGINT") == 0 ? std::string("an interrupt") : std::string(signal);
}

// The processors a whole --each-processor run takes its turns on.
int turnsWanted() { return processorsFound < static_cast<uint32_t>(maxWorkers) ? static_cast<int>(processorsFound) : maxWorkers; }

std::string seconds(uint64_t nanos) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(nanos) / 1e9);
    return text;
}

}  // namespace

std::string boxOf(const std::string& text) {
    std::string box;
    for (char c : text.substr(text.find('\n') + 1)) box += c == '\n' ? std::string("\r\r") : std::string(1, c);
    return box;
}

void addStressRun(StressResult* result, StressRecords* records, const StressRun& run) {
    const uint64_t v = static_cast<uint64_t>(run.speedValue);
    if (result->runs == 0 || v < result->lowest) result->lowest = v;
    if (result->runs == 0 || v > result->highest) result->highest = v;
    // A run counts in the minute it ended in; the first run always in the
    // first, the last in the last, however long they are.
    if (run.endNanos <= minuteNanos || result->runs == 0) {
        result->firstIterations += run.iterations;
        result->firstNanos += run.nanos;
    }
    if (result->kept < maxStressRuns) records->listed[result->kept++] = run;
    ++result->runs;
    result->last = run;
    // The ring drops what ended more than a minute before this run, and where
    // it is full (runs faster than the program's limits) the oldest.
    while (records->recentCount != 0) {
        const StressRun& oldest = records->recent[records->recentFrom];
        if (oldest.endNanos + minuteNanos >= run.endNanos && records->recentCount < lastMinuteRuns) break;
        records->recentFrom = (records->recentFrom + 1) % lastMinuteRuns;
        --records->recentCount;
    }
    records->recent[(records->recentFrom + records->recentCount++) % lastMinuteRuns] = run;
}

void addStressConditions(StressResult* result, const RunCheck& check) {
    RunCheck& c = result->conditions;
    const bool first = result->conditionRuns++ == 0;
    c.workersWanted = check.workersWanted;
    if (first || check.workersRan < c.workersRan) c.workersRan = check.workersRan;
    if (check.cpuQuotaMilli != 0 && (c.cpuQuotaMilli == 0 || check.cpuQuotaMilli < c.cpuQuotaMilli))
        c.cpuQuotaMilli = check.cpuQuotaMilli;
    if (check.cpuSharePermille < c.cpuSharePermille) c.cpuSharePermille = check.cpuSharePermille;
    c.disturbed = c.disturbed || check.disturbed;
    if (check.disturbed) ++result->disturbedRuns;
}

StressSummary summarizeStress(const StressResult& result, const StressRecords& records) {
    StressSummary summary = {};
    summary.lowest = result.lowest;
    summary.highest = result.highest;
    uint64_t lastIterations = 0, lastNanos = 0;
    for (uint32_t i = 0; i < records.recentCount; ++i) {
        const StressRun& run = records.recent[(records.recentFrom + i) % lastMinuteRuns];
        if (run.endNanos + minuteNanos >= result.nanos || i + 1 == records.recentCount) {
            lastIterations += run.iterations;
            lastNanos += run.nanos;
        }
    }
    summary.firstMinute = speedOver(result.firstIterations, result.firstNanos);
    summary.lastMinute = speedOver(lastIterations, lastNanos);
    summary.throttled = summary.lastMinute < summary.firstMinute * 0.95;
    return summary;
}

std::string stressProgress(uint64_t nanos, uint32_t seconds, uint32_t runs, int64_t speedValue, uint32_t errors) {
    char text[160];
    std::snprintf(text, sizeof text, "stress %.1f s of %u s  runs %u  %s M iterations/s  errors %u",
                  static_cast<double>(nanos) / 1e9, seconds, runs, speedText(static_cast<uint64_t>(speedValue)).c_str(),
                  errors);
    return text;
}

std::string stressText(const StressResult& result, const StressRecords& records) {
    const StressSummary summary = summarizeStress(result, records);
    std::string out = std::string(productCaption) + "\n";
    out += "Stress test : " + seconds(result.nanos) + ", " + std::to_string(result.runs) + " whole runs" +
           (result.interrupted ? ", ended by " + endedBy(result.stoppedBy) : std::string()) + "\n";
    if (result.kept != 0) {
        out += "Speed [Million Iterations / Second] : first minute " + speedText(summary.firstMinute) +
               ", last minute " + speedText(summary.lastMinute) + "\n";
        out += "Lowest run : " + speedText(summary.lowest) + ", highest run : " + speedText(summary.highest) + "\n";
        if (summary.throttled) {
            char drop[96];
            std::snprintf(drop, sizeof drop, "Throttling : the last minute is %.1f %% below the first\n",
                          100.0 * (1.0 - static_cast<double>(summary.lastMinute) / summary.firstMinute));
            out += drop;
        }
    }
    out += readingsText(result.lowestReading, result.highestReading);
    const int errors = !result.fault.valid + (result.machine.failedProcessor >= 0);
    out += "Errors : " + (errors == 0 ? std::string("none") : std::to_string(errors)) + "\n";
    if (!result.fault.valid) out += line(result.fault) + "\n";
    out += machineWatchText(result.machine);
    for (const std::string& note : conditionLines(result.conditions)) out += note + "\n";
    out += "Logical CPU cores detected : " + std::to_string(runState.coreCount) + "\n";
    out += "CPU Brand detected : " + brandText(brandString) + "\n";
    return out;
}

std::string stressJson(const StressResult& result, const StressRecords& records) {
    const StressSummary summary = summarizeStress(result, records);
    Json out;
    out["caption"] = std::string(productCaption);
    out["mode"] = "stress";
    out["seconds"] = std::round(static_cast<double>(result.nanos) / 1e6) / 1000.0;
    out["runs"] = result.runs;
    out["interrupted"] = result.interrupted;
    if (result.interrupted) out["ended_by"] = result.stoppedBy != nullptr ? result.stoppedBy : "SIGINT";
    const bool machineCheck = result.machine.failedProcessor >= 0;
    out["valid"] = result.fault.valid && !machineCheck;
    out["errors"] = !result.fault.valid + machineCheck;
    if (!result.fault.valid) {
        addFaultFields(out, result.fault);
        out["check"] = line(result.fault);
    }
    addMachineWatchFields(out, result.machine);
    // What the runs ran under, each where its line is there.
    const RunCheck& conditions = result.conditions;
    out["complete"] = conditions.workersRan >= conditions.workersWanted;
    out["workers"] = conditions.workersRan;
    if (conditions.workersRan < conditions.workersWanted) out["workers_wanted"] = conditions.workersWanted;
    if (conditions.cpuQuotaMilli != 0) out["cpu_quota"] = conditions.cpuQuotaMilli / 1000.0;
    out["cpu_share"] = conditions.cpuSharePermille / 1000.0;
    if (result.disturbedRuns != 0) out["disturbed_runs"] = result.disturbedRuns;
    out["notes"] = conditionLines(conditions);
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
        out["run_speeds"].push_back({{"speed", static_cast<uint64_t>(run.speedValue) / 1000.0},
                                     {"elapsed_ms", std::round(run.nanos / 1000.0) / 1000.0}});
    }
    out["threads"] = runState.coreCount;
    out["logical_processors"] = processorsFound;
    out["brand"] = brandText(brandString);
    return dump(out);
}

namespace {

// Of the turns that ran on their processors: a turn without its worker ran
// on no processor of its own, and is compared with none.
uint64_t fastestOf(const ProcessorRun* runs, int count) {
    uint64_t fastest = 0;
    for (int i = 0; i < count; ++i)
        if (turnRan(runs[i]) && static_cast<uint64_t>(runs[i].speedValue) > fastest)
            fastest = static_cast<uint64_t>(runs[i].speedValue);
    return fastest;
}

double ratioOf(const ProcessorRun& run, uint64_t fastest) {
    if (fastest == 0 || !turnRan(run)) return 0;
    return std::round(static_cast<double>(run.speedValue) / static_cast<double>(fastest) * 1000) / 1000;
}

// The conditions of every turn folded: the lowest quota a turn found.
RunCheck turnConditions(const ProcessorRun* runs, int count) {
    RunCheck conditions;
    for (int i = 0; i < count; ++i) {
        const uint32_t quota = runs[i].check.cpuQuotaMilli;
        if (quota != 0 && (conditions.cpuQuotaMilli == 0 || quota < conditions.cpuQuotaMilli)) conditions.cpuQuotaMilli = quota;
    }
    return conditions;
}

bool allTurnsRan(const ProcessorRun* runs, int count) {
    for (int i = 0; i < count; ++i)
        if (!turnRan(runs[i])) return false;
    return true;
}

}  // namespace

std::string eachProcessorText(const ProcessorRun* runs, int count, uint32_t passes, const char* stoppedBy) {
    const uint64_t fastest = fastestOf(runs, count);
    std::string out = std::string(productCaption) + "\n";
    out += "Each processor alone, one worker, " + std::to_string(passes) + (passes == 1 ? " pass" : " passes") +
           " of the eight views:\n";
    out += "Processor  Speed [Million Iterations / Second]  Ratio  Clock [MHz]  Temperature [C]  Check\n";
    for (int i = 0; i < count; ++i) {
        const ProcessorRun& run = runs[i];
        const double ratio = ratioOf(run, fastest);
        char row[128];
        const std::string clock = readingText(run.sensors.clockKHz, 0), heat = readingText(run.sensors.milliCelsius, 1);
        if (turnRan(run))
            std::snprintf(row, sizeof row, "%9d  %35s  %5.3f  %11s  %15s  ", run.processor,
                          speedText(static_cast<uint64_t>(run.speedValue)).c_str(), ratio, clock.c_str(), heat.c_str());
        else
            std::snprintf(row, sizeof row, "%9d  %35s  %5s  %11s  %15s  ", run.processor, "-", "-", clock.c_str(),
                          heat.c_str());
        out += row;
        out += !run.check.valid ? line(run.check).substr(sizeof "Result check : " - 1)
               : turnRan(run)   ? std::string("OK")
                                : std::string("NOT RUN: no worker thread started");
        if (turnRan(run) && ratio < slowBelow) out += "  slow";
        if (run.check.disturbed) out += "  disturbed";
        out += "\n";
    }
    for (const std::string& note : conditionLines(turnConditions(runs, count))) out += note + "\n";
    if (stoppedBy != nullptr)
        out += "Ended by " + endedBy(stoppedBy) + " after " + std::to_string(count) + " of " +
               std::to_string(turnsWanted()) + " processors\n";
    out += "CPU Brand detected : " + brandText(brandString) + "\n";
    return out;
}

std::string eachProcessorJson(const ProcessorRun* runs, int count, uint32_t passes, const char* stoppedBy) {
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
        one["clock_mhz"] = run.sensors.clockKHz == notShown ? Json() : Json(run.sensors.clockKHz / 1000.0);
        one["temperature"] = run.sensors.milliCelsius == notShown ? Json() : Json(run.sensors.milliCelsius / 1000.0);
        one["ran"] = turnRan(run);
        if (run.check.disturbed) one["disturbed"] = true;
        one["valid"] = run.check.valid;
        if (!run.check.valid) {
            addFaultFields(one, run.check);
            one["check"] = line(run.check);
        }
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
    out["logical_processors"] = processorsFound;
    out["brand"] = brandText(brandString);
    return dump(out);
}

void runStress(const CommandLine& options) {
    // Ctrl+C, SIGTERM or SIGHUP ends it after the current view with the
    // summary; a second one at once. SIGTERM and SIGHUP then end the process
    // by that signal after the summary (processExit), Ctrl+C with its exit code.
    interruptAsksStop();
    const bool terminal = errorIsTerminal();
    progress.shown = false;
    StressResult result;
    const uint64_t start = clockNanos();
    const uint64_t length = static_cast<uint64_t>(options.stressSeconds) * 1000000000u;
    // Whole rows, so that a row that miscomputes has one worker to name; one
    // level for every run, so that the first minute is like the last. The
    // time is up between two views: the run then going is not a whole one.
    RunPlan plan = benchmarkPlan();
    plan.wholeRows = true;
    plan.checkEveryRow = true;
    plan.stopAtFault = true;
    plan.oneLevel = true;
    plan.poolRunsAll = true;
    plan.stopAtNanos = start + length;
    // The tested processors' machine checks: a rise of MCE or DFR ends it.
    const int tested = plan.workers != 0 ? static_cast<int>(plan.workers) : 1;
    machineWatchStart(tested);
    logModeStart("stress", options.stressSeconds, tested);
    uint64_t sensorsAt = 0;  // the next reading of the clocks and temperatures, from the start
    for (;;) {
        runOnce(plan);
        const bool machineCheck = machineWatchAfterRun(tested, &result.machine);
        const uint64_t now = clockNanos() - start;
        if (!runCheck.valid) result.fault = runCheck;
        addStressConditions(&result, runCheck);
        const StressRun run = {speedValue, elapsedNanos, now, 8ull * runState.runTotal};
        if (!runCut) addStressRun(&result, &stressRecords, run);
        // Each whole run on the disk before the next, and the run that failed.
        if (!runCut || !runCheck.valid || machineCheck)
            logStressRun(result.runs + (runCut ? 1 : 0), run, !runCut, runCheck,
                         result.machine.lastRise, machineCheck ? result.machine.failedProcessor : -1);
        if (terminal)
            progressLine(stressProgress(now, options.stressSeconds, result.runs, speedValue, result.fault.valid ? 0 : 1).c_str());
        result.nanos = now;
        result.interrupted = stopAsked();
        result.stoppedBy = stopSignalName();
        const bool last = !runCheck.valid || machineCheck || result.interrupted || now >= length;
        if (now >= sensorsAt || last) {
            readProcessorsSensors(tested, &result.lowestReading, &result.highestReading);
            sensorsAt = now + sensorsEveryNanos;
        }
        if (options.metrics != nullptr) {
            machineWatchReports(tested, stressReports);
            writeMetrics(options.metrics, stressMetrics(result, last, stressReports, tested));
        }
        if (last) break;
    }
    if (terminal) progressLine("");
    displayClose();
    if (options.json) {
        writeOut(stressJson(result, stressRecords));
    } else {
        const std::string text = stressText(result, stressRecords);
        writeOut(text);
        if (!options.headless) messageBoxOnly(boxOf(text).c_str(), productCaption);
    }
    const RunCheck& ran = result.conditions;
    processExit(!result.fault.valid || result.machine.failedProcessor >= 0 ? invalidRunExitCode
                : ran.workersRan < ran.workersWanted ? incompleteScreenExitCode
                                                   : 0);
}

void runEachProcessor(const CommandLine& options) {
    // Ctrl+C, SIGTERM or SIGHUP ends it after the current view with the table
    // of the turns done; a second one at once.
    interruptAsksStop();
    progress.shown = false;
    // One level for every turn, so that the processors are compared alike:
    // real time's budget would cover only the first turns.
    RunPlan plan = benchmarkPlan();
    plan.passes = options.passes;
    plan.checkEveryRow = true;
    plan.oneLevel = true;
    plan.poolRunsAll = true;
    plan.workers = 1;
    const int count = static_cast<int>(processorsFound);
    logModeStart("each_processor", options.passes, count < maxWorkers ? count : maxWorkers);
    bool valid = true;
    int turns = 0;  // fewer than the processors where one's worker never ended
    for (int k = 0; k < count && k < maxWorkers && !workersHung() && !stopAsked(); ++k) {
        // One worker, pinned to the k-th processor of the process.
        plan.firstOrdinal = k;
        if (errorIsTerminal()) {
            char text[64];
            std::snprintf(text, sizeof text, "processor %d of %d", k + 1, count);
            progressLine(text);
        }
        runOnce(plan);
        // A turn a stop cut short is no whole turn, unless it found a fault.
        if (runCut && stopAsked() && runCheck.valid) break;
        // A turn without its worker has no speed of that processor's.
        processorRuns[k] = {processorNumber(k), speedValue, elapsedNanos, runCheck};
        if (!turnRan(processorRuns[k])) processorRuns[k].speedValue = 0;
        processorSensorsRead(processorNumber(k), &processorRuns[k].sensors);
        processorReports[k] = {processorNumber(k), {notShown, notShown, notShown, notShown}, processorRuns[k].sensors};
        logProcessorTurn(k, processorRuns[k]);
        valid = valid && runCheck.valid;
        turns = k + 1;
        const bool last = turns == count || turns == maxWorkers || workersHung() || stopAsked();
        if (options.metrics != nullptr)
            writeMetrics(options.metrics, eachProcessorMetrics(processorRuns, turns, last, processorReports));
    }
    if (errorIsTerminal()) progressLine("");
    displayClose();
    const int shown = turns;
    const char* stoppedBy = stopAsked() ? stopSignalName() : nullptr;
    if (options.json) {
        writeOut(eachProcessorJson(processorRuns, shown, options.passes, stoppedBy));
    } else {
        const std::string text = eachProcessorText(processorRuns, shown, options.passes, stoppedBy);
        writeOut(text);
        if (!options.headless) messageBoxOnly(boxOf(text).c_str(), productCaption);
    }
    processExit(!valid ? invalidRunExitCode : !allTurnsRan(processorRuns, turns) ? incompleteScreenExitCode : 0);
}
