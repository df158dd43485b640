// --metrics: the exposition text from records the test makes (every sample
// under its HELP and TYPE, base units, no timestamps, the failing processor's
// labels, a brand that needs escaping).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "metrics.h"
#include "platform.h"
#include "screening_services.h"
#include "probe.h"
#include "results.h"
#include "screen_results.h"
#include "processor_turns.h"

namespace {

// The records hold times in nanoseconds and the metrics give them in seconds, so 12 * second must
// come out as 12.
constexpr uint64_t second = 1000000000ull;

// A machine of six processors whose brand is `brand`.
MachineFacts testMachine(const char* brand = "Test CPU") {
    // One static buffer serves all calls, so a later call overwrites the brand an earlier one
    // wrote. The brand must be shorter than brandSize: memcpy copies no terminator, and the zero
    // after the text comes from the memset.
    static char bytes[brandSize];
    std::memset(bytes, 0, brandSize);
    std::memcpy(bytes, brand, std::strlen(brand));
    return {6, 6, bytes};
}

// The samples of an exposition text, "name{labels}" to value, without the
// mode label, which every sample must carry first and alike (in `mode`); a
// line that breaks the format fails the test with the line.
std::map<std::string, double> samplesOf(const std::string& text, std::string* mode = nullptr) {
    // Empty until the first mode label is read; from then on it is what later samples are compared
    // with. The checks are EXPECTs, so one bad line is reported and the rest of the text is still
    // read.
    std::string modeSeen;
    std::map<std::string, double> samples;
    std::map<std::string, std::string> types;
    std::set<std::string> helped;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("# HELP ", 0) == 0) {
            // The name starts at 7, the length of "# HELP ", and runs to the next space. With no
            // help text after it, find gives npos and substr takes the rest of the line, so the
            // name is still right.
            helped.insert(line.substr(7, line.find(' ', 7) - 7));
            continue;
        }
        if (line.rfind("# TYPE ", 0) == 0) {
            std::istringstream words(line.substr(7));
            std::string name, type;
            words >> name >> type;
            EXPECT_TRUE(helped.count(name)) << "TYPE before HELP: " << line;
            EXPECT_TRUE(type == "gauge" || type == "counter") << line;
            EXPECT_EQ(types.count(name), 0u) << "a second TYPE line: " << line;
            // Entered when the TYPE line is met, so a sample that stands above its own TYPE line
            // finds no entry here and fails below.
            types[name] = type;
            continue;
        }
        const size_t close = line.rfind('}');
        // Label values may hold spaces, as brand="Test CPU" does, so the space before the value is
        // looked for after the last closing brace. A sample without labels is searched from its
        // start.
        const size_t valueAt = line.find(' ', close == std::string::npos ? 0 : close);
        EXPECT_NE(valueAt, std::string::npos) << line;
        // The EXPECT above does not leave the loop; without this the npos would be used as a
        // position in the lines that follow.
        if (valueAt == std::string::npos) continue;
        std::string key = line.substr(0, valueAt);
        const std::string name = key.substr(0, key.find('{'));
        // modeAt is where the mode's text begins and modeEnd its closing quote. For
        // zrtbench_valid{mode="run"} the name has 14 characters and {mode=" has 7, so modeAt is 21
        // and modeEnd 24. With no labels the name is the whole key, and the comparison below sees
        // an empty string and fails the test.
        const size_t modeAt = name.size() + std::strlen("{mode=\""), modeEnd = key.find('"', modeAt);
        EXPECT_EQ(key.compare(name.size(), modeAt - name.size(), "{mode=\""), 0) << "no mode label first: " << line;
        if (modeEnd != std::string::npos && key.compare(name.size(), modeAt - name.size(), "{mode=\"") == 0) {
            const std::string labelled = key.substr(modeAt, modeEnd - modeAt);
            if (modeSeen.empty()) modeSeen = labelled;
            EXPECT_EQ(labelled, modeSeen) << "a second mode: " << line;
            const std::string rest = key.substr(modeEnd + 1);  // "}" or ",labels}"
            // The comma after the mode goes and the brace comes back: ,cpu="5"} becomes {cpu="5"}.
            // A sample with the mode alone is keyed by its bare name, which is how the tests look
            // it up.
            key = name + (rest == "}" ? "" : "{" + rest.substr(1));
        }
        const std::string value = line.substr(valueAt + 1);
        EXPECT_EQ(value.find(' '), std::string::npos) << "a timestamp or more after the value: " << line;
        EXPECT_EQ(name.rfind("zrtbench_", 0), 0u) << line;
        EXPECT_TRUE(types.count(name)) << "no TYPE line before: " << line;
        // Tested in one direction: a counter must end in _total, while a gauge that ends so is not
        // caught here.
        if (types[name] == "counter") {
            EXPECT_EQ(name.substr(name.size() - 6), "_total") << line;
        }
        char* end = nullptr;
        const double number = std::strtod(value.c_str(), &end);
        // strtod stops at the first character it cannot use. An end still at the start means no
        // number was read, and an end short of the terminator means something follows the number.
        EXPECT_TRUE(end != value.c_str() && *end == '\0') << "not a number: " << line;
        EXPECT_EQ(samples.count(key), 0u) << "a second sample: " << line;
        samples[key] = number;
    }
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    if (mode != nullptr) *mode = modeSeen;
    return samples;
}

