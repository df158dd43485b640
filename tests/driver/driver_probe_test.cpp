// The probe: the processor count from the affinity mask and the brand copied
// into the report, with the fake answering the mask. The gate and the brand
// against the processor are checked by driver_program.sh under emulation.
#include <gtest/gtest.h>

#include <cstring>

#include "probe.h"
#include "report.h"
#include "fake_platform.h"
#include "driver_fake_checks.h"

namespace {

TEST(Probe, CountsTheLow32BitsOfTheProcessMask) {
    const struct {
        uint32_t mask;
        uint32_t cores;
    } cases[] = {{0x0000000F, 4}, {0x00000005, 2}, {0x00000001, 1}, {0x80000001, 2},
                 {0xFFFFFFFF, 32}, {0x00000000, 0}, {0x00010000, 1}};
    for (const auto& c : cases) EXPECT_EQ(countCores(c.mask), c.cores) << std::hex << c.mask;
}

TEST(Probe, SetsCoreCountAndCopiesTheBrandIntoTheReport) {
    for (uint32_t mask : {0x00000005u, 0x0000000Fu}) {
        fakeReset();
        resetRunState();
        fake.processMask = mask;
        fake.systemMask = 0xFF;
        const ProbeResult found = probeSystem();
        // This machine has SSE4.1 (the kernel tests need it): the probe says
        // so and what it counted, and asks the platform for nothing else.
        EXPECT_TRUE(found.sse41);
        EXPECT_EQ(found.coreCount, countCores(mask));
        EXPECT_EQ(fake.callCount, 1);
        EXPECT_EQ(fake.calls[0].kind, FakeCallKind::processAffinity);
        EXPECT_EQ(runState.coreCount, countCores(mask));
        EXPECT_EQ(runState.processMask, mask);
        EXPECT_EQ(runState.systemMask, 0xFFu);
    }
    char brand[brandSize];
    readBrandString(brand);
    EXPECT_EQ(std::memcmp(brandString, brand, brandSize), 0);
    EXPECT_EQ(std::memcmp(reportText + brandOffset, brand, brandSize), 0);
}

}  // namespace
