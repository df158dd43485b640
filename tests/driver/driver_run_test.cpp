// The whole main sequence through the recording fake, rendering for real:
// the order of the steps, the 80 views, the run total and the report shown.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "main_sequence.h"
#include "probe.h"
#include "report.h"
#include "fake_platform.h"
#include "driver_fake_checks.h"
#include "known_sums.h"

namespace {

TEST(WholeRun, MainSequenceThroughTheFake) {
    fakeReset();
    resetRunState();
    std::memset(palette, 0, sizeof(palette));
    fake.processors = 4;
    fake.tickStart = 0xFFFFF000u;  // the run crosses the wrap of the tick
    fake.tickStep = 20000;
    ASSERT_TRUE(runBenchmarkToExit());
    EXPECT_EQ(fake.misuse, 0) << fake.firstMisuse;

    // Start-up: the claim, probe, display, palette (seen through palette[1]), lock, priority, the
    // workers made ready, tick, the process's CPU time.
    const FakeCallKind startUp[] = {FakeCallKind::processStart,   FakeCallKind::processorCount,
                                    FakeCallKind::displayOpen,    FakeCallKind::displayLock,
                                    FakeCallKind::processRaisePriority, FakeCallKind::workersPrepare,
                                    FakeCallKind::tickCount, FakeCallKind::processCpuNanos};
    int at = 0;
    for (FakeCallKind kind : startUp) {
        ASSERT_LT(at, fake.callCount);
        EXPECT_EQ(fake.calls[at].kind, kind) << "start-up call " << at;
        ++at;
    }
    EXPECT_EQ(fake.calls[2].value, 0u) << "palette built before the display was opened";
    EXPECT_EQ(fake.calls[3].value, colorRamp[1]) << "palette not built before the lock";

    int32_t order[passCount * viewCount];
    for (int i = 0; i < passCount * viewCount; ++i) order[i] = viewCount - 1 - i % viewCount;
    int next = 0;
    ASSERT_TRUE(scheduleFollows(at, 4, 4, order, passCount * viewCount, &next));

    // Shut-down: end tick, the quota and the process's CPU time for the check, display closed,
    // report shown, exit; nothing after.
    const FakeCallKind shutDown[] = {FakeCallKind::tickCount,    FakeCallKind::processCpuQuota,
                                     FakeCallKind::processCpuNanos, FakeCallKind::displayClose,
                                     FakeCallKind::messageBox,   FakeCallKind::processExit};
    ASSERT_EQ(fake.callCount, next + 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(fake.calls[next + i].kind, shutDown[i]) << "shut-down call " << i;
    EXPECT_EQ(fake.calls[next + 5].value, 0u) << "exit code of a sound run";

    EXPECT_EQ(runState.coreCount, 4u);
    EXPECT_EQ(runState.startTick, 0xFFFFF000u);
    EXPECT_EQ(runState.runTotal, knownRunTotal);
    EXPECT_EQ(runState.passTotal, 0u);
    EXPECT_EQ(speedValue, 499462);

    // The last image on the surface is view 0, whose pixel (0, 0) has escape index 29.
    EXPECT_TRUE(onlySquareWritten());
    EXPECT_EQ(fake.frame[imageLeftBytes / 4], colorRamp[29]);

    char brand[brandSize];
    readBrandString(brand);
    std::string want = "Speed [Million Iterations / Second] : 499.462    \r\r"
                       "Logical CPU cores detected : 4  \r\r"
                       "CPU Brand detected : ";
    want += std::string(brand, strnlen(brand, brandSize));
    EXPECT_EQ(std::string(fake.messageText), want);
    EXPECT_STREQ(fake.messageCaption, "Zelvik Mandelbrot Benchmark V 2.71R-32b-MT_SSE4.1");
}

}  // namespace
