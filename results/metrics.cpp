// --metrics FILE: the modes' records as the exposition text of Prometheus's
// textfile collector.
#include "metrics.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform.h"
#include "screening_services.h"
#include "probe.h"
#include "results.h"
#include "screening.h"

namespace {

// Turns the outcome of a mode into a MetricsResult and writes that as labelled Prometheus samples.
// One builder per mode fills the result, folding run checks into shared conditions, a fault count
// and the first fault; metricsText then renders it through family and sample. The result keeps the
// caller's pointers to processors, reports and screen figures, so those must stay alive until the
// text is written. Sections whose data a mode did not set write nothing, which lets one renderer
// serve every mode.
void countFault(MetricsResult* result, const RunCheck& check) {
    if (check.valid) return;
    // The count is tested before it rises, so only the first failed check is kept and later ones
    // just add to the number.
    if (result->miscomputations++ == 0) result->firstFault = check;
}

// A result of a mode, with the machine's processors and brand.
MetricsResult modeResult(const MachineFacts& machine, const char* mode, bool finished) {
    MetricsResult result;
    result.mode = mode;
    result.finished = finished;
    result.processorsFound = machine.processorsFound;
    result.brand = machine.brand;
    return result;
}

// One run's or turn's check in the result's conditions and faults.
void foldCheck(MetricsResult* result, const RunCheck& check, bool first) {
    // Conditions are folded from passed and failed checks alike; only the fault count skips the
    // passed ones. The caller sets first for the first check alone.
    foldConditions(&result->conditions, check, first);
    countFault(result, check);
}

// A number as the format reads it: integers without a point.
std::string number(double value) {
    char text[40];
    // Fifteen significant digits keep whole numbers below 1e15 free of an exponent, so 3600000000
    // is written out in full, as are timestamps in seconds.
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

// A label's value: backslash, double quote and line feed escaped.
std::string labelValue(const std::string& value) {
    std::string out;
    for (char c : value) {
        // The escaping backslash goes in ahead of the character itself, which is appended below. A
        // line feed is replaced instead, because a raw one would end the sample's line.
        if (c == '\\' || c == '"') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out;
}

// The text being written, and the mode every sample is labelled with: two
// modes' files in one textfile folder then hold different series, which
// node_exporter keeps apart instead of dropping the second file's.
struct Exposition {
    std::string text;
    std::string mode;
};

// The HELP and TYPE lines of a metric, once before its samples.
void family(Exposition& out, const char* name, const char* type, const char* help) {
    out.text += std::string("# HELP zrtbench_") + name + " " + help + "\n";
    out.text += std::string("# TYPE zrtbench_") + name + " " + type + "\n";
}

// Writes one line such as zrtbench_cpu_ratio{mode="each_processor",cpu="3"} 0.95. The labels come
// as finished pairs joined by commas, without a leading comma, and are not escaped here: free text
// has to pass through labelValue first. The metric's family must already have been written.
void sample(Exposition& out, const char* name, const std::string& labels, double value) {
    out.text += std::string("zrtbench_") + name + "{mode=\"" + out.mode + "\"" + (labels.empty() ? "" : "," + labels) +
                "} " + number(value) + "\n";
}

// For a metric with a single sample that carries the mode label alone. A second call with the same
// name would repeat the HELP and TYPE lines, which the format allows only once per metric.
void gauge(Exposition& out, const char* name, const char* help, double value) {
    family(out, name, "gauge", help);
    sample(out, name, "", value);
}

void counter(Exposition& out, const char* name, const char* help, double value) {
    family(out, name, "counter", help);
    sample(out, name, "", value);
}

std::string faultLabels(int processor, const RunCheck& check) {
    return "cpu=\"" + std::to_string(processor) + "\",view=\"" + std::to_string(check.failedView) + "\",row=\"" +
           std::to_string(check.failedRow) + "\",pass=\"" + std::to_string(check.failedPass) + "\"";
}

std::string cpuLabel(const ProcessorRun& run) { return "cpu=\"" + std::to_string(run.processor) + "\""; }

// The engine label of the speed series: which engine rendered it.
std::string engineLabel(const MetricsResult& result) {
    // Reads the folded conditions, so a builder has to fill those before the text is written. The
    // per-processor speeds carry this same engine, not one of their own.
    return std::string("engine=\"") + laneEngineName(result.conditions.engine) + "\"";
}

// The speed's unit, thousandths of a million iterations per second, in iterations per second.
double perSecond(double speed) { return speed * 1000.0; }

}  // namespace

// The speed is the median that summarizeRuns finds, while the elapsed time is the sum over the
// runs. The mode label tells a single run from a series, which keeps their samples in different
// series.
MetricsResult runsMetrics(const MachineFacts& machine, const RunRecord* records, uint32_t count, bool finished, bool several) {
    MetricsResult result = modeResult(machine, several ? "runs" : "run", finished);
    result.runs = count;
    result.speed = summarizeRuns(records, count).median;
    for (uint32_t i = 0; i < count; ++i) {
        result.nanos += records[i].elapsedNanos;
        foldCheck(&result, records[i].check, i == 0);
    }
    return result;
}

MetricsResult stressMetrics(const MachineFacts& machine, const StressResult& stress, bool finished, const ProcessorReports* reports,
                            int reportCount) {
    MetricsResult result = modeResult(machine, "stress", finished);
    result.reports = reports;
    // Without reports the count is forced to 0, so loops over the reports need no null test of
    // their own.
    result.reportCount = reports != nullptr ? reportCount : 0;
    result.runs = stress.runs;
    result.nanos = stress.nanos;
    // The speed now: the last whole run's.
    if (stress.runs != 0) result.speed = static_cast<double>(stress.last.speedValue);
    // The stress result brings conditions already folded and a single fault, so these are copied,
    // and the miscomputation count can only be 0 or 1 here however many runs were made.
    result.conditions = stress.conditions;
    countFault(&result, stress.fault);
    return result;
}

// Entry i of reports must belong to the same processor as entry i of runs, because cpu_valid later
// reads the two side by side. Neither array is copied.
MetricsResult eachProcessorMetrics(const MachineFacts& machine, const ProcessorRun* runs, int count, bool finished,
                                   const ProcessorReports* reports) {
    MetricsResult result = modeResult(machine, "each_processor", finished);
    result.reports = reports;
    result.reportCount = reports != nullptr ? count : 0;
    result.runs = static_cast<uint32_t>(count);
    result.turns = static_cast<uint32_t>(count);
    result.processors = runs;
    result.processorCount = count;
    // The speed of one processor: the fastest's.
    for (int i = 0; i < count; ++i) {
        // Keeps the highest speed met so far, while the times of the turns are added up.
        if (static_cast<double>(runs[i].speedValue) > result.speed) result.speed = static_cast<double>(runs[i].speedValue);
        result.nanos += runs[i].nanos;
        foldCheck(&result, runs[i].check, i == 0);
    }
    return result;
}

// Starts from the per-processor result and then replaces the mode, runs, turns, time and
// conditions with the long screen's own. The speed, the fault count, the first fault and the
// per-processor tables stay as the first call made them, so the replacements have to come after
// it.
MetricsResult screenMetrics(const MachineFacts& machine, const ScreenFigures& figures, const RunCheck& conditions, const ProcessorRun* processors,
                            const ProcessorReports* reports, int count, bool finished) {
    MetricsResult result = eachProcessorMetrics(machine, processors, count, finished, reports);
    result.mode = "each_processor_stress";
    result.runs = figures.runs;
    result.turns = figures.turns;
    result.nanos = figures.nanos;
    result.conditions = conditions;
    // A non-null screen is what switches on the stop samples and lets stops count against the
    // valid gauges.
    result.screen = &figures;
    return result;
}

namespace {

// Calls visit(processor, check) for each failed check: each processor's
// under --each-processor, else the first run's that failed.
template <typename Visit>
void eachFailed(const MetricsResult& result, Visit visit) {
    // With a processor table, visit may be called many times. Without one it is called at most
    // once, for the first fault, even if miscomputations is higher.
    if (result.processors != nullptr) {
        for (int i = 0; i < result.processorCount; ++i)
            if (!result.processors[i].check.valid) visit(result.processors[i].processor, result.processors[i].check);
    } else if (result.miscomputations != 0) {
        visit(result.firstFault.failedProcessor, result.firstFault);
    }
}

// Each failed check's place: a miscomputed row, or the workers that never
// finished a view.
void faultSamples(Exposition& out, const MetricsResult& result) {
    // Goes over the failed checks once to learn which of the two families will have samples, then
    // again to write them, so that no family is announced empty. One check can belong to both: it
    // may list unfinished workers while its first failure was a wrong row.
    bool hung = false, miscomputed = false;
    eachFailed(result, [&](int, const RunCheck& check) {
        hung = hung || check.unfinishedCount != 0;
        miscomputed = miscomputed || !check.failedUnfinished;
    });
    if (miscomputed) {
        family(out, "miscomputation", "gauge",
               "A miscomputation: the processor that rendered the row, the view, the row and the pass (-1 where not known).");
        eachFailed(result, [&](int processor, const RunCheck& check) {
            if (!check.failedUnfinished) sample(out, "miscomputation", faultLabels(processor, check), 1);
        });
    }
    if (hung) {
        family(out, "unfinished", "gauge", "A worker that never finished its view: its processor (-1 where not known) and the view.");
        // The processor passed in is ignored, since the check itself lists the processors of the
        // workers that did not finish.
        eachFailed(result, [&](int, const RunCheck& check) {
            // The count can exceed the number of processors the check names, so the loop stops at
            // unfinishedNamed and the workers beyond it get no sample.
            const uint32_t named = check.unfinishedCount < unfinishedNamed ? check.unfinishedCount : unfinishedNamed;
            for (uint32_t k = 0; k < named; ++k)
                sample(out, "unfinished",
                       "cpu=\"" + std::to_string(check.unfinishedProcessors[k]) + "\",view=\"" +
                           std::to_string(check.unfinishedView) + "\"",
                       1);
        });
    }
}

// The times the machine stopped during a processor's turn; 0 outside the long screen.
uint32_t stopsOf(const MetricsResult& result, int processor) {
    // The processor number is itself the index into the screen's table, so it is held within 0 to
    // maxWorkers - 1 before use.
    return result.screen != nullptr && processor >= 0 && processor < maxWorkers
               ? result.screen->processors[processor].stop.count
               : 0;
}

// --each-processor's turns, one sample per processor of each family.
void processorSamples(Exposition& out, const MetricsResult& result) {
    // An empty table returns here too, as the families below would otherwise be announced without
    // a sample.
    if (result.processors == nullptr || result.processorCount == 0) return;
    double fastest = 0;
    for (int i = 0; i < result.processorCount; ++i)
        if (static_cast<double>(result.processors[i].speedValue) > fastest)
            fastest = static_cast<double>(result.processors[i].speedValue);
    // If every speed is 0 the ratio is given as 0, which avoids dividing by zero.
    const auto ratio = [&](const ProcessorRun& run) {
        return fastest == 0 ? 0.0 : static_cast<double>(run.speedValue) / fastest;
    };
    family(out, "cpu_speed_iterations_per_second", "gauge", "Each processor's speed alone, one worker pinned to it.");
    for (int i = 0; i < result.processorCount; ++i)
        sample(out, "cpu_speed_iterations_per_second", cpuLabel(result.processors[i]) + "," + engineLabel(result),
               perSecond(static_cast<double>(result.processors[i].speedValue)));
    family(out, "cpu_ratio", "gauge", "Each processor's speed over the fastest one's.");
    for (int i = 0; i < result.processorCount; ++i)
        sample(out, "cpu_ratio", cpuLabel(result.processors[i]), std::round(ratio(result.processors[i]) * 1e4) / 1e4);
    // Compares the unrounded ratio, whereas cpu_ratio is rounded to four places. A processor at
    // 0.89996 is therefore shown with ratio 0.9 and still marked slow against a limit of 0.9.
    family(out, "cpu_slow", "gauge", "1 where a processor is slower than 0.9 of the fastest.");
    for (int i = 0; i < result.processorCount; ++i)
        sample(out, "cpu_slow", cpuLabel(result.processors[i]), ratio(result.processors[i]) < slowBelow);
    family(out, "cpu_valid", "gauge",
           "1 where a processor's result check passed, 0 where it miscomputed or had a machine check.");
    // Reports are looked up by the position i, but stops by the processor's number; the two differ
    // whenever the tested processors are not numbered from 0 without gaps.
    for (int i = 0; i < result.processorCount; ++i)
        sample(out, "cpu_valid", cpuLabel(result.processors[i]),
               result.processors[i].check.valid &&
                   (result.reports == nullptr || !failedByMachineCheck(result.reports[i].rise)) &&
                   stopsOf(result, result.processors[i].processor) == 0);
}

// The long screen's processors whose turn the machine stopped in, one sample each.
void stopSamples(Exposition& out, const MetricsResult& result) {
    if (result.screen == nullptr || result.screen->stops == 0) return;
    family(out, "machine_stops_total", "counter",
           "Times the machine stopped during a processor's turn of the long screen (a crash, hang or reset), "
           "as its log shows on resuming.");
    // Here stops is the number of entries in stoppedOrder, while the value of each sample is that
    // processor's own count. A processor must be listed only once, or the same series would be
    // written twice.
    for (uint32_t i = 0; i < result.screen->stops; ++i) {
        const int processor = result.screen->stoppedOrder[i];
        sample(out, "machine_stops_total", "cpu=\"" + std::to_string(processor) + "\"", stopsOf(result, processor));
    }
}

// Whether any processor had a machine-check exception or a deferred error.
bool anyMachineCheck(const MetricsResult& result) {
    // Any single report that failed is enough. With no reports the count is 0 and the answer is
    // false.
    for (int i = 0; i < result.reportCount; ++i)
        if (failedByMachineCheck(result.reports[i].rise)) return true;
    return false;
}

// The processors' own reports, one sample per processor where the kernel
// shows the count or the reading: a processor without one has no sample.
void reportSamples(Exposition& out, const MetricsResult& result) {
    const auto cpu = [](const ProcessorReports& r) { return "cpu=\"" + std::to_string(r.processor) + "\""; };
    const auto shown = [](int64_t value) { return value != notShown; };
    // Each family: its HELP and TYPE where a processor has a sample, then the samples.
    const auto each = [&](const char* name, const char* type, const char* help, auto has, auto value) {
        bool any = false;
        for (int i = 0; i < result.reportCount; ++i) any = any || has(result.reports[i]);
        if (!any) return;
        family(out, name, type, help);
        for (int i = 0; i < result.reportCount; ++i)
            if (has(result.reports[i])) sample(out, name, cpu(result.reports[i]), value(result.reports[i]));
    };
    each("machine_checks_total", "counter",
         "Machine-check exceptions (MCE) and deferred errors (DFR) on each tested processor during the screen; "
         "a processor for which the kernel shows neither line has no sample, never 0.",
         [&](const ProcessorReports& r) { return shown(r.rise.exceptions) || shown(r.rise.deferred); },
         [&](const ProcessorReports& r) {
             // One of the two counts may be hidden while the other is shown. The hidden one adds
             // 0, so 2 exceptions with deferred errors hidden give 2, and the notShown marker
             // never enters the sum.
             return static_cast<double>((shown(r.rise.exceptions) ? r.rise.exceptions : 0) +
                                        (shown(r.rise.deferred) ? r.rise.deferred : 0));
         });
    each("corrected_errors_total", "counter",
         "Corrected-error interrupts (THR) on each tested processor during the screen; none where the kernel does not show THR.",
         [&](const ProcessorReports& r) { return shown(r.rise.corrected); },
         [](const ProcessorReports& r) { return static_cast<double>(r.rise.corrected); });
    each("thermal_events_total", "counter",
         "Thermal event interrupts (TRM) on each tested processor during the screen; none where the kernel does not show TRM.",
         [&](const ProcessorReports& r) { return shown(r.rise.thermal); },
         [](const ProcessorReports& r) { return static_cast<double>(r.rise.thermal); });
    // Prometheus names call for base units, so kilohertz become hertz: 3600000 is written as
    // 3600000000.
    each("cpu_clock_hertz", "gauge",
         "Each processor's clock: read after its --each-processor turn, the highest read in its long screen's last turn; "
         "none where the kernel exposes none.",
         [&](const ProcessorReports& r) { return shown(r.sensors.clockKHz); },
         [](const ProcessorReports& r) { return static_cast<double>(r.sensors.clockKHz) * 1000.0; });
    // Thousandths of a degree become degrees, so 65500 is written as 65.5.
    each("cpu_temperature_celsius", "gauge",
         "Each processor's temperature: read after its --each-processor turn, the highest read in its long screen's "
         "last turn; none where the kernel exposes none.",
         [&](const ProcessorReports& r) { return shown(r.sensors.milliCelsius); },
         [](const ProcessorReports& r) { return static_cast<double>(r.sensors.milliCelsius) / 1000.0; });
}

}  // namespace

std::string metricsText(const MetricsResult& result) {
    Exposition out{std::string(), result.mode};
    const std::string caption = productCaption;
    // The version is whatever follows the last " V " in the caption, and the 3 skips that
    // separator: "Name V 1.2" gives "1.2". A caption without the separator is used whole.
    const size_t versionAt = caption.rfind(" V ");
    // The facts are in the labels and the value is a constant 1, the usual Prometheus form for
    // text that has no number. Version, build and brand are free text and so go through
    // labelValue.
    family(out, "info", "gauge",
           "The program that wrote these metrics: its mode, version, build, processor brand and lane engine.");
    sample(out, "info",
           "version=\"" + labelValue(versionAt == std::string::npos ? caption : caption.substr(versionAt + 3)) +
               "\",build=\"" + labelValue(buildText(platformName())) + "\",brand=\"" +
               labelValue(brandText(result.brand)) + "\"," + engineLabel(result),
           1);
    gauge(out, "running", "1 while the screen goes on and more results follow, 0 for its last result.",
          result.finished ? 0 : 1);
    gauge(out, "last_result_timestamp_seconds", "When this result was written, in seconds since 1970.",
          static_cast<double>(result.resultTime));
    family(out, "speed_iterations_per_second", "gauge",
           "The score: the median run's speed; under --stress the last whole run's; under --each-processor the fastest "
           "processor's; labelled with the engine.");
    sample(out, "speed_iterations_per_second", engineLabel(result), perSecond(result.speed));
    // Fails for the same three causes as cpu_valid, but over the whole result. It also covers
    // modes without a processor table, and stops count only where there is a long screen.
    gauge(out, "valid",
          "1 where every result check passed, no processor had a machine check and the machine never stopped during "
          "a turn, 0 otherwise.",
          result.miscomputations == 0 && !anyMachineCheck(result) &&
              (result.screen == nullptr || result.screen->stops == 0));
    counter(out, "runs_total", "Whole runs in this result (under --each-processor, the processors' turns).", result.runs);
    // A mode that does not work in turns leaves the metric out instead of reporting 0.
    if (result.turns != 0)
        counter(out, "turns_total", "The processors' turns in this result, each processor alone.", result.turns);
    counter(out, "miscomputations_total",
            "Runs (or processors' turns) whose result check failed: sums that differed, or a worker that never finished.",
            result.miscomputations);
    faultSamples(out, result);
    gauge(out, "elapsed_seconds", "The time of the runs in this result.", static_cast<double>(result.nanos) / 1e9);
    gauge(out, "logical_processors", "The processors the process may use.", result.processorsFound);
    gauge(out, "workers_started", "The fewest workers that started in any view.", result.conditions.workersRan);
    gauge(out, "workers_wanted", "The workers per view the runs asked for.", result.conditions.workersWanted);
    // The quota is held in thousandths of a processor, so 1500 becomes 1.5.
    gauge(out, "cpu_quota_processors", "The CPU quota of the cgroup where lower than the workers, in processors; 0 for none.",
          result.conditions.cpuQuotaMilli / 1000.0);
    // The share is held per thousand, so 987 becomes 0.987.
    gauge(out, "cpu_share_ratio", "The workers' CPU time per their running time, the lowest of the runs (1 = never held up).",
          result.conditions.cpuSharePermille / 1000.0);
    gauge(out, "disturbed", "1 where a run's workers were held up enough to move the speed.", result.conditions.disturbed);
    // Each of these three writes nothing when the result lacks its data, so they are called for
    // every mode without a test here.
    processorSamples(out, result);
    reportSamples(out, result);
    stopSamples(out, result);
    return out.text;
}