TEST(Metrics, EachProcessorNamesTheFailingOneAndEveryTurnInBaseUnits) {
    ProcessorRun runs[3] = {};
    // Must come before the changes below, which add to the turns it fills. The expectations rely
    // on its processors being 0, 2 and 5, with 5 failing in view 7.
    slowAndFailingTurns(runs);
    runs[2].check.failedPass = 1;
    runs[2].check.failedRow = 212;
    // Set on a single turn, yet the figures for the whole must show it: 870 permille becomes a
    // share of 0.87, and disturbed becomes 1.
    runs[1].check.cpuSharePermille = 870;
    runs[1].check.disturbed = true;
    for (ProcessorRun& run : runs) run.check.workersWanted = run.check.workersRan = 1;
    const MachineFacts machine = testMachine();

    // Two turns done: still running, the fault not yet there.
    MetricsResult partial = eachProcessorMetrics(machine, runs, 2, false);
    partial.resultTime = 1798150000;
    std::map<std::string, double> got = samplesOf(metricsText(partial));
    EXPECT_EQ(got["zrtbench_running"], 1);
    EXPECT_EQ(got["zrtbench_valid"], 1);
    EXPECT_EQ(got["zrtbench_runs_total"], 2);
    // count and not got[...]: operator[] enters a 0 for a missing key, which would make an absent
    // processor look like one that is not valid.
    EXPECT_EQ(got.count("zrtbench_cpu_valid{cpu=\"5\"}"), 0u);

    MetricsResult whole = eachProcessorMetrics(machine, runs, 3, true);
    whole.resultTime = 1798150123;
    const std::string text = metricsText(whole);
    std::string mode;
    got = samplesOf(text, &mode);
    EXPECT_EQ(mode, "each_processor");
    EXPECT_EQ(got["zrtbench_info{version=\"2.71R-32b-MT_SSE4.1\",build=\"" + buildText(platformName()) +
                  "\",brand=\"Test CPU\",engine=\"sse4.1\"}"],
              1)
        << text;
    EXPECT_EQ(got["zrtbench_turns_total"], 3);
    EXPECT_EQ(got["zrtbench_running"], 0);
    EXPECT_EQ(got["zrtbench_last_result_timestamp_seconds"], 1798150123);
    EXPECT_EQ(got["zrtbench_speed_iterations_per_second{engine=\"sse4.1\"}"], 2e9);  // the fastest: 2000 M iterations/s
    EXPECT_EQ(got["zrtbench_valid"], 0);
    EXPECT_EQ(got["zrtbench_runs_total"], 3);
    EXPECT_EQ(got["zrtbench_miscomputations_total"], 1);
    EXPECT_EQ(got["zrtbench_miscomputation{cpu=\"5\",view=\"7\",row=\"212\",pass=\"1\"}"], 1) << text;
    EXPECT_EQ(got["zrtbench_elapsed_seconds"], 12);
    EXPECT_EQ(got["zrtbench_logical_processors"], 6);
    EXPECT_EQ(got["zrtbench_cpu_share_ratio"], 0.87);
    EXPECT_EQ(got["zrtbench_disturbed"], 1);
    EXPECT_EQ(got["zrtbench_cpu_speed_iterations_per_second{cpu=\"2\",engine=\"sse4.1\"}"], 1.79e9);
    // Measured against the fastest processor: 1.79e9 / 2e9 = 0.895, which is marked slow. Slow and
    // valid are separate verdicts, as processor 5 shows below by being not slow and not valid.
    EXPECT_EQ(got["zrtbench_cpu_ratio{cpu=\"2\"}"], 0.895);
    EXPECT_EQ(got["zrtbench_cpu_ratio{cpu=\"0\"}"], 1);
    EXPECT_EQ(got["zrtbench_cpu_slow{cpu=\"2\"}"], 1);
    EXPECT_EQ(got["zrtbench_cpu_slow{cpu=\"5\"}"], 0);
    EXPECT_EQ(got["zrtbench_cpu_valid{cpu=\"5\"}"], 0);
    EXPECT_EQ(got["zrtbench_cpu_valid{cpu=\"0\"}"], 1);
}

