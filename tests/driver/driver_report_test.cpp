// The report text: the speed and core count fields at their offsets, the
// brand bytes, and the speed from the run total and the elapsed ticks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "probe.h"
#include "report.h"
#include "fake_platform.h"

namespace {

// The program's own template, as the text starts.
void resetReport() { std::memcpy(reportText, reportTemplate, sizeof(reportText)); }

std::string span(int from, int to) { return std::string(reportText + from, reportText + to + 1); }

TEST(Report, TemplateHoldsItsTextsAtTheirOffsets) {
    resetReport();
    ASSERT_EQ(sizeof(reportText), 166u) << "154 characters, room for a fourth digit and ten more of the speed, and the NUL";
    EXPECT_EQ(span(0, 36), "Speed [Million Iterations / Second] :");
    EXPECT_EQ(span(37, 48), std::string(12, ' '));
    EXPECT_EQ(span(49, 50), "\r\r");
    EXPECT_EQ(span(51, 78), "Logical CPU cores detected :");
    EXPECT_EQ(span(79, 82), "    ");
    EXPECT_EQ(span(83, 84), "\r\r");
    EXPECT_EQ(span(85, 105), "CPU Brand detected : ");
    EXPECT_EQ(span(106, 153), "123456789012345678901234567890123456789012345678");
    EXPECT_EQ(reportText[154], '\0');
}

// Written one after the other into the same text, longest first, so that a
// shorter value must also clear what a longer one left.
TEST(Report, SpeedFieldStartsAtOffset38AndKeepsTheLineBreak) {
    struct Case {
        uint32_t v;
        const char* shown;  // offsets 38..48
    };
    const Case cases[] = {
        {4294967295u, "4294967.295"},  // ten digits fill the field to the line break
        {123456789, "123456.789 "},    // nine digits: one trailing blank is left
        {99999999, "99999.999  "},     // eight digits: both blanks still fit
        {98765, "98.765     "},
        {499462, "499.462    "},
        {1000, "1.000      "},
        {987, "0.987      "},
        {65, "0.065      "},
        {7, "0.007      "},
        {0, "0.000      "},
    };
    resetReport();
    for (const Case& c : cases) {
        writeSpeedField(c.v);
        EXPECT_EQ(span(37, 50), std::string(" ") + c.shown + "\r\r") << "v = " << c.v;
        EXPECT_EQ(span(0, 36), "Speed [Million Iterations / Second] :");
        EXPECT_EQ(span(51, 78), "Logical CPU cores detected :");
    }
}

TEST(Report, CoreFieldStartsAtOffset80) {
    struct Case {
        uint32_t cores;
        const char* shown;  // offsets 79..84
    };
    const Case cases[] = {{32, " 32 \r\r"}, {12, " 12 \r\r"}, {8, " 8  \r\r"}, {1, " 1  \r\r"}, {999, " 999\r\r"}};
    resetReport();
    for (const Case& c : cases) {
        writeCoreField(c.cores);
        EXPECT_EQ(span(79, 84), c.shown) << "cores = " << c.cores;
        EXPECT_EQ(span(85, 105), "CPU Brand detected : ");
        EXPECT_EQ(std::strlen(reportText), 154u);
    }
}

// From 1000 processors the count takes a fourth place and the rest of the
// text, the brand too, moves on by one; back under 1000 it is as before.
TEST(Report, CoreFieldOfFourDigitsMovesTheRestOnByOne) {
    const char brand[brandSize + 1] = "Vendor(R) Many-Core Processor 8192 @ 2.00GHz   ";
    struct Case {
        uint32_t cores;
        const char* shown;  // from offset 79 to the brand's first byte
    };
    const Case cases[] = {{1000, " 1000\r\rCPU Brand detected : V"}, {8192, " 8192\r\rCPU Brand detected : V"},
                          {48, " 48 \r\rCPU Brand detected : V"},    {1024, " 1024\r\rCPU Brand detected : V"},
                          {255, " 255\r\rCPU Brand detected : V"}};
    resetReport();
    writeBrandField(brand);
    for (const Case& c : cases) {
        writeCoreField(c.cores);
        const size_t shift = c.cores >= 1000 ? 1 : 0;
        EXPECT_EQ(span(79, static_cast<int>(brandOffset + shift)), c.shown) << "cores = " << c.cores;
        EXPECT_EQ(std::memcmp(reportText + brandOffset + shift, brand, brandSize), 0) << "cores = " << c.cores;
        EXPECT_EQ(std::strlen(reportText), brandOffset + shift + std::strlen(brand)) << "cores = " << c.cores;
    }
    // The brand written after a four-digit count lands after it too.
    writeCoreField(4096);
    const char other[brandSize] = "Other brand";  // all 48 bytes, as the probe gives them
    writeBrandField(other);
    EXPECT_EQ(span(brandOffset + 1, brandOffset + 11), "Other brand");
    resetReport();
}

TEST(Report, BrandBytesReplaceThePlaceholderNulsIncluded) {
    struct Case {
        const char* brand;
    };
    const Case cases[] = {{"Intel(R) Core(TM) i7 CPU"}, {"        Intel(R) Xeon(R) CPU E5-2690 v4 @ 2.60GHz"}};
    for (const Case& c : cases) {
        resetReport();
        char brand[brandSize] = {};
        std::memcpy(brand, c.brand, std::strlen(c.brand) < brandSize ? std::strlen(c.brand) : brandSize);
        writeBrandField(brand);
        EXPECT_EQ(std::memcmp(reportText + brandOffset, brand, brandSize), 0) << c.brand;
        EXPECT_EQ(reportText[154], '\0');
        const size_t shown = std::strlen(c.brand) < brandSize ? std::strlen(c.brand) : brandSize;
        // The text ends at the brand's first NUL; leading blanks stay.
        EXPECT_EQ(std::strlen(reportText), brandOffset + shown) << c.brand;
        EXPECT_EQ(span(85, 105), "CPU Brand detected : ");
    }
}

TEST(Report, SpeedIsRunTotalOverEighthsOfMillisecondsRoundedHalfToEven) {
    struct Case {
        uint32_t runTotal;
        uint32_t elapsedMs;
        int32_t speed;
    };
    const Case cases[] = {
        {1248654920, 20000, 499462},  // 499 461.968
        {1248654920, 20007, 499462},  // the three low bits of the time are dropped
        {1248654920, 19999, 499662},  // 2499 units: 499 661.833
        {5, 16, 2},                   // 2.5 goes down to even
        {7, 16, 4},                   // 3.5 goes up to even
        {3, 16, 2},                   // 1.5 goes up to even
        {0xFFFFF000u, 8192, -4},      // the run total is read as signed
        // Under 8 ms is one unit: no division by zero, the run total itself.
        {1248654920, 7, 1248654920},
        {1248654920, 0, 1248654920},
        {0, 0, 0},
        // The quotient's extremes: 2^31 - 1 and -2^31 in one unit, both kept.
        {0x7FFFFFFFu, 0, INT32_MAX},
        {0x80000000u, 3, INT32_MIN},
        {0x7FFFFFFFu, 15, INT32_MAX},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 0},  // -1 over 2^29 - 1 units
    };
    for (const Case& c : cases)
        EXPECT_EQ(computeSpeed(c.runTotal, c.elapsedMs), c.speed) << c.runTotal << " in " << c.elapsedMs << " ms";
}

