// The results of the Linux program's screening modes: --stress, whole runs
// one after the other for a given time with every row checked, and
// --each-processor, the benchmark on each processor in turn with one
// worker. Their figures, text and JSON are pure functions of their records.
#pragma once

#include <cstdint>
#include <string>

#include "records.h"
#include "result_check.h"

// A whole run that ended, into the figures and the records.
void addStressRun(StressResult* result, StressRecords* records, const StressRun& run);
// What a run ran under, whole or cut, into the result's conditions.
void addStressConditions(StressResult* result, const RunCheck& check);

struct StressSummary {
    uint64_t firstMinute;   // speeds in thousandths, over the runs that ended in the first 60 s,
    uint64_t lastMinute;    // and over those that ended in the last 60 s, as each run's own speed counts
    uint64_t lowest;
    uint64_t highest;
    bool throttled;         // the last minute more than 5 % below the first
};

StressSummary summarizeStress(const StressResult& result, const StressRecords& records);
// The summary of the stress test on `machine`, as text or one JSON object.
std::string stressText(const MachineFacts& machine, const StressResult& result, const StressRecords& records);
std::string stressJson(const MachineFacts& machine, const StressResult& result, const StressRecords& records);
// The line on the terminal while it goes.
std::string stressProgress(uint64_t nanos, uint32_t seconds, uint32_t runs, int64_t speedValue, uint32_t errors);

// Processors slower than this share of the fastest are marked.
constexpr double slowBelow = 0.9;

// The turns of `count` processors of `machine`; where a signal (`stoppedBy`)
// ended the mode after them, of all those it would have run.
std::string eachProcessorText(const MachineFacts& machine, const ProcessorRun* runs, int count, uint32_t passes,
                              const char* stoppedBy = nullptr);
std::string eachProcessorJson(const MachineFacts& machine, const ProcessorRun* runs, int count, uint32_t passes,
                              const char* stoppedBy = nullptr);
// Whether every turn ran on its processor.
bool allTurnsRan(const ProcessorRun* runs, int count);

// The printed text as a box shows it: without the caption (its title), each
// line break the report's "\r\r".
std::string boxOf(const std::string& text);