TEST(Metrics, AWorkerThatNeverFinishedIsNamedApartFromAMiscomputation) {
    ProcessorRun runs[2] = {};
    runs[0] = {0, 2000000, 4 * second, RunCheck{}};
    runs[1] = {3, 0, 12 * second, RunCheck{}};
    runs[1].check.valid = false;
    // This flag decides which family names the fault. failedView and failedPass are filled in as
    // well, so a miscomputation could be written from them if the flag were ignored.
    runs[1].check.failedUnfinished = true;
    runs[1].check.failedView = 4;
    runs[1].check.failedPass = 1;
    runs[1].check.unfinishedView = 4;
    runs[1].check.unfinishedCount = 1;
    runs[1].check.unfinishedProcessors[0] = 3;
    const std::string text = metricsText(eachProcessorMetrics(testMachine(), runs, 2, true));
    std::map<std::string, double> got = samplesOf(text);
    EXPECT_EQ(got["zrtbench_unfinished{cpu=\"3\",view=\"4\"}"], 1) << text;
    // The name with a space after it finds HELP and TYPE lines, and with a brace finds samples.
    // Neither matches zrtbench_miscomputations_total, where an s follows.
    EXPECT_EQ(text.find("zrtbench_miscomputation "), std::string::npos) << text;  // no such family
    EXPECT_EQ(text.find("zrtbench_miscomputation{"), std::string::npos) << text;
    EXPECT_EQ(got["zrtbench_valid"], 0);
    // The total counts the unfinished worker too, though the sample that names it belongs to
    // another family.
    EXPECT_EQ(got["zrtbench_miscomputations_total"], 1);
    EXPECT_EQ(got["zrtbench_cpu_valid{cpu=\"3\"}"], 0);
}

