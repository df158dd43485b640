// Repeated runs against the recording fake: one start-up and one display for
// all of them, each run counted from nothing, and the progress line that a
// run shows only when asked to.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "main_sequence.h"
#include "progress.h"
#include "report.h"
#include "result_check.h"
#include "schedule.h"
#include "fake_platform.h"
#include "driver_fake_checks.h"

namespace {

// What each run left behind, seen right after its report was filled.
struct Seen {
    uint32_t runTotal;
    uint32_t passTotal;
    int64_t speedValue;
    uint32_t elapsedMs;
    RunCheck check;
    std::string notes;
};
Seen seen[4];
uint32_t runsSeen;

// What each run handed back: its report and notes those the driver shows.
void seeRun(uint32_t run, const RunResult& result) {
    seen[run - 1] = {result.runTotal, runState.passTotal, result.speedValue, result.elapsedMs, result.check, result.notes};
    EXPECT_STREQ(result.notes, reportNotes) << "run " << run;
    EXPECT_STREQ(result.message, reportMessage()) << "run " << run;
    runsSeen = run;
}

testing::AssertionResult sameRun(const Seen& a, const Seen& b) {
    const RunCheck& x = a.check;
    const RunCheck& y = b.check;
    if (a.runTotal != b.runTotal || a.passTotal != b.passTotal || a.speedValue != b.speedValue ||
        a.elapsedMs != b.elapsedMs)
        return testing::AssertionFailure() << "totals " << a.runTotal << "/" << b.runTotal << ", speed "
                                           << a.speedValue << "/" << b.speedValue << ", elapsed " << a.elapsedMs
                                           << "/" << b.elapsedMs;
    if (x.valid != y.valid || x.failedView != y.failedView || x.failedPass != y.failedPass ||
        x.countedSum != y.countedSum || x.expectedSum != y.expectedSum || x.iterations != y.iterations ||
        x.workersWanted != y.workersWanted || x.workersRan != y.workersRan || x.disturbed != y.disturbed)
        return testing::AssertionFailure() << "run checks differ: valid " << x.valid << "/" << y.valid << ", view "
                                           << x.failedView << "/" << y.failedView << ", pass " << x.failedPass << "/"
                                           << y.failedPass << ", iterations " << x.iterations << "/" << y.iterations;
    if (a.notes != b.notes) return testing::AssertionFailure() << "notes '" << a.notes << "' / '" << b.notes << "'";
    return testing::AssertionSuccess();
}

// The fake's workers run nothing here, so every run of the sequence is alike:
// any figure that one run leaves to the next shows as a difference.
TEST(RunSequence, RunsShareOneStartUpAndDisplayAndEachCountsFromNothing) {
    struct Case {
        uint32_t runs;
        bool withDisplay;
    };
    const Case cases[] = {{1, true}, {3, true}, {2, false}};
    int32_t order[passCount * viewCount];
    for (int i = 0; i < passCount * viewCount; ++i) order[i] = viewCount - 1 - i % viewCount;

    for (const Case& c : cases) {
        fakeReset();
        resetRunState();
        fake.runWorkers = false;
        fake.processors = 2;
        fake.tickStep = 100;
        // Left over from an earlier run: the first run must not start from them.
        runState.runTotal = 777;
        runState.passTotal = 99;
        runState.passesLeft = 3;
        runState.viewIndex = 2;
        runCheck.iterations = 12345;
        runCheck.failedPass = 7;
        std::strcpy(reportNotes, "\r\rleft over");
        runsSeen = 0;
        ASSERT_TRUE(startUp(c.withDisplay));  // this machine has SSE4.1
        runSequence(benchmarkPlan(), c.runs, seeRun);
        const std::string name = std::to_string(c.runs) + (c.withDisplay ? " runs with a display" : " runs headless");
        EXPECT_EQ(fake.misuse, 0) << name << ": " << fake.firstMisuse;
        ASSERT_EQ(runsSeen, c.runs) << name;

        int at = 0;
        std::vector<FakeCallKind> startUp = {FakeCallKind::processorCount};
        if (c.withDisplay) startUp.push_back(FakeCallKind::displayOpen);
        startUp.push_back(FakeCallKind::displayLock);
        startUp.push_back(FakeCallKind::processRaisePriority);
        startUp.push_back(FakeCallKind::workersPrepare);
        for (FakeCallKind kind : startUp) {
            ASSERT_LT(at, fake.callCount) << name;
            EXPECT_EQ(fake.calls[at++].kind, kind) << name << ": start-up call " << at - 1;
        }
        for (uint32_t run = 0; run < c.runs; ++run) {
            ASSERT_LT(at, fake.callCount) << name;
            EXPECT_EQ(fake.calls[at++].kind, FakeCallKind::tickCount) << name << ": start tick of run " << run + 1;
            ASSERT_LT(at, fake.callCount) << name;
            EXPECT_EQ(fake.calls[at++].kind, FakeCallKind::processCpuNanos) << name << ": CPU time at the start of run " << run + 1;
            int next = 0;
            ASSERT_TRUE(scheduleFollows(at, 2, 2, order, passCount * viewCount, &next)) << name << ", run " << run + 1;
            at = next;
            ASSERT_LT(at, fake.callCount) << name;
            EXPECT_EQ(fake.calls[at++].kind, FakeCallKind::tickCount) << name << ": end tick of run " << run + 1;
            ASSERT_LT(at, fake.callCount) << name;
            EXPECT_EQ(fake.calls[at++].kind, FakeCallKind::processCpuQuota) << name << ": the check's quota, run " << run + 1;
            ASSERT_LT(at, fake.callCount) << name;
            EXPECT_EQ(fake.calls[at++].kind, FakeCallKind::processCpuNanos) << name << ": CPU time at the end of run " << run + 1;
        }
        ASSERT_EQ(fake.callCount, at + 1) << name << ": one call after the last run";
        EXPECT_EQ(fake.calls[at].kind, FakeCallKind::displayClose) << name;

        // Nothing rendered, nothing counted; two ticks of 100 ms a run.
        EXPECT_EQ(seen[0].runTotal, 0u) << name;
        EXPECT_EQ(seen[0].passTotal, 0u) << name;
        EXPECT_EQ(seen[0].check.iterations, 0u) << name;
        EXPECT_EQ(seen[0].elapsedMs, 100u) << name;
        for (uint32_t run = 1; run < c.runs; ++run) EXPECT_TRUE(sameRun(seen[run], seen[0])) << name << ", run " << run + 1;
    }
}

TEST(Progress, OneLinePerViewNamingRunPassViewAndSeconds) {
    struct Case {
        bool shown;
        uint32_t run, runs;
        const char* first;  // the line before the first view
        const char* last;   // and before the last
    };
    // Each line takes one tick, 50 ms after the one before, the first one at
    // the start tick: the 80th comes 79 x 50 ms after the start.
    const Case cases[] = {
        {true, 1, 1, "pass 1/10  view 7  0.0 s", "pass 10/10  view 0  3.9 s"},
        {true, 2, 3, "run 2/3  pass 1/10  view 7  0.0 s", "run 2/3  pass 10/10  view 0  3.9 s"},
        {false, 1, 1, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        fakeReset();
        resetRunState();
        fake.runWorkers = false;
        fake.tickStep = 50;
        fake.tickStart = 1000;
        runState.coreCount = 1;
        runState.startTick = 1000;
        RunPlan plan;
        plan.progress = {c.shown, c.run, c.runs};
        runSchedule(plan);
        if (!c.shown) {
            EXPECT_EQ(fake.progressLines, 0);
            EXPECT_EQ(fake.tickCalls, 0) << "no tick taken without a progress line";
            continue;
        }
        EXPECT_EQ(fake.progressLines, passCount * viewCount);
        for (int i = 0; i < fake.callCount && i < fakeCallCapacity; ++i)
            if (fake.calls[i].kind == FakeCallKind::progressLine) {
                // Each line comes before its view's clock read and first worker.
                ASSERT_LT(i + 2, fake.callCount);
                EXPECT_EQ(fake.calls[i + 1].kind, FakeCallKind::clockNanos) << "call " << i;
                EXPECT_EQ(fake.calls[i + 2].kind, FakeCallKind::workerCreate) << "call " << i;
            }
        EXPECT_STREQ(fake.progress, c.last);
        // The first line: the start of a run, the first tick the start tick.
        fakeReset();
        fake.tickStart = 1000;
        runState.startTick = 1000;
        runState.passesLeft = passCount;
        runState.viewIndex = viewCount - 1;
        showProgress({c.shown, c.run, c.runs}, passCount);
        EXPECT_STREQ(fake.progress, c.first);
    }
}

}  // namespace
