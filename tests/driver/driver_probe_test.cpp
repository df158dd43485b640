// The probe: the processor count from the platform and the brand copied into
// the report, with the fake answering the count. The gate and the brand
// against the processor are checked by driver_program.sh under emulation.
#include <gtest/gtest.h>

#include <cstring>

#include "probe.h"
#include "report.h"
#include "fake_platform.h"
#include "driver_fake_checks.h"

namespace {

// The platform's processor count, and --threads's number where it is asked
// for and fits: workers per view either way.
TEST(Probe, SetsCoreCountAndCopiesTheBrandIntoTheReport) {
    const struct {
        int processors;
        uint32_t asked;
        uint32_t cores;
    } cases[] = {{2, 0, 2}, {4, 0, 4}, {48, 0, 48}, {8192, 0, 8192}, {15, 1, 1}, {15, 15, 15}, {0, 0, 0}};
    for (const auto& c : cases) {
        fakeReset();
        resetRunState();
        fake.processors = c.processors;
        threadsAsked = c.asked;
        const ProbeResult found = probeSystem();
        // This machine has SSE4.1 (the kernel tests need it): the probe says
        // so and what it counted, and asks the platform for nothing else.
        EXPECT_TRUE(found.sse41);
        EXPECT_EQ(found.coreCount, c.cores);
        EXPECT_EQ(fake.callCount, 1);
        EXPECT_EQ(fake.calls[0].kind, FakeCallKind::processorCount);
        EXPECT_EQ(runState.coreCount, c.cores) << c.processors << " processors, " << c.asked << " asked";
        EXPECT_EQ(processorsFound, static_cast<uint32_t>(c.processors));
    }
    threadsAsked = 0;
    char brand[brandSize];
    readBrandString(brand);
    EXPECT_EQ(std::memcmp(brandString, brand, brandSize), 0);
    EXPECT_EQ(std::memcmp(reportText + brandOffset, brand, brandSize), 0);
}

}  // namespace