TEST(Metrics, RunsGiveTheMedianAndTheWorstConditionsAndStressItsFault) {
    RunRecord records[3] = {};
    // In thousands of iterations a second. The median, 2500000, comes out as 2.5e9; the fastest
    // would give 3e9 and the mean about 2.17e9.
    const int32_t speeds[] = {3000000, 1000000, 2500000};
    for (int i = 0; i < 3; ++i) {
        records[i].speedValue = speeds[i];
        records[i].elapsedNanos = 2 * second;
        records[i].check.workersWanted = 4;
        // The middle run alone is short of a worker, and the last alone has a quota, so the
        // expected 3 workers and 2.5 processors must be gathered across the runs.
        records[i].check.workersRan = i == 1 ? 3 : 4;
    }
    records[2].check.cpuQuotaMilli = 2500;
    // A brand with the characters a label value escapes.
    const MachineFacts machine = testMachine("Odd \"CPU\" \\ 1");
    std::string mode;
    std::map<std::string, double> got = samplesOf(metricsText(runsMetrics(machine, records, 3, true, true)), &mode);
    EXPECT_EQ(mode, "runs");
    EXPECT_EQ(got["zrtbench_speed_iterations_per_second{engine=\"sse4.1\"}"], 2.5e9);
    EXPECT_EQ(got["zrtbench_workers_started"], 3);
    EXPECT_EQ(got["zrtbench_workers_wanted"], 4);
    EXPECT_EQ(got["zrtbench_cpu_quota_processors"], 2.5);
    EXPECT_EQ(got["zrtbench_valid"], 1);
    EXPECT_EQ(got.count("zrtbench_info{version=\"2.71R-32b-MT_SSE4.1\",build=\"" + buildText(platformName()) +
                        "\",brand=\"Odd \\\"CPU\\\" \\\\ 1\",engine=\"sse4.1\"}"),
              1u);
    EXPECT_EQ(got.count("zrtbench_turns_total"), 0u);
    // Just the mode is taken from this text; got still holds the samples of the three runs. One
    // record with the last argument left out gives "run" where three with true gave "runs".
    samplesOf(metricsText(runsMetrics(machine, records, 1, true)), &mode);
    EXPECT_EQ(mode, "run");
    EXPECT_EQ(got.count("zrtbench_cpu_valid{cpu=\"0\"}"), 0u);  // per processor only under --each-processor

    StressResult stress;
    static StressRecords stressRecords;
    addStressRun(&stress, &stressRecords, {2000000, second, second, 9989239360ull});
    addStressRun(&stress, &stressRecords, {1900000, second, 2 * second, 9989239360ull});
    stress.nanos = 2 * second;
    stress.fault.valid = false;
    stress.fault.failedView = 6;
    stress.fault.failedPass = 3;
    stress.fault.failedRow = 17;
    // Stress has no turn to take a processor from, so the cpu label comes from this field.
    stress.fault.failedProcessor = 9;
    got = samplesOf(metricsText(stressMetrics(machine, stress, true)), &mode);
    EXPECT_EQ(mode, "stress");
    // Of two runs the lower speed is expected, not their mean of 1.95e9.
    EXPECT_EQ(got["zrtbench_speed_iterations_per_second{engine=\"sse4.1\"}"], 1.9e9);
    EXPECT_EQ(got["zrtbench_valid"], 0);
    EXPECT_EQ(got["zrtbench_miscomputations_total"], 1);
    EXPECT_EQ(got["zrtbench_miscomputation{cpu=\"9\",view=\"6\",row=\"17\",pass=\"3\"}"], 1);
}

// The processors' own reports: each count a counter per processor where the
// kernel shows it and absent where it does not (never 0); MCE and DFR summed
// into one counter; a machine check fails the result and the processor with
// every sum right, and names no miscomputation; readings in hertz and celsius.
TEST(Metrics, MachineChecksPerProcessorOnlyWhereShownAndReadingsInBaseUnits) {
    const int64_t no = notShown;
    // The first two counts are added, and one not shown adds nothing: 0 with none is 0, 1 and 3
    // make 4, and two not shown give no sample. The readings are in thousandths: 4125000 becomes
    // 4.125e9 hertz and 61500 becomes 61.5 degrees.
    ProcessorReports reports[3] = {{10, {0, no, 2, 0}, {4125000, 61500}},
                                   {11, {1, 3, no, no}, {no, no}},
                                   {12, {no, no, no, no}, {3600000, no}}};
    StressResult stress;
    static StressRecords stressRecords;
    addStressRun(&stress, &stressRecords, {2000000, second, second, 9989239360ull});
    stress.nanos = second;
    std::string text = metricsText(stressMetrics(testMachine(), stress, true, reports, 3));
    std::map<std::string, double> got = samplesOf(text);
    EXPECT_EQ(got["zrtbench_machine_checks_total{cpu=\"10\"}"], 0) << text;
    EXPECT_EQ(got["zrtbench_machine_checks_total{cpu=\"11\"}"], 4) << text;
    EXPECT_EQ(got.count("zrtbench_machine_checks_total{cpu=\"12\"}"), 0u) << text;
    EXPECT_EQ(got["zrtbench_corrected_errors_total{cpu=\"10\"}"], 2) << text;
    EXPECT_EQ(got.count("zrtbench_corrected_errors_total{cpu=\"11\"}"), 0u) << text;
    EXPECT_EQ(got["zrtbench_thermal_events_total{cpu=\"10\"}"], 0) << text;
    EXPECT_EQ(got["zrtbench_cpu_clock_hertz{cpu=\"10\"}"], 4.125e9) << text;
    EXPECT_EQ(got["zrtbench_cpu_clock_hertz{cpu=\"12\"}"], 3.6e9) << text;
    EXPECT_EQ(got["zrtbench_cpu_temperature_celsius{cpu=\"10\"}"], 61.5) << text;
    EXPECT_EQ(got.count("zrtbench_cpu_temperature_celsius{cpu=\"12\"}"), 0u) << text;
    EXPECT_EQ(got["zrtbench_valid"], 0) << "a machine check with every sum right";
    EXPECT_EQ(got["zrtbench_miscomputations_total"], 0);
    EXPECT_EQ(text.find("zrtbench_miscomputation{"), std::string::npos) << text;

    // The long screen's: the reports beside the turns, one processor each.
    ProcessorRun runs[2] = {{10, 2000000, second, RunCheck{}}, {11, 1900000, second, RunCheck{}}};
    // No count goes with the reports; the 2 turns are the sole bound given, so there must be at
    // least one report for each turn.
    got = samplesOf(metricsText(eachProcessorMetrics(testMachine(), runs, 2, true, reports)));
    EXPECT_EQ(got["zrtbench_cpu_valid{cpu=\"10\"}"], 1);
    EXPECT_EQ(got["zrtbench_cpu_valid{cpu=\"11\"}"], 0) << "its machine check";
    EXPECT_EQ(got["zrtbench_machine_checks_total{cpu=\"11\"}"], 4);
    EXPECT_EQ(got.count("zrtbench_machine_checks_total{cpu=\"12\"}"), 0u) << "a report beyond the turns";

    // A kernel that shows none of them: no such family at all, and sound.
    text = metricsText(stressMetrics(testMachine(), stress, true, reports + 2, 1));
    got = samplesOf(text);
    // The clock family is left out of this list because processor 12 does show a clock. Searching
    // for the bare name rules out HELP and TYPE lines as well as samples.
    for (const char* family : {"machine_checks_total", "corrected_errors_total", "thermal_events_total",
                               "cpu_temperature_celsius"})
        EXPECT_EQ(text.find(std::string("zrtbench_") + family), std::string::npos) << text;
    // The same stress result was not valid above, so that verdict came from the reports passed in
    // and was not stored in the result.
    EXPECT_EQ(got["zrtbench_valid"], 1);
}