TEST(Report, SpeedFromNanosecondsInTheSameUnit) {
    const struct {
        uint32_t runTotal;
        uint64_t nanos;
        int64_t speed;
    } cases[] = {
        {1248654920, 20000000000ull, 499462},  // the same 20 s as the tick gives
        {1248654920, 348000000ull, 28704711},  // 348 ms: 28 704.711, where the tick's 43 units give 29 038.487
        {1248654920, 1ull, 9989239360000000},  // every digit kept
        {1248654920, 0ull, 9989239360000000},  // no division by zero
        {0xFFFFFFFFu, 1ull, 34359738360000000},  // the most there can be: the run total read unsigned
        {5, 80000ull, 500},                    // 40 iterations in 80 us: 0.5 per us
        {0, 1000ull, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(speedFromNanos(c.runTotal, c.nanos), c.speed) << c.runTotal << " in " << c.nanos << " ns";
}

// Where the platform times the score to the nanosecond, fillReport takes the
// clock, not the tick.
TEST(Report, FillTakesTheClockWhereTheScoreIsTimedSo) {
    fakeReset();
    resetReport();
    fake.scoreFromTicks = false;
    fake.nanosStart = 5000000000ull + 341234567ull;
    runState.runTotal = 1248654920;
    runState.coreCount = 15;
    startNanos = 5000000000ull;
    fillReport();
    EXPECT_EQ(fake.tickCalls, 0);
    EXPECT_EQ(elapsedNanos, 341234567ull);
    EXPECT_EQ(elapsedMs, 341u);
    EXPECT_EQ(speedValue, 29273820);  // 9 989 239 360 / 341 234.567 us
    EXPECT_EQ(span(37, 50), " 29273.820  \r\r");
}

// The largest machines the Linux program runs on, up to 8192 processors at
// 10 000 M/s each: the speed keeps every digit, and from 10 000 000 M/s its
// field takes a twelfth place, the rest of the text one place on; a speed
// after it that fits the field puts everything back.
TEST(Report, SpeedsOfTheLargestMachinesKeepEveryDigit) {
    const char brand[brandSize + 1] = "Vendor(R) Many-Core Processor 8192 @ 3.00GHz   ";
    const struct {
        uint32_t cores;
        uint64_t nanos;
        uint64_t speed;
        const char* message;
    } cases[] = {
        // 8192 processors at some 3050 M/s.
        {8192, 400000ull, 24973098400ull,
         "Speed [Million Iterations / Second] : 24973098.400\r\rLogical CPU cores detected : 8192\r\r"},
        // At some 10 000 M/s each.
        {8192, 121000ull, 82555697190ull,
         "Speed [Million Iterations / Second] : 82555697.190\r\rLogical CPU cores detected : 8192\r\r"},
        // Past the old ceiling of 2147483.647, within the field.
        {4096, 1000000ull, 9989239360ull,
         "Speed [Million Iterations / Second] : 9989239.360\r\rLogical CPU cores detected : 4096\r\r"},
        {960, 400000ull, 24973098400ull,
         "Speed [Million Iterations / Second] : 24973098.400\r\rLogical CPU cores detected : 960\r\r"},
        // Today's speeds as they always are.
        {15, 341234567ull, 29273820ull,
         "Speed [Million Iterations / Second] : 29273.820  \r\rLogical CPU cores detected : 15 \r\r"},
    };
    fakeReset();
    resetReport();
    writeBrandField(brand);
    fake.scoreFromTicks = false;
    runState.runTotal = 1248654920;
    for (const auto& c : cases) {
        fake.nanosStart = 1000000000ull + c.nanos;
        fake.nanosCalls = 0;
        startNanos = 1000000000ull;
        runState.coreCount = c.cores;
        runCheck = RunCheck{};
        fillReport();
        EXPECT_EQ(static_cast<uint64_t>(speedValue), c.speed) << c.nanos << " ns";
        const std::string message = reportMessage();
        EXPECT_EQ(message, std::string(c.message) + "CPU Brand detected : " + std::string(brand)) << c.nanos << " ns";
    }
    resetReport();
}

TEST(Report, FillTakesTheEndTickAcrossTheWrap) {
    fakeReset();
    resetReport();
    runState.runTotal = 1248654920;
    runState.coreCount = 12;
    runState.startTick = 0xFFFFF000u;
    fake.tickStart = 0xFFFFF000u + 20000u;  // wraps past 2^32
    fillReport();
    EXPECT_EQ(fake.tickCalls, 1);
    EXPECT_EQ(speedValue, 499462);
    EXPECT_EQ(span(37, 50), " 499.462    \r\r");
    EXPECT_EQ(span(79, 84), " 12 \r\r");

    // A negative speed is shown as its unsigned reading.
    runState.runTotal = 0xFFFFF000u;
    runState.startTick = 100;
    fake.tickStart = 100 + 8192;
    fake.tickCalls = 0;
    fillReport();
    EXPECT_EQ(speedValue, -4);
    EXPECT_EQ(span(38, 48), "4294967.292");
}

}  // namespace
