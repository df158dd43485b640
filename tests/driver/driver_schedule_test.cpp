// The run schedule against the recording fake: the views in order, the
// workers of each view and how they are set up, and views whose workers
// cannot all be created.
#include <gtest/gtest.h>

#include "result_check.h"
#include "row_order.h"
#include "run_plan.h"
#include "schedule.h"
#include "fake_platform.h"
#include "driver_fake_checks.h"
#include "known_sums.h"

namespace {

TEST(Schedule, TenPassesOfViewsSevenToZeroWithOneWorkerPerCore) {
    int32_t order[passCount * viewCount];
    for (int i = 0; i < passCount * viewCount; ++i) order[i] = viewCount - 1 - i % viewCount;

    for (uint32_t cores : {1u, 2u, 8u, 32u}) {
        fakeReset();
        resetRunState();
        fake.runWorkers = false;  // the log is what counts here
        runState.coreCount = cores;
        runSchedule(RunPlan{});
        int next = 0;
        EXPECT_TRUE(scheduleFollows(0, cores, cores, order, passCount * viewCount, &next)) << cores << " cores";
        EXPECT_EQ(next, fake.callCount) << cores << " cores: calls after the last view";
        EXPECT_EQ(fake.workersRun, static_cast<int>(80 * cores));
        EXPECT_EQ(fake.misuse, 0) << fake.firstMisuse;
        EXPECT_EQ(runState.passesLeft, 0u);
    }
}

TEST(Schedule, PassAddsOneEighthOfItsTotalAndClearsIt) {
    fakeReset();
    resetRunState();
    fake.runWorkers = false;
    runState.coreCount = 2;
    runState.runTotal = 5;
    runState.passTotal = knownPassSum;
    runPass(RunPlan{});
    EXPECT_EQ(runState.runTotal, 5u + (knownPassSum >> 3));
    EXPECT_EQ(runState.passTotal, 0u);
    EXPECT_EQ(runState.viewIndex, -1);
}

// A failed view again: each pass renders only that view, and a pass of one
// view is not a failed pass.
TEST(Schedule, OnlyViewRendersThatViewAloneInEachPass) {
    fakeReset();
    resetRunState();
    RunPlan plan;
    plan.passes = 2;
    plan.onlyView = 3;
    runState.coreCount = 1;
    runCheck = RunCheck{};
    runSchedule(plan);
    const int32_t order[] = {3, 3};
    int next = 0;
    EXPECT_TRUE(scheduleFollows(0, 1, 1, order, 2, &next));
    EXPECT_EQ(next, fake.callCount) << "calls after the second view";
    EXPECT_TRUE(runCheck.valid) << "view " << runCheck.failedView << " pass " << runCheck.failedPass;
    EXPECT_EQ(runCheck.viewsChecked, 2u);
}

// View 6 is cheap; the fake renders it for real with the workers that exist.
struct FailureCase {
    uint32_t cores;
    bool fails[4];
    int started;
};

TEST(Schedule, ViewIsRenderedWholeWhateverWorkersCannotBeCreated) {
    const FailureCase cases[] = {
        {4, {false, false, false, false}, 4}, {4, {false, true, false, false}, 3},
        {4, {true, false, false, false}, 3},  {4, {false, false, false, true}, 3},
        {4, {true, false, true, false}, 2},   {4, {true, true, true, true}, 0},
        {1, {true}, 0},                       {0, {false}, 1},  // no core counted: one worker
    };
    buildPalette();
    const int32_t order[] = {6};
    for (const FailureCase& c : cases) {
        fakeReset();
        resetRunState();
        for (int i = 0; i < 4; ++i) fake.failCreate[i] = c.fails[i];
        runState.coreCount = c.cores;
        runState.viewIndex = 6;
        runView(RunPlan{});
        const int wanted = c.cores == 0 ? 1 : static_cast<int>(c.cores);
        int next = 0;
        EXPECT_TRUE(scheduleFollows(0, wanted, c.started, order, 1, &next)) << "case started " << c.started;
        EXPECT_EQ(next, fake.callCount);
        EXPECT_EQ(runState.passTotal, knownViewSum[6]) << c.cores << " cores, " << c.started << " started";
        EXPECT_TRUE(onlySquareWritten()) << c.cores << " cores, " << c.started << " started";
        EXPECT_EQ(runState.nextRow, 599 + (c.started > 0 ? c.started : 1));
        EXPECT_TRUE(runCheck.valid) << c.cores << " cores, " << c.started << " started: view sum "
                                    << runCheck.countedSum;
        EXPECT_EQ(runCheck.workersRan, static_cast<uint32_t>(c.started));
        EXPECT_EQ(runCheck.workersWanted, static_cast<uint32_t>(wanted));
        EXPECT_EQ(fake.misuse, 0) << fake.firstMisuse;
    }
}

// The fake runs a view's workers one after another: worker 0 takes its own
// first row and every claim left, each later worker only its own first row.
// With whole rows asked for, those first rows are the view's costliest (the
// rows costliestRowsFirst puts first); the program's own run keeps rows 1 to
// 3. Either way every row is rendered once and checked against its known sum.
TEST(Schedule, WholeRowsAreHandedOutCostliestFirst) {
    buildPalette();
    for (const bool wholeRows : {false, true}) {
        fakeReset();
        resetRunState();
        runState.coreCount = 4;
        runState.viewIndex = 6;
        RunPlan plan;
        plan.wholeRows = wholeRows;
        plan.checkEveryRow = true;
        runView(plan);
        SCOPED_TRACE(wholeRows ? "whole rows" : "the program's own run");
        EXPECT_EQ(runState.passTotal, knownViewSum[6]);
        EXPECT_TRUE(runCheck.valid) << "row " << runCheck.failedRow << " failed";
        EXPECT_TRUE(onlySquareWritten());
        const int16_t* costliest = costliestRowsFirst(6);
        for (int w = 1; w < 4; ++w) {
            const int row = wholeRows ? costliest[w] : w;
            EXPECT_EQ(rowRecords[row].worker, w) << "row " << row;
        }
        int byWorker0 = 0;
        for (int row = 0; row < viewSize; ++row) byWorker0 += rowRecords[row].worker == 0;
        EXPECT_EQ(byWorker0, viewSize - 3);
    }
}

}  // namespace
