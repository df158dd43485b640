// The results of the runs: their summary, and the text, JSON and box built
// from the records alone. Only these are built with the heap, after the runs.
#include "results.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

// Turns finished run records into the figures and strings that the program shows. Speeds stay
// whole thousandths until speedText or speedNumber converts them, so sorting and the median work
// on integers. resultText and summaryBox take their figures as strings through summaryFigures,
// while resultJson calls summarizeRuns itself and writes numbers. That function sorts in one
// static buffer, so its calls must not overlap and count must not exceed maxRuns. The result and
// box builders read records[0] for the engine, so they need at least one record.
RunSummary summarizeRuns(const RunRecord* records, uint32_t count) {
    static uint64_t sorted[maxRuns];
    // Sorting a copy leaves the records in run order, which the list of runs in the JSON depends
    // on.
    for (uint32_t i = 0; i < count; ++i) sorted[i] = static_cast<uint64_t>(records[i].speedValue);
    std::sort(sorted, sorted + count);
    RunSummary summary = {};
    // With no runs every figure stays 0; going on would index sorted[count - 1] with a wrapped
    // count.
    if (count == 0) return summary;
    summary.lowest = sorted[0];
    summary.highest = sorted[count - 1];
    // Five runs take sorted[2]. Four take the mean of sorted[1] and sorted[2], added as doubles;
    // in the default rounding mode a half goes to the even number, so 1000 and 1001 give 1000.
    if (count % 2 == 1) summary.median = sorted[count / 2];
    else summary.median = static_cast<uint64_t>(std::nearbyint((double(sorted[count / 2 - 1]) + sorted[count / 2]) / 2));
    // 100.0 comes first so that the division is done in double: 900 to 1100 around a median of
    // 1000 gives 20.0, where integers would give 0.
    if (summary.median != 0) summary.spreadPercent = 100.0 * (summary.highest - summary.lowest) / summary.median;
    return summary;
}

bool allRunsValid(const RunRecord* records, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (!records[i].check.valid) return false;
    return true;
}

std::string engineLine(LaneEngine engine) {
    if (engine == LaneEngine::sse41) return "";
    // The enum value is the index, so laneEngineTitles must keep the order of LaneEngine.
    return std::string("Engine : ") + laneEngineTitles[static_cast<int>(engine)] + "\n";
}

std::string brandText(const char brand[brandSize]) {
    // Scanning back from the full size needs no terminating NUL and keeps blanks inside the name;
    // a brand of padding alone gives an empty string.
    size_t length = brandSize;
    while (length > 0 && (brand[length - 1] == '\0' || brand[length - 1] == ' ')) --length;
    return std::string(brand, length);
}

void addFaultFields(nlohmann::ordered_json& out, const RunCheck& check) {
    // A negative place means not known, and its key is then left out; 0 is a real place and is
    // written.
    if (check.failedView >= 0) out["failed_view"] = check.failedView;
    if (check.failedRow >= 0) out["failed_row"] = check.failedRow;
    if (check.failedProcessor >= 0) out["failed_processor"] = check.failedProcessor;
    out["failed_pass"] = check.failedPass;
    // The two sums are written only for a failure that is not one of unfinished work.
    if (!check.failedUnfinished) {
        out["counted_sum"] = check.countedSum;
        out["expected_sum"] = check.expectedSum;
    }
    if (check.unfinishedCount != 0) {
        nlohmann::ordered_json processors = nlohmann::ordered_json::array();
        // The list stops at unfinishedNamed entries, while unfinished_workers below still gives
        // the full count.
        const uint32_t named = check.unfinishedCount < unfinishedNamed ? check.unfinishedCount : unfinishedNamed;
        for (uint32_t i = 0; i < named; ++i) processors.push_back(check.unfinishedProcessors[i]);
        out["unfinished_view"] = check.unfinishedView;
        out["unfinished_workers"] = check.unfinishedCount;
        out["unfinished_processors"] = processors;
    }
}

std::string speedText(uint64_t v) {
    char text[32];
    // The remainder is padded to three digits: 12045 gives "12.045", where a plain %u would give
    // "12.45".
    std::snprintf(text, sizeof text, "%llu.%03u", static_cast<unsigned long long>(v / 1000), static_cast<unsigned>(v % 1000));
    return text;
}

namespace {

// Keys in the order they are set, the caption first.
using Json = nlohmann::ordered_json;

double speedNumber(uint64_t v) { return static_cast<double>(v) / 1000.0; }

// The summary's figures as both the text and the box show them.
struct SummaryFigures {
    std::string median, lowest, highest, spread;
};

SummaryFigures summaryFigures(const RunRecord* records, uint32_t count) {
    const RunSummary summary = summarizeRuns(records, count);
    char spread[32];
    std::snprintf(spread, sizeof spread, "%.2f", summary.spreadPercent);
    return {speedText(summary.median), speedText(summary.lowest), speedText(summary.highest), spread};
}

// The lines of a text broken at carriage returns, empty ones left out: the
// report's "\r\r" line breaks and the notes each begin a line.
Json linesOf(const char* text) {
    // Made an array at the start, so a text without lines is written as [] and not as null.
    Json lines = Json::array();
    std::string line;
    for (const char* c = text;; ++c) {
        // The NUL ends a line as a carriage return does, so the last line is kept without a break
        // after it: "a\r\rb" gives "a" and "b".
        if (*c == '\r' || *c == '\0') {
            if (!line.empty()) lines.push_back(line);
            line.clear();
            if (*c == '\0') break;
        } else {
            line += *c;
        }
    }
    return lines;
}

Json runObject(const RunRecord& record) {
    const RunCheck& check = record.check;
    Json run;
    run["speed"] = speedNumber(static_cast<uint64_t>(record.speedValue));
    // To the microsecond where the run was timed so (the Linux program).
    run["elapsed_ms"] = std::round(record.elapsedNanos / 1000.0) / 1000.0;
    run["iterations"] = check.iterations;
    run["valid"] = check.valid;
    run["workers"] = check.workersRan;
    // The run-condition notes, each only where its report line is there.
    if (check.workersRan < check.workersWanted) run["workers_wanted"] = check.workersWanted;
    // A quota of 0 leaves the key out; 1500 is written as 1.5.
    if (check.cpuQuotaMilli != 0) run["cpu_quota"] = check.cpuQuotaMilli / 1000.0;
    run["cpu_share"] = check.cpuSharePermille / 1000.0;
    // Rounded to a tenth of a microsecond: 12345 ns gives 12.3.
    if (check.viewGapsMeasured != 0) run["view_gap_us"] = std::round(check.viewGapNanos / 100.0) / 10.0;
    if (check.disturbed) run["disturbed"] = true;
    if (!check.valid) addFaultFields(run, check);
    run["notes"] = linesOf(record.notes);
    run["report"] = linesOf(record.message);
    return run;
}

}  // namespace