// --stress's conditions are the worst of every run, whole or cut: a disturbed
// run in the middle stays in the metrics after clean runs follow it.
TEST(Metrics, StressTakesTheWorstConditionsOfAllItsRuns) {
    StressResult stress;
    static StressRecords stressRecords;
    RunCheck clean;
    clean.workersWanted = clean.workersRan = 4;
    RunCheck held = clean;
    held.workersRan = 3;
    held.cpuQuotaMilli = 2500;
    held.cpuSharePermille = 700;
    held.disturbed = true;
    for (const RunCheck* run : {&clean, &held, &clean}) {
        addStressConditions(&stress, *run);
        // stress.runs is read before the call adds to it, so the three runs end at 1, 2 and 3 s.
        addStressRun(&stress, &stressRecords, {2000000, second, second * (stress.runs + 1), 9989239360ull});
    }
    stress.nanos = 3 * second;
    // The map is const, so the checks use at(), which throws on a missing key and fails the test;
    // a sample expected to be 0 cannot pass by being absent.
    const std::map<std::string, double> got = samplesOf(metricsText(stressMetrics(testMachine(), stress, true)));
    EXPECT_EQ(got.at("zrtbench_workers_started"), 3);
    EXPECT_EQ(got.at("zrtbench_workers_wanted"), 4);
    EXPECT_EQ(got.at("zrtbench_cpu_quota_processors"), 2.5);
    EXPECT_EQ(got.at("zrtbench_cpu_share_ratio"), 0.7);
    EXPECT_EQ(got.at("zrtbench_disturbed"), 1);
    EXPECT_EQ(got.at("zrtbench_runs_total"), 3);
    EXPECT_EQ(got.at("zrtbench_elapsed_seconds"), 3);
}

