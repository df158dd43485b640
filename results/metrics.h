// --metrics FILE: the result in Prometheus's text exposition format, for
// node_exporter's textfile collector, after every run, every processor's
// turn and at the end. The text is a pure function of the records.
#pragma once

#include <cstdint>
#include <string>

#include "records.h"
#include "result_check.h"

// What the metrics say of a result so far, in the units the program keeps;
// the text turns them into base units. The modes fill it from their records.
struct MetricsResult {
    // The JSON's mode: "run", "runs", "stress", "each_processor" or
    // "each_processor_stress"; every sample is labelled with it.
    const char* mode = "run";
    bool finished = false;           // the mode's last result, not one on the way
    double speed = 0;                // thousandths of a million iterations per second (speedValue's unit)
    uint32_t runs = 0;               // whole runs (under --each-processor each processor's turn one) in the result
    uint32_t turns = 0;              // the processors' turns of --each-processor and the long screen; 0 elsewhere
    uint32_t miscomputations = 0;    // of them, those whose sums differed
    uint64_t nanos = 0;              // their time
    RunCheck conditions;             // the fewest workers, a quota, the lowest share, disturbed: over the runs
    RunCheck firstFault;             // the first that miscomputed; valid where none did
    const ProcessorRun* processors = nullptr;  // --each-processor's turns so far
    int processorCount = 0;
    uint32_t processorsFound = 0;    // the processors the process may use
    const char* brand = "";          // brandSize bytes as CPUID gives them
    int64_t resultTime = 0;          // when the result was taken, seconds since 1970
    // The processors' own reports under --stress and the long screen (the
    // long screen's in the order of `processors`); none elsewhere.
    const ProcessorReports* reports = nullptr;
    int reportCount = 0;
    // The long screen's figures: the processors whose turn the machine stopped in.
    const ScreenFigures* screen = nullptr;
};

// `several`: --runs was given, the JSON's "runs" form, else "run".
MetricsResult runsMetrics(const MachineFacts& machine, const RunRecord* records, uint32_t count, bool finished, bool several = false);
// The conditions the worst over every run, as the summary has them.
MetricsResult stressMetrics(const MachineFacts& machine, const StressResult& result, bool finished, const ProcessorReports* reports = nullptr,
                            int reportCount = 0);
MetricsResult eachProcessorMetrics(const MachineFacts& machine, const ProcessorRun* runs, int count, bool finished,
                                   const ProcessorReports* reports = nullptr);
// The long screen from the figures of every turn: the whole runs, turns and
// time of them all, `conditions` folded over every run; `processors` each
// one's figures over all its turns (speed, time, first failed check), in the
// order of `reports`.
MetricsResult screenMetrics(const MachineFacts& machine, const ScreenFigures& figures, const RunCheck& conditions, const ProcessorRun* processors,
                            const ProcessorReports* reports, int count, bool finished);

// The exposition text: HELP and TYPE lines, one prefix `zrtbench_`, base
// units, no timestamps on the samples (the collector refuses them).
std::string metricsText(const MetricsResult& result);
