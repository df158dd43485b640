// The screening modes' figures and texts from records the test makes: the
// first and last minute, throttling, the failing row's line, the table of
// processors with the slow ones marked.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <utility>
#include <vector>

#include "probe.h"
#include "processor_turns.h"
#include "report.h"
#include "records.h"
#include "screening.h"

namespace {

using json = nlohmann::json;

constexpr uint64_t second = 1000000000ull;
constexpr uint64_t runIterations = 9989239400ull;

// A machine of `cores` workers and `processors` processors, "Test CPU".
MachineFacts testMachine(uint32_t cores, uint32_t processors) {
    static char brand[brandSize] = "Test CPU";
    return {cores, processors, brand};
}

constexpr uint32_t runTotal = 1248654920;  // a sound run's: one eighth of each pass, summed

StressRecords records;

// Runs of `nanos` each, back to back, at the speeds the program gives them,
// recorded as the stress test records them, into `records` made afresh.
StressResult backToBack(const uint64_t* nanos, uint32_t count) {
    records.recentFrom = records.recentCount = 0;
    StressResult result;
    uint64_t end = 0;
    for (uint32_t i = 0; i < count; ++i) {
        end += nanos[i];
        addStressRun(&result, &records, {speedFromNanos(runTotal, nanos[i]), nanos[i], end, 8ull * runTotal});
    }
    result.nanos = end;
    return result;
}

TEST(Stress, FirstAndLastMinuteAndThrottling) {
    // 150 s of runs: 2 s each for the first minute, then 2.2 s each (10 % slower).
    uint64_t nanos[400];
    uint32_t count = 0;
    for (uint64_t t = 0; t < 150 * second; t += nanos[count++]) nanos[count] = t < 60 * second ? 2 * second : 2200000000ull;
    const StressResult slowing = backToBack(nanos, count);
    StressSummary s = summarizeStress(slowing, records);
    EXPECT_NEAR(s.firstMinute, runIterations / 2000.0, 1.0);  // iterations per ms over 2 s runs
    EXPECT_NEAR(s.lastMinute, runIterations / 2200.0, 1.0);
    EXPECT_NEAR(s.highest, s.firstMinute, 1.0);
    EXPECT_EQ(s.lowest, static_cast<uint32_t>(runIterations * 1000000 / 2200000000ull));
    EXPECT_TRUE(s.throttled);
    const MachineFacts machine = testMachine(4, 4);
    const std::string text = stressText(machine, slowing, records);
    EXPECT_NE(text.find("Throttling : the last minute is 9.1 % below the first\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Errors : none\n"), std::string::npos) << text;

    // 4 % slower at the end is no throttling; one short run is both minutes.
    for (uint32_t i = 0; i < count; ++i) nanos[i] = i < count / 2 ? 2 * second : 2080000000ull;
    const StressResult steady = backToBack(nanos, count);
    EXPECT_FALSE(summarizeStress(steady, records).throttled);
    EXPECT_EQ(stressText(machine, steady, records).find("Throttling"), std::string::npos);
    const uint64_t one[] = {3 * second};
    const StressResult single = backToBack(one, 1);
    s = summarizeStress(single, records);
    EXPECT_EQ(s.firstMinute, s.lastMinute);
    EXPECT_EQ(s.lowest, s.highest);
}

// Runs of 8192 processors at 3000 and 10 000 M/s: every digit in the summary.
TEST(Stress, SpeedsOfTheLargestMachines) {
    const uint64_t nanos[] = {400000, 121000};
    const StressResult result = backToBack(nanos, 2);
    const MachineFacts machine = testMachine(8192, 8192);
    const std::string text = stressText(machine, result, records);
    EXPECT_NE(text.find("Lowest run : 24973098.400, highest run : 82555697.190\n"), std::string::npos) << text;
    const json got = json::parse(stressJson(machine, result, records));
    EXPECT_EQ(got["speed_highest"], 82555697.19);
    EXPECT_EQ(got["run_speeds"][1]["speed"], 82555697.19);
    ProcessorRun each[1] = {};
    each[0].speedValue = 82555697520;
    each[0].nanos = 121000;
    EXPECT_NE(eachProcessorText(machine, each, 1, 1).find("        0                         82555697.520  1.000            -                -  OK\n"), std::string::npos)
        << eachProcessorText(machine, each, 1, 1);
    EXPECT_EQ(json::parse(eachProcessorJson(machine, each, 1, 1))["processors"][0]["speed"], 82555697.52);
}

// 70 000 runs of 3 s, 58 hours: the slowest run after the first 65 536, and
// the last minute's 19 runs 10 % slower, are the summary's.
TEST(Stress, HoursOfRunsKeepTheirFigures) {
    static uint64_t nanos[70000];
    for (uint32_t i = 0; i < 70000; ++i) nanos[i] = i >= 70000 - 19 ? 3333333333ull : 3000000000ull;
    nanos[66000] = 6000000000ull;
    const StressResult result = backToBack(nanos, 70000);
    const StressSummary s = summarizeStress(result, records);
    EXPECT_EQ(s.lowest, static_cast<uint64_t>(speedFromNanos(runTotal, 6000000000ull)));
    EXPECT_EQ(s.highest, static_cast<uint64_t>(speedFromNanos(runTotal, 3000000000ull)));
    EXPECT_EQ(s.firstMinute, s.highest);
    EXPECT_EQ(s.lastMinute, static_cast<uint64_t>(speedFromNanos(runTotal, 3333333333ull)));
    EXPECT_TRUE(s.throttled);
    const MachineFacts machine = testMachine(2, 2);
    const std::string text = stressText(machine, result, records);
    EXPECT_NE(text.find("Stress test : 210009.3 s, 70000 whole runs\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Throttling : the last minute is 10.0 % below the first\n"), std::string::npos) << text;
    // The JSON lists the first runs only.
    EXPECT_EQ(json::parse(stressJson(machine, result, records))["run_speeds"].size(), maxStressRuns);
}

// The minutes count what each run's speed counts: one run's minute is its own
// speed, to the thousandth, where the exact iterations would round one higher.
TEST(Stress, OneRunIsItsOwnMinute) {
    const uint64_t nanos[] = {2900000671ull};
    const StressResult result = backToBack(nanos, 1);
    const StressSummary s = summarizeStress(result, records);
    EXPECT_EQ(s.highest, 3444564u);
    EXPECT_EQ(s.firstMinute, s.highest);
    EXPECT_EQ(s.lastMinute, s.lowest);
}

TEST(Stress, AFaultGivesItsRowsLineAndTheJsonItsFields) {
    const uint64_t nanos[] = {second, second};
    StressResult result = backToBack(nanos, 2);
    result.fault.valid = false;
    result.fault.failedView = 6;
    result.fault.failedPass = 3;
    result.fault.failedRow = 17;
    result.fault.failedProcessor = 5;
    result.fault.countedSum = 101;
    result.fault.expectedSum = 100;
    const MachineFacts machine = testMachine(2, 8);
    const std::string text = stressText(machine, result, records);
    EXPECT_NE(text.find("Errors : 1\nResult check : FAILED at view 6 row 17 on processor 5: counted 101, expected 100\n"),
              std::string::npos)
        << text;
    const json got = json::parse(stressJson(machine, result, records));
    EXPECT_EQ(got["mode"], "stress");
    EXPECT_EQ(got["valid"], false);
    EXPECT_EQ(got["errors"], 1);
    EXPECT_EQ(got["failed_row"], 17);
    EXPECT_EQ(got["failed_processor"], 5);
    EXPECT_EQ(got["runs"], 2);
    ASSERT_EQ(got["run_speeds"].size(), 2u);
    EXPECT_EQ(got["run_speeds"][1]["elapsed_ms"], 1000.0);
    EXPECT_EQ(got["threads"], 2);
    EXPECT_EQ(got["logical_processors"], 8);
}

// A turn that never ran on its processor, one held up, and a quota: the table
// says so, and the not-run one is no one's fastest or slowest.
TEST(EachProcessor, TableSaysWhatRanAndUnderWhat) {
    ProcessorRun runs[3] = {};
    runs[0] = {0, 2000000, 4 * second, RunCheck{}};
    runs[0].sensors = {4125000, 61500};
    runs[1] = {3, 9000000, 4 * second, RunCheck{}};
    runs[1].check.workersWanted = 1;  // the main thread rendered it
    runs[1].sensors = {3600000, notShown};
    runs[2] = {5, 1000000, 8 * second, RunCheck{}};
    runs[2].check.workersWanted = runs[2].check.workersRan = 1;
    runs[2].check.cpuSharePermille = 500;
    runs[2].check.disturbed = true;
    runs[2].check.cpuQuotaMilli = 700;
    const MachineFacts machine = testMachine(2, 2);
    const std::string text = eachProcessorText(machine, runs, 3, 1);
    EXPECT_NE(text.find("        0                             2000.000  1.000         4125             61.5  OK\n"), std::string::npos) << text;
    EXPECT_NE(text.find("        3                                    -      -         3600                -  NOT RUN: no worker thread started\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("        5                             1000.000  0.500            -                -  OK  slow  disturbed\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\nCPU quota : 0.700 processors\n"), std::string::npos) << text;
    const json got = json::parse(eachProcessorJson(machine, runs, 3, 1));
    EXPECT_EQ(got["processors"][1]["ran"], false);
    EXPECT_EQ(got["processors"][1]["slow"], false);
    EXPECT_EQ(got["processors"][0]["clock_mhz"], 4125);
    EXPECT_EQ(got["processors"][0]["temperature"], 61.5);
    EXPECT_TRUE(got["processors"][1]["temperature"].is_null());
    EXPECT_TRUE(got["processors"][2]["clock_mhz"].is_null());
    EXPECT_EQ(got["processors"][2]["disturbed"], true);
    EXPECT_EQ(got["processors"][2]["ratio"], 0.5);
    EXPECT_EQ(got["complete"], false);
    EXPECT_EQ(got["valid"], true);
}

TEST(EachProcessor, TableMarksTheSlowAndTheFailing) {
    ProcessorRun runs[3] = {};
    slowAndFailingTurns(runs);
    runs[2].check.failedRow = 0;
    runs[2].check.countedSum = 601;
    runs[2].check.expectedSum = 600;
    const MachineFacts machine = testMachine(2, 2);
    const std::string text = eachProcessorText(machine, runs, 3, 1);
    EXPECT_NE(text.find("        0                             2000.000  1.000            -                -  OK\n"), std::string::npos) << text;
    EXPECT_NE(text.find("        2                             1790.000  0.895            -                -  OK  slow\n"), std::string::npos) << text;
    EXPECT_NE(text.find("        5                             1900.000  0.950            -                -  FAILED at view 7 row 0 on processor 5: "
                        "counted 601, expected 600\n"),
              std::string::npos)
        << text;
    const json got = json::parse(eachProcessorJson(machine, runs, 3, 1));
    EXPECT_EQ(got["valid"], false);
    ASSERT_EQ(got["processors"].size(), 3u);
    EXPECT_EQ(got["processors"][1]["slow"], true);
    EXPECT_EQ(got["processors"][0]["slow"], false);
    EXPECT_EQ(got["processors"][2]["failed_row"], 0);
    EXPECT_EQ(got["processors"][2]["ratio"], 0.95);
}

}  // namespace

namespace {

// What several runs started and wanted, folded: the run that lacked the
// most workers. Runs of different sizes (turns at once, some ended early)
// lack none where each started its own.
TEST(FoldConditions, TheRunThatLackedTheMostWorkers) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, uint32_t>> runs;  // started, wanted
        uint32_t ran, wanted;
    };
    const Case cases[] = {
        {"one size, one run short", {{2, 2}, {1, 2}, {2, 2}}, 1, 2},
        {"fewer workers later, each run whole", {{3, 3}, {2, 2}, {1, 1}}, 3, 3},
        {"the smaller run short", {{2, 2}, {0, 1}}, 0, 1},
        {"the larger run shorter", {{1, 3}, {0, 1}}, 1, 3},
    };
    for (const Case& c : cases) {
        RunCheck folded;
        for (size_t i = 0; i < c.runs.size(); ++i) {
            RunCheck run;
            run.workersRan = c.runs[i].first;
            run.workersWanted = c.runs[i].second;
            foldConditions(&folded, run, i == 0);
        }
        EXPECT_EQ(folded.workersRan, c.ran) << c.name;
        EXPECT_EQ(folded.workersWanted, c.wanted) << c.name;
    }
}

}  // namespace