// The long screen counts every turn: eight turns of 3 s on four processors,
// two whole runs each, are 16 runs, 8 turns and 24 s, with one worker
// started, whatever each processor's last turn held.
TEST(Metrics, TheLongScreenCountsEveryTurnAndItsOwnMode) {
    ScreenFigures figures;
    clearScreenFigures(&figures);
    for (uint32_t cycle = 1; cycle <= 2; ++cycle)
        for (int32_t p = 0; p < 4; ++p) {
            ScreenTurn turn = {};
            turn.cycle = cycle;
            turn.position = turn.ordinal = p;
            turn.processor = 8 + p;
            turn.nanos = 3 * second;
            turn.runs = 2;
            // Thermal events alone are shown, with a rise of 0. That must give a sample of 0,
            // while the three counts not shown give none.
            turn.rise = {notShown, notShown, notShown, 0};
            turn.lowest = turn.highest = {notShown, notShown};
            addScreenTurn(&figures, turn);
        }
    RunCheck conditions;
    conditions.workersWanted = conditions.workersRan = 1;
    conditions.cpuSharePermille = 950;
    ProcessorRun processors[4];
    ProcessorReports reports[4];
    for (int p = 0; p < 4; ++p) {
        // The speeds differ so that a mixed-up processor would be noticed: p = 3 is processor 11
        // at 1730000, or 1.73e9. The 6 s are its two turns of 3 s.
        processors[p] = {8 + p, 1700000 + 10000 * p, 6 * second, RunCheck{}};
        reports[p] = {8 + p, {notShown, notShown, notShown, 0}, {notShown, notShown}};
    }
    // Index 2 is processor 10. failedPass is left alone, and the expected label is pass="0".
    processors[2].check.valid = false;
    processors[2].check.failedView = 3;
    processors[2].check.failedRow = 40;
    processors[2].check.failedProcessor = 10;
    std::string mode;
    const std::string text = metricsText(screenMetrics(testMachine(), figures, conditions, processors, reports, 4, true));
    const std::map<std::string, double> got = samplesOf(text, &mode);
    EXPECT_EQ(mode, "each_processor_stress");
    EXPECT_EQ(got.at("zrtbench_runs_total"), 16) << text;
    EXPECT_EQ(got.at("zrtbench_turns_total"), 8);
    EXPECT_EQ(got.at("zrtbench_elapsed_seconds"), 24);
    EXPECT_EQ(got.at("zrtbench_workers_started"), 1);
    EXPECT_EQ(got.at("zrtbench_workers_wanted"), 1);
    EXPECT_EQ(got.at("zrtbench_cpu_share_ratio"), 0.95);
    EXPECT_EQ(got.at("zrtbench_valid"), 0);
    EXPECT_EQ(got.at("zrtbench_miscomputations_total"), 1);
    EXPECT_EQ(got.at("zrtbench_miscomputation{cpu=\"10\",view=\"3\",row=\"40\",pass=\"0\"}"), 1);
    EXPECT_EQ(got.at("zrtbench_cpu_valid{cpu=\"10\"}"), 0);
    EXPECT_EQ(got.at("zrtbench_cpu_speed_iterations_per_second{cpu=\"11\",engine=\"sse4.1\"}"), 1.73e9);
    EXPECT_EQ(got.at("zrtbench_thermal_events_total{cpu=\"9\"}"), 0);
    // Before a stop is recorded the counter is absent, not 0.
    EXPECT_EQ(got.count("zrtbench_machine_stops_total{cpu=\"9\"}"), 0u);

    // The machine stopped in 9's turn (found on resuming): its own counter,
    // 9 not valid, the whole invalid, though no sum differed.
    processors[2].check = RunCheck{};
    ScreenTurn stop = {};
    stop.cycle = 3;
    stop.processor = 9;
    stop.rise = {notShown, notShown, notShown, notShown};
    stop.lowest = stop.highest = {notShown, notShown};
    stop.machineStopped = true;
    // Added to the same figures, on top of the eight turns. Processor 9's own check is still
    // sound, so its failed verdict below can come from this turn alone.
    addScreenTurn(&figures, stop);
    const std::map<std::string, double> stopped =
        samplesOf(metricsText(screenMetrics(testMachine(), figures, conditions, processors, reports, 4, true)));
    EXPECT_EQ(stopped.at("zrtbench_machine_stops_total{cpu=\"9\"}"), 1);
    EXPECT_EQ(stopped.at("zrtbench_cpu_valid{cpu=\"9\"}"), 0);
    EXPECT_EQ(stopped.at("zrtbench_cpu_valid{cpu=\"8\"}"), 1);
    EXPECT_EQ(stopped.at("zrtbench_valid"), 0);
    EXPECT_EQ(stopped.at("zrtbench_miscomputations_total"), 0);
}

}  // namespace
