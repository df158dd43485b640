// The results of the Linux program's runs: each run's record, and from the
// records the text, the JSON and the box. Pure functions of their inputs.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "probe.h"
#include "records.h"
#include "report.h"
#include "result_check.h"

// Speeds in thousandths of a million iterations per second (speedValue's unit).
struct RunSummary {
    uint64_t median;   // of an even count, the mean of the two middle runs, rounded
    uint64_t lowest;
    uint64_t highest;
    double spreadPercent;  // (highest - lowest) / median, in percent; 0 for a median of 0
};

RunSummary summarizeRuns(const RunRecord* records, uint32_t count);
bool allRunsValid(const RunRecord* records, uint32_t count);

// An invalid check's fields, each where it is known: failed_view, failed_row,
// failed_processor, failed_pass, counted_sum, expected_sum.
void addFaultFields(nlohmann::ordered_json& out, const RunCheck& check);
// The speed as the report shows it: thousandths with three decimals.
std::string speedText(uint64_t v);
// The line after the brand line that names a wide engine ("Engine : AVX2 (4
// doubles a register)" and its line break); empty for the six-lane engine.
std::string engineLine(LaneEngine engine);
// The brand without the NULs and blanks that pad it to 48 bytes.
std::string brandText(const char brand[brandSize]);

// The result of `count` runs as the program prints it: text (caption and
// report, or the summary after the runs' lines) or one JSON object.
// `severalRuns` where the runs were asked for (--runs): the result then has
// the form of several runs, even of one.
std::string resultText(bool severalRuns, const MachineFacts& machine, const RunRecord* records, uint32_t count);
std::string resultJson(bool severalRuns, const MachineFacts& machine, const RunRecord* records, uint32_t count);
// One run's line of the text of several runs, its notes indented below it.
std::string runLine(const RunRecord& record, uint32_t run, uint32_t runs);
// The box at the end of several runs: the summary in the report's form.
std::string summaryBox(const MachineFacts& machine, const RunRecord* records, uint32_t count);

// A text (the report, the refusal) as the box prints it on standard output:
// the caption, then the text with every carriage return a line break.
std::string printedMessage(const char* text);
// The refusal on a processor without SSE4.1 as JSON.
std::string refusalJson();
// The lines of --version: the caption and what the program was built with and for.
std::string versionText(const char* platform);
// What it was built with and for: the compiler, " for ", the platform.
std::string buildText(const char* platform);