std::string resultJson(bool severalRuns, const MachineFacts& machine, const RunRecord* records, uint32_t count) {
    Json result;
    result["caption"] = std::string(productCaption);
    const bool one = !severalRuns && count == 1;
    result["mode"] = one ? "run" : "runs";
    if (one) {
        // The run's keys are merged into the top level, after caption and mode, rather than nested
        // under "runs".
        result.update(runObject(records[0]));
    } else {
        const RunSummary summary = summarizeRuns(records, count);
        result["speed"] = speedNumber(summary.median);
        result["speed_lowest"] = speedNumber(summary.lowest);
        result["speed_highest"] = speedNumber(summary.highest);
        result["spread_percent"] = std::round(summary.spreadPercent * 100) / 100;
        result["valid"] = allRunsValid(records, count);
        result["runs"] = Json::array();
        for (uint32_t i = 0; i < count; ++i) result["runs"].push_back(runObject(records[i]));
    }
    result["threads"] = machine.coreCount;
    result["logical_processors"] = machine.processorsFound;
    result["brand"] = brandText(machine.brand);
    result["engine"] = laneEngineName(records[0].check.engine);
    // A brand that is not UTF-8 still gives valid JSON, its odd bytes replaced.
    return result.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string resultText(bool severalRuns, const MachineFacts& machine, const RunRecord* records, uint32_t count) {
    if (!severalRuns || count == 1) return printedMessage(records[0].message);
    // The caption and each run's line came while the runs went (runLine).
    const SummaryFigures figures = summaryFigures(records, count);
    std::string out;
    out += "\nMedian speed [Million Iterations / Second] : " + figures.median + "\n";
    out += "Lowest : " + figures.lowest + "\n";
    out += "Highest : " + figures.highest + "\n";
    out += "Spread : " + figures.spread + " % of the median\n";
    out += "\nLogical CPU cores detected : " + std::to_string(machine.coreCount) + "\n";
    out += "\nCPU Brand detected : " + brandText(machine.brand) + "\n";
    out += engineLine(records[0].check.engine);
    return out;
}

std::string runLine(const RunRecord& record, uint32_t run, uint32_t runs) {
    std::string line = "Run " + std::to_string(run) + " of " + std::to_string(runs) + " : " +
                       speedText(static_cast<uint64_t>(record.speedValue)) + " M iterations/s in " +
                       std::to_string(record.elapsedMs) + " ms\n";
    // get gives the bare text of the note; dumping the JSON value would add quotes and escapes.
    for (const auto& note : linesOf(record.notes)) line += "  " + note.get<std::string>() + "\n";
    return line;
}

std::string summaryBox(const MachineFacts& machine, const RunRecord* records, uint32_t count) {
    const SummaryFigures figures = summaryFigures(records, count);
    std::string text = "Median of " + std::to_string(count) + " runs [Million Iterations / Second] : " +
                       figures.median + "\r\rLowest " + figures.lowest + ", highest " + figures.highest +
                       ", spread " + figures.spread + " %\r\rLogical CPU cores detected : " +
                       std::to_string(machine.coreCount) + "\r\rCPU Brand detected : " + brandText(machine.brand);
    // engineLine is not used here because its text ends in a line feed, while the box separates
    // its parts with "\r\r".
    if (records[0].check.engine != LaneEngine::sse41)
        text += std::string("\r\rEngine : ") + laneEngineTitles[static_cast<int>(records[0].check.engine)];
    // One invalid run is enough to add this line.
    if (!allRunsValid(records, count)) text += "\r\rResult check : FAILED (see the runs on standard output)";
    return text;
}

std::string printedMessage(const char* text) {
    std::string out = std::string(productCaption) + "\n";
    // Each carriage return is replaced on its own, so "\r\r" becomes a line break and a blank
    // line.
    for (const char* c = text; *c != '\0'; ++c) out += *c == '\r' ? '\n' : *c;
    return out + "\n";
}

std::string refusalJson() {
    return Json{{"caption", std::string(productCaption)}, {"refusal", std::string(refusalText)}}.dump(2) + "\n";
}

std::string buildText(const char* platform) {
#if defined(__clang__)
    // Clang defines __GNUC__ as well, so it has to be tested first or it would be reported as GCC.
    const char* compiler = "Clang " __clang_version__;
#elif defined(__GNUC__)
    const char* compiler = "GCC " __VERSION__;
#else
    const char* compiler = "an unknown compiler";
#endif
    return std::string(compiler) + " for " + platform;
}

std::string versionText(const char* platform) {
    return std::string(productCaption) + "\nbuilt with " + buildText(platform) + "\n";
}
