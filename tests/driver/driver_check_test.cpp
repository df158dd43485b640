// The run's check of its own work and conditions against the recording fake:
// the known sums, a run whose workers add a wrong sum, the conditions the
// platform reports, and the report lines and exit code that follow.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "main_sequence.h"
#include "probe.h"
#include "report.h"
#include "result_check.h"
#include "schedule.h"
#include "fake_platform.h"
#include "driver_fake_checks.h"
#include "known_sums.h"
#include "row_sums.h"

namespace {

TEST(ResultCheck, KnownSumsAreTheBenchmarksOwn) {
    for (int v = 0; v < viewCount; ++v) EXPECT_EQ(expectedViewSum[v], knownViewSum[v]) << "view " << v;
    EXPECT_EQ(expectedPassSum, knownPassSum);
}

// A worker that adds its share of the view's known sum without rendering, so
// that whole runs are cheap; where the fault names its view and pass, worker 0
// adds `delta` more. The workers of a view run after nextRow is set to their
// count less one, and this worker claims no rows, so it can read their count.
struct Fault {
    int32_t view;
    uint32_t pass;  // 1 to 10
    uint32_t delta;
};
Fault faults[2];
int faultCount;

void countingWorker(int w) {
    const uint32_t workers = static_cast<uint32_t>(runState.nextRow) + 1;
    const uint32_t known = knownViewSum[runState.viewIndex];
    uint32_t sum = known / workers + (w == 0 ? known % workers : 0);
    const uint32_t pass = passCount - runState.passesLeft + 1;
    for (int i = 0; i < faultCount; ++i)
        if (w == 0 && faults[i].view == runState.viewIndex && faults[i].pass == pass) sum += faults[i].delta;
    runState.passTotal += sum;
}

void resetCountingRun(uint32_t cores) {
    fakeReset();
    resetRunState();
    fake.entryOverride = countingWorker;
    fake.processors = static_cast<int>(cores);
    faultCount = 0;
}

// Every other row's known sum as worker `w` of two records it, worker 1's
// row `plusRow` one more and `minusRow` one less (-1 for none), its rows
// recorded as `workerOneAs`; the view's sum with those differences.
void recordRows(int w, int32_t plusRow, int32_t minusRow, int32_t workerOneAs) {
    const int32_t view = runState.viewIndex;
    uint32_t sum = 0;
    for (int row = w; row < viewSize; row += 2) {
        const uint32_t rowSum =
            knownRowSum[view][row] + (w == 1 && row == plusRow ? 1 : 0) - (w == 1 && row == minusRow ? 1 : 0);
        rowRecords[row] = {rowSum, w == 1 ? workerOneAs : w};
        sum += rowSum;
    }
    runState.passTotal += sum;
}

// A run of `worker` on four processors, numbered from 10.
void resetRowsRun(WorkerEntry worker) {
    fakeReset();
    resetRunState();
    fake.entryOverride = worker;
    fake.processors = 4;
    fake.processorBase = 10;
}

// One row of worker 1 off by one, and the view's sum with that difference.
int32_t offRow;
void rowsWorker(int w) { recordRows(w, offRow, -1, 1); }

// A row that differs is named with the processor of the ordinal its worker
// ran on, where the platform names processors; the view's line stays where it
// does not, and where the worker's pin was refused, so that it ran on no
// processor the report could name.
TEST(ResultCheck, TheFirstRowThatDiffersNamesItsProcessor) {
    // A core's two threads as one turn: workers on ordinals 1 and 2, the
    // off rows worker 1's on ordinal 2.
    static const int32_t pair[2] = {1, 2};
    const struct {
        int32_t firstOrdinal;
        int32_t row;
        int refusedPin;  // the worker whose pins are refused; -1 for none
        const char* line;
        const int32_t* ordinals = nullptr;  // the plan's own ordinals, where it gives them
    } cases[] = {
        {0, 123, -1, "Result check : FAILED at view 6 row 123 on processor 11: counted 12910, expected 12909"},
        {0, 123, -1, "Result check : FAILED at view 6 row 123 on processor 12: counted 12910, expected 12909", pair},
        {2, 1, -1, "Result check : FAILED at view 6 row 1 on processor 13: counted 12599, expected 12598"},
        // Ordinals past the fake's processors are named by none: the view's line.
        {3, 123, -1, "Result check : FAILED at view 6 of pass 1: counted 8002244, expected 8002243"},
        {0, 123, 1, "Result check : FAILED at view 6 of pass 1: counted 8002244, expected 8002243"},
        {0, 123, 0, "Result check : FAILED at view 6 row 123 on processor 11: counted 12910, expected 12909"},
    };
    for (const auto& c : cases) {
        resetRowsRun(rowsWorker);
        offRow = c.row;
        if (c.refusedPin >= 0) fake.refusePin[c.refusedPin] = true;
        runState.coreCount = 2;
        runState.firstOrdinal = c.firstOrdinal;
        runState.viewIndex = 6;
        runState.passesLeft = passCount;
        RunPlan plan;
        plan.ordinals = c.ordinals;
        runView(plan);
        EXPECT_FALSE(runCheck.valid);
        EXPECT_EQ(runCheck.failedView, 6);
        if (c.refusedPin == 1) {
            EXPECT_EQ(runCheck.failedProcessor, -1) << "named a processor worker 1 was not held to";
        }
        finishCheck(0);
        writeReportNotes(runCheck);
        EXPECT_NE(std::string(reportNotes).find(c.line), std::string::npos) << reportNotes;
        // Each worker pinned by its ordinal from the first, or by the plan's own.
        for (int i = 0; i < fake.callCount; ++i) {
            if (fake.calls[i].kind != FakeCallKind::workerPin) continue;
            const int worker = fake.calls[i].worker;
            EXPECT_EQ(fake.calls[i].value,
                      static_cast<uint32_t>(c.ordinals != nullptr ? c.ordinals[worker] : c.firstOrdinal + worker));
        }
    }
    runState.firstOrdinal = 0;
}

// Rows of worker 1 off by +1 and -1, the view's sum the known one; rows
// recorded as `recordedAs` (its number, or -2 for rendered in parts).
int32_t recordedAs;
void balancedWorker(int w) { recordRows(w, 123, 125, recordedAs); }

// Where every row is checked (the screening modes), a row that differs fails
// the view where its sum does not show it, whether or not its processor can
// be named.
TEST(ResultCheck, ARowThatDiffersFailsWhereNoProcessorCanBeNamed) {
    const struct {
        int32_t firstOrdinal;
        int32_t recordedAs;
        const char* line;
    } cases[] = {
        {0, 1, "Result check : FAILED at view 6 row 123 on processor 11: counted 12910, expected 12909"},
        // Ordinals past the fake's processors are named by none.
        {3, 1, "Result check : FAILED at view 6 row 123: counted 12910, expected 12909"},
        // A row in parts, by several workers.
        {0, -2, "Result check : FAILED at view 6 row 123: counted 12910, expected 12909"},
    };
    for (const auto& c : cases) {
        resetRowsRun(balancedWorker);
        recordedAs = c.recordedAs;
        RunPlan everyRow;
        everyRow.checkEveryRow = true;
        runState.coreCount = 2;
        runState.firstOrdinal = c.firstOrdinal;
        runState.viewIndex = 6;
        runState.passesLeft = passCount;
        runView(everyRow);
        EXPECT_EQ(runState.passTotal, knownViewSum[6]);
        EXPECT_FALSE(runCheck.valid) << c.line;
        EXPECT_EQ(runCheck.failedView, 6);
        EXPECT_EQ(runCheck.failedRow, 123);
        finishCheck(0);
        writeReportNotes(runCheck);
        EXPECT_NE(std::string(reportNotes).find(c.line), std::string::npos) << reportNotes;
    }
}

TEST(ResultCheck, FirstViewAndPassThatDifferAreReported) {
    struct Case {
        const char* name;
        Fault faults[2];
        int faultCount;
        int32_t view;  // what the check must report
        uint32_t pass;
        uint32_t counted;
    };
    const Case cases[] = {
        {"one more in view 3 of pass 2", {{3, 2, 1}}, 1, 3, 2, knownViewSum[3] + 1},
        {"the last view of the last pass", {{0, 10, 8}}, 1, 0, 10, knownViewSum[0] + 8},
        {"the first view rendered", {{7, 1, 0xFFFFFFFFu}}, 1, 7, 1, knownViewSum[7] - 1},
        {"two faults: the earlier one", {{2, 7, 5}, {5, 4, 5}}, 2, 5, 4, knownViewSum[5] + 5},
        // A multiple of 8 leaves the run total's eighths unchanged but one more of them.
        {"a difference the run total would not show", {{4, 5, 0x80000000u}}, 1, 4, 5, knownViewSum[4] + 0x80000000u},
    };
    for (const Case& c : cases) {
        resetCountingRun(2);
        runState.coreCount = 2;
        faultCount = c.faultCount;
        for (int i = 0; i < c.faultCount; ++i) faults[i] = c.faults[i];
        runSchedule(RunPlan{});
        EXPECT_FALSE(runCheck.valid) << c.name;
        EXPECT_EQ(runCheck.failedView, c.view) << c.name;
        EXPECT_EQ(runCheck.failedPass, c.pass) << c.name;
        EXPECT_EQ(runCheck.countedSum, c.counted) << c.name;
        EXPECT_EQ(runCheck.expectedSum, knownViewSum[c.view]) << c.name;
        EXPECT_EQ(fake.misuse, 0) << fake.firstMisuse;
    }

    resetCountingRun(4);
    runState.coreCount = 4;
    runSchedule(RunPlan{});
    EXPECT_TRUE(runCheck.valid) << "sound run: view " << runCheck.failedView << " pass " << runCheck.failedPass;
    EXPECT_EQ(runCheck.iterations, 10ull * knownPassSum);
    EXPECT_EQ(runCheck.viewsChecked, 80u);
    EXPECT_EQ(runState.runTotal, knownRunTotal);
}

TEST(ResultCheck, PassTotalIsCheckedOnItsOwn) {
    // A sum that reaches passTotal outside every view's change shows only in the pass.
    resetRunState();
    checkPass(knownPassSum, 8);
    EXPECT_TRUE(runCheck.valid);
    checkPass(knownPassSum + 8, 8);
    EXPECT_FALSE(runCheck.valid);
    EXPECT_EQ(runCheck.failedView, -1);
    EXPECT_EQ(runCheck.failedPass, 8u);
    EXPECT_EQ(runCheck.countedSum, knownPassSum + 8);
    EXPECT_EQ(runCheck.expectedSum, knownPassSum);
    EXPECT_EQ(runCheck.iterations, 2ull * knownPassSum + 8);
}

// The whole main sequence with the counting workers: the box's text, what
// standard output shows, and the exit code, for sound and unsound runs.
TEST(ResultCheck, ReportLinesAndExitCodeFollowWhatTheRunFound) {
    const std::string failedLine = "\r\rResult check : FAILED at view 3 of pass 2: counted " +
                                   std::to_string(knownViewSum[3] + 1) + ", expected " +
                                   std::to_string(knownViewSum[3]);
    struct Case {
        const char* name;
        bool fault;         // one more in view 3 of pass 2
        int failFirst;      // creation calls refused from the fifth (the second view's)
        uint32_t quotaMilli;
        uint64_t cpuMicros;  // each worker's, of a running time of 1000
        std::string notes;
        int exitCode;
    };
    const Case cases[] = {
        {"sound", false, 0, 0, 1000, "", 0},
        {"times not measured", false, 0, 0, 0, "", 0},  // running time 0 below
        {"wrong sum", true, 0, 0, 1000, failedLine, 3},
        {"two workers refused in one view", false, 2, 0, 1000, "\r\rWorker threads started : 2 of 4", 0},
        {"no worker thread in one view", false, 4, 0, 1000, "\r\rWorker threads started : 0 of 4", 0},
        {"quota of 2 processors for 4 workers", false, 0, 2000, 1000, "\r\rCPU quota : 2.000 processors", 0},
        {"quota of 1.5 processors", false, 0, 1500, 1000, "\r\rCPU quota : 1.500 processors", 0},
        {"quota as large as the workers", false, 0, 4000, 1000, "", 0},
        {"share at the threshold", false, 0, 0, 900, "", 0},
        {"share just below it", false, 0, 0, 899, "\r\rRun disturbed : workers ran 89.9 % of their time", 0},
        {"stopped for half the run", false, 0, 0, 500, "\r\rRun disturbed : workers ran 50.0 % of their time", 0},
        // The quota is weighed against the fewest workers that ran: 2 here.
        {"quota as large as the workers that ran", false, 2, 2000, 1000, "\r\rWorker threads started : 2 of 4", 0},
        {"everything at once", true, 2, 1000, 300,
         failedLine + "\r\rWorker threads started : 2 of 4\r\rCPU quota : 1.000 processors"
                      "\r\rRun disturbed : workers ran 30.0 % of their time",
         3},
    };
    char brand[brandSize];
    readBrandString(brand);
    for (const Case& c : cases) {
        resetCountingRun(4);
        std::memcpy(reportText, reportTemplate, sizeof(reportText));
        if (c.fault) faults[faultCount++] = {3, 2, 1};
        for (int i = 0; i < c.failFirst; ++i) fake.failCreate[4 + i] = true;
        fake.cpuQuotaMilli = c.quotaMilli;
        for (int w = 0; w < maxWorkers; ++w) {
            fake.workerCpuMicros[w] = c.cpuMicros;
            fake.workerRunMicros[w] = c.cpuMicros == 0 ? 0 : 1000;
        }
        fake.tickStep = 20000;
        ASSERT_TRUE(runBenchmarkToExit()) << c.name;
        EXPECT_EQ(fake.misuse, 0) << c.name << ": " << fake.firstMisuse;
        // Today's report, byte for byte, then the notes.
        const std::string report = "Speed [Million Iterations / Second] : 499.462    \r\r"
                                   "Logical CPU cores detected : 4  \r\r"
                                   "CPU Brand detected : " +
                                   std::string(brand, strnlen(brand, brandSize));
        EXPECT_EQ(std::string(fake.messageText), report + c.notes) << c.name;
        EXPECT_EQ(std::string(reportNotes), c.notes) << c.name;
        EXPECT_STREQ(reportMessage(), (report + c.notes).c_str()) << c.name;
        ASSERT_GT(fake.callCount, 0);
        const FakeCall& last = fake.calls[fake.callCount - 1];
        EXPECT_EQ(last.kind, FakeCallKind::processExit) << c.name;
        EXPECT_EQ(last.value, static_cast<uint32_t>(c.exitCode)) << c.name;
    }
}

// A stop that falls between the workers' windows (between views) shows in
// the whole process's CPU time against the run's time on each worker's
// processor: 4 workers over a run of 20 s, their windows all sound.
TEST(ResultCheck, TheProcessCpuTimeSeesAStopTheWindowsMiss) {
    constexpr uint64_t second = 1000ull * 1000 * 1000;
    const struct {
        uint64_t processCpuNanos;
        const char* notes;
    } cases[] = {
        {0, ""},  // not measured
        {80 * second, ""},
        {90 * second, ""},  // more than the workers' own: the main thread's too
        {72 * second, ""},  // 900 per mille, at the threshold
        {71920ull * 1000 * 1000, "\r\rRun disturbed : workers ran 89.9 % of their time"},
        {40 * second, "\r\rRun disturbed : workers ran 50.0 % of their time"},
    };
    for (const auto& c : cases) {
        resetCountingRun(4);
        fake.tickStep = 20000;
        for (int w = 0; w < maxWorkers; ++w) fake.workerCpuMicros[w] = fake.workerRunMicros[w] = 1000;
        fake.processCpuStep = c.processCpuNanos;  // the run's start reads 1 x, its end 2 x
        ASSERT_TRUE(runBenchmarkToExit());
        EXPECT_EQ(std::string(reportNotes), c.notes) << c.processCpuNanos;
    }
}

// Workers whose run never ends: the wait gives up on them, the run ends
// after that view with its line naming their processors (or "unknown" where
// the platform names none), the display is given back, exit code 3, and the
// hung workers are never closed nor their numbers made again.
TEST(ResultCheck, AHungWorkerEndsTheRunWithItsProcessor) {
    struct Case {
        const char* name;
        uint32_t cores;
        std::vector<int> hung;
        int hungFromWait;  // 0: the first view's
        bool fault;        // one more in view 7 of pass 1, before the hang
        const char* notes;
    };
    const Case cases[] = {
        {"one of four", 4, {2}, 0, false, "\r\rResult check : FAILED at view 7: processor 12 did not finish"},
        {"two", 4, {1, 3}, 0, false, "\r\rResult check : FAILED at view 7: processors 11, 13 did not finish"},
        {"ten of twelve", 12, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0, false,
         "\r\rResult check : FAILED at view 7: processors 10, 11, 12, 13, 14, 15, 16, 17 and 2 more did not finish"},
        {"in the third view", 4, {0}, 3, false, "\r\rResult check : FAILED at view 5: processor 10 did not finish"},
        {"after a wrong sum", 4, {3}, 2, true,
         "\r\rResult check : FAILED at view 7 of pass 1: counted 65625134, expected 65625133"
         "\r\rResult check : FAILED at view 6: processor 13 did not finish"},
    };
    for (const Case& c : cases) {
        resetCountingRun(c.cores);
        fake.processorBase = 10;
        for (int w : c.hung) fake.hung[w] = true;
        fake.hungFromWait = c.hungFromWait;
        fake.tickStep = 20000;
        if (c.fault) faults[faultCount++] = {7, 1, 1};
        ASSERT_TRUE(runBenchmarkToExit()) << c.name;
        EXPECT_EQ(fake.misuse, 0) << c.name << ": " << fake.firstMisuse;
        EXPECT_EQ(std::string(reportNotes), c.notes) << c.name;
        EXPECT_EQ(fake.waits, c.hungFromWait == 0 ? 1 : c.hungFromWait) << c.name << ": views after the hung one";
        bool closedHung = false, givenBack = false;
        int waitsSeen = 0;
        for (int i = 0; i < fake.callCount; ++i) {
            const FakeCall& call = fake.calls[i];
            waitsSeen += call.kind == FakeCallKind::workerWaitAll;
            if (call.kind == FakeCallKind::workerClose && waitsSeen == fake.waits)
                for (int w : c.hung) closedHung = closedHung || call.worker == w;
            givenBack = givenBack || call.kind == FakeCallKind::displayClose;
        }
        EXPECT_FALSE(closedHung) << c.name;
        EXPECT_TRUE(givenBack) << c.name << ": the display was not given back";
        const FakeCall& last = fake.calls[fake.callCount - 1];
        EXPECT_EQ(last.kind, FakeCallKind::processExit) << c.name;
        EXPECT_EQ(last.value, 3u) << c.name;
    }
}

// The fake's clock moves nanosStep at each read. A view reads it four times:
// before its first create, after its last resume, on the wait's return and
// after its last close, so that 80 views give 160 steps of start-up and 160
// steps of the workers' runs and the gaps between views, which are not counted.
TEST(ResultCheck, StartUpLineFromFivePercentOfTheRun) {
    struct Case {
        const char* name;
        bool fromTicks;      // the run's time from the 1000 ms of ticks, else from the clock
        uint64_t nanosStep;
        bool fault;          // view 3 of pass 2 counts one too many
        const char* notes;
        uint32_t percent;
    };
    const std::string failedLine = "\r\rResult check : FAILED at view 3 of pass 2: counted 84948709, expected 84948708";
    const Case cases[] = {
        {"clock standing", true, 0, false, "", 0},
        {"just below 5 %", true, 312499, false, "", 4},  // 49 999 840 ns of 10^9
        {"exactly 5 %", true, 312500, false, "\r\rThread start-up : 5 % of the run", 5},
        {"37.5 % is 37", true, 2343750, false, "\r\rThread start-up : 37 % of the run", 37},
        {"the whole run", true, 6250000, false, "\r\rThread start-up : 100 % of the run", 100},
        {"more than the ticks saw", true, 12500000, false, "\r\rThread start-up : 100 % of the run", 100},
        // On the clock the run is 321 steps: its start, the 320 view reads, its end.
        {"the run timed on the clock", false, 1000000, false, "\r\rThread start-up : 49 % of the run", 49},
        {"after the check's line", true, 1000000, true, "\r\rThread start-up : 16 % of the run", 16},
    };
    char brand[brandSize];
    readBrandString(brand);
    for (const Case& c : cases) {
        resetCountingRun(4);
        std::memcpy(reportText, reportTemplate, sizeof(reportText));
        if (c.fault) faults[faultCount++] = {3, 2, 1};
        fake.tickStep = 1000;
        fake.scoreFromTicks = c.fromTicks;
        fake.nanosStart = 7000000000ull;
        fake.nanosStep = c.nanosStep;
        ASSERT_TRUE(runBenchmarkToExit()) << c.name;
        EXPECT_EQ(fake.misuse, 0) << c.name << ": " << fake.firstMisuse;
        EXPECT_EQ(runCheck.startupNanos, 160 * c.nanosStep) << c.name;
        EXPECT_EQ(runCheck.startupPercent, c.percent) << c.name;
        const std::string notes = (c.fault ? failedLine : "") + c.notes;
        EXPECT_EQ(std::string(reportNotes), notes) << c.name;
        if (c.fromTicks) {
            // The report before the notes is today's, byte for byte.
            const std::string report = "Speed [Million Iterations / Second] : 9989.239   \r\r"
                                       "Logical CPU cores detected : 4  \r\r"
                                       "CPU Brand detected : " +
                                       std::string(brand, strnlen(brand, brandSize));
            EXPECT_EQ(std::string(fake.messageText), report + notes) << c.name;
        }
    }
}

TEST(ResultCheck, LongestNotesAllFit) {
    // Every line at its longest still fits the notes, and the message ends at the report's first NUL.
    resetRunState();
    std::memcpy(reportText, reportTemplate, sizeof(reportText));
    std::memset(reportText + brandOffset + 5, 0, brandSize - 5);
    runCheck.valid = false;
    runCheck.failedView = 7;
    runCheck.failedPass = 10;
    runCheck.countedSum = 0xFFFFFFFFu;
    runCheck.expectedSum = 0xFFFFFFFFu;
    runCheck.workersWanted = 32;
    runCheck.workersRan = 31;
    runCheck.viewsChecked = 80;
    runCheck.workerCpuMicros = 1;
    runCheck.workerRunMicros = 1000;
    fakeReset();
    fake.cpuQuotaMilli = 30999;
    runCheck.startupNanos = 1000;
    elapsedNanos = 1000;
    finishCheck(elapsedNanos);
    writeReportNotes(runCheck);
    const std::string notes = reportNotes;
    EXPECT_NE(notes.find("FAILED at view 7 of pass 10: counted 4294967295, expected 4294967295"), std::string::npos);
    EXPECT_NE(notes.find("Worker threads started : 31 of 32"), std::string::npos);
    EXPECT_NE(notes.find("CPU quota : 30.999 processors"), std::string::npos);
    EXPECT_NE(notes.find("Run disturbed : workers ran 0.1 % of their time"), std::string::npos);
    EXPECT_NE(notes.find("Thread start-up : 100 % of the run"), std::string::npos);
    EXPECT_EQ(std::string(reportMessage()), std::string(reportText, brandOffset + 5) + notes);
}

}  // namespace
