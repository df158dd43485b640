// The Linux pool's deadline for a view's workers as plain functions: which
// slices of the wait count, and how long a view may take before it is stuck.
#include <gtest/gtest.h>

#include "view_deadline.h"

namespace {

constexpr uint64_t ms = 1000 * 1000;

TEST(ViewDeadline, AStopOfTheProcessCountsOneSliceAtMost) {
    EXPECT_EQ(countedSlice(16 * ms), 16 * ms) << "a frame interval between wakes";
    EXPECT_EQ(countedSlice(countedSliceNs), countedSliceNs);
    EXPECT_EQ(countedSlice(1800 * ms), countedSliceNs) << "a stop of 1.8 s";
    EXPECT_EQ(countedSlice(3600 * 1000 * ms), countedSliceNs) << "a stop of an hour";
    EXPECT_EQ(countedSlice(0), 0u);
}

TEST(ViewDeadline, TheFloorOrTwentyTimesTheSlowestViewOrTheOthersTime) {
    const struct {
        uint64_t longestViewNs, lastEndNs, stuckAfterNs;
    } cases[] = {
        {0, 0, stuckFloorNs},  // the first view, no worker ended
        {300 * ms, 40 * ms, stuckFloorNs},
        {500 * ms, 0, stuckFloorNs},  // 20 x 500 ms is the floor itself
        {501 * ms, 0, 20 * 501 * ms},
        {100 * ms, 2000 * ms, 40000 * ms},  // the others took 2 s: 40 s
        {3000 * ms, 2000 * ms, 60000 * ms},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stuckAfterNs(c.longestViewNs, c.lastEndNs), c.stuckAfterNs)
            << "longest view " << c.longestViewNs / ms << " ms, last end " << c.lastEndNs / ms << " ms";
}

}  // namespace
