// The Linux real-time policy as plain functions: what a view's workers and
// the main thread do for each set of facts, the budget and its text.
#include <gtest/gtest.h>

#include "realtime.h"

namespace {

TEST(RealTimePolicy, PlanOfAView) {
    const struct {
        ViewFacts facts;
        ViewPlan plan;
    } cases[] = {
        // realTimeLeft eachAlone mainRealTime pictureShown oneLevel
        //   -> realTime watch mainBeside mainSpins mainAfter0
        {{true, true, true, false, false}, {true, true, true, true, false}},      // off-screen: the main thread watches for the end
        {{true, true, true, true, false}, {true, true, true, false, false}},      // a picture: it sleeps beside worker 0
        {{true, false, true, false, false}, {true, false, false, false, false}},  // workers share processors: they sleep
        {{true, true, false, false, false}, {true, false, false, false, false}},  // the main thread is not real-time
        {{false, true, true, false, false}, {false, false, false, false, false}}, // past the budget
        // A run kept at one normal level: its workers watch, and the main
        // thread, which would starve worker 0 spinning above it, sleeps beside
        // it until worker 0's end (off-screen) and never makes its run.
        {{false, true, true, false, true}, {false, true, true, false, true}},
        {{false, true, true, true, true}, {false, true, true, false, false}},
        {{false, false, true, false, true}, {false, false, false, false, false}},
        {{false, true, false, false, true}, {false, false, false, false, false}},
    };
    for (const auto& c : cases) {
        const ViewPlan plan = planView(c.facts);
        EXPECT_EQ(plan.realTime, c.plan.realTime);
        EXPECT_EQ(plan.watch, c.plan.watch);
        EXPECT_EQ(plan.mainBeside, c.plan.mainBeside);
        EXPECT_EQ(plan.mainSpins, c.plan.mainSpins);
        EXPECT_EQ(plan.mainAfter0, c.plan.mainAfter0);
    }
}

TEST(RealTimePolicy, WhoWatchesAndWhoLowersItself) {
    const ViewPlan offScreen = planView({true, true, true, false});
    const ViewPlan picture = planView({true, true, true, true});
    const ViewPlan sharing = planView({true, false, true, false});
    // Off-screen worker 0 leaves its processor to the main thread at once.
    EXPECT_FALSE(workerWatches(offScreen, 0));
    EXPECT_TRUE(workerWatches(offScreen, 1));
    EXPECT_TRUE(workerWatches(picture, 0));
    EXPECT_TRUE(workerWatches(picture, 5));
    EXPECT_FALSE(workerWatches(sharing, 1));
    // With a picture only the first to end lowers itself, worker 0 only when alone.
    EXPECT_TRUE(workerLowers(picture, true, 1, 4, true));
    EXPECT_FALSE(workerLowers(picture, true, 1, 4, false));
    EXPECT_FALSE(workerLowers(picture, true, 0, 4, true));
    EXPECT_TRUE(workerLowers(picture, true, 0, 1, true));
    EXPECT_FALSE(workerLowers(offScreen, false, 1, 4, true));
    EXPECT_FALSE(workerLowers(sharing, true, 1, 4, true));
}

TEST(RealTimePolicy, BudgetAndItsText) {
    EXPECT_TRUE(realTimeFits(0, 0, -1)) << "no budget";
    EXPECT_TRUE(realTimeFits(900, 49, 950));
    EXPECT_FALSE(realTimeFits(900, 50, 950)) << "the next view would reach the budget";
    EXPECT_FALSE(realTimeFits(1000, 0, 950));
    EXPECT_EQ(budgetFromText("950000\n"), 950000000LL);
    EXPECT_EQ(budgetFromText("-1\n"), -1);
    EXPECT_EQ(budgetFromText(""), -1);
    EXPECT_EQ(budgetFromText("x"), -1);
    EXPECT_EQ(budgetFromText("0"), 0);
}

}  // namespace
