// The command line: the options it takes and refuses, what each combination
// does through the recording fake, and the result's figures as text and JSON.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "command_line.h"
#include "kernel.h"
#include "row_sums.h"
#include "options.h"
#include "screening.h"
#include "screening_modes.h"
#include "screen_log.h"
#include "progress.h"
#include "results.h"
#include "fake_platform.h"
#include "driver_fake_checks.h"

namespace {

// A machine as the program hands it to the results: `cores` workers a view
// on `processors` processors, its brand NUL-padded as CPUID gives it.
struct TestMachine {
    char brand[brandSize] = {};
    MachineFacts facts;
    TestMachine(uint32_t cores, uint32_t processors, const char* name) : facts{cores, processors, brand} {
        std::memcpy(brand, name, std::strlen(name));
    }
    TestMachine(const TestMachine&) = delete;  // facts points at its own brand
};

using nlohmann::json;

struct ParseCase {
    std::vector<const char*> args;
    bool ok;
    CommandLine want;   // when ok
    const char* named;  // when not: what the message must name
};

TEST(CommandLineParse, OptionsAloneAndCombinedAndTheRefusals) {
    const ParseCase cases[] = {
        {{}, true, {}, nullptr},
        {{"--help"}, true, {.help = true}, nullptr},
        {{"-h"}, true, {.help = true}, nullptr},
        {{"--version"}, true, {.version = true}, nullptr},
        {{"--headless"}, true, {.headless = true}, nullptr},
        {{"--json"}, true, {.json = true}, nullptr},
        {{"--runs", "3"}, true, {.runsGiven = true, .runs = 3}, nullptr},
        {{"--runs=12"}, true, {.runsGiven = true, .runs = 12}, nullptr},
        {{"--runs", "1000"}, true, {.runsGiven = true, .runs = 1000}, nullptr},
        {{"--json", "--runs", "3", "--headless"}, true, {.headless = true, .json = true, .runsGiven = true, .runs = 3},
         nullptr},
        // --help ends the reading: what follows it is not looked at.
        {{"--json", "--help", "--bogus"}, true, {.help = true, .json = true}, nullptr},
        {{"--bogus"}, false, {}, "'--bogus'"},
        {{"--json=yes"}, false, {}, "'--json=yes'"},
        {{"-x"}, false, {}, "'-x'"},
        {{"--bogus", "--help"}, false, {}, "'--bogus'"},
        {{"report"}, false, {}, "'report'"},
        {{"-"}, false, {}, "'-'"},
        {{"--runs"}, false, {}, "--runs"},
        {{"--json", "--runs"}, false, {}, "--runs"},
        {{"--runs", "0"}, false, {}, "--runs"},
        {{"--runs", "000"}, false, {}, "--runs"},
        {{"--runs", "1001"}, false, {}, "--runs"},
        {{"--runs", "99999999999999999999"}, false, {}, "--runs"},
        // An argument that looks like an option is never an option's value.
        {{"--runs", "-3"}, false, {}, "--runs needs a number"},
        {{"--runs", "3x"}, false, {}, "'3x'"},
        {{"--runs", ""}, false, {}, "--runs"},
        {{"--runs="}, false, {}, "--runs"},
        {{"--runs", "--json"}, false, {}, "--runs needs a number"},
        {{"--threads"}, false, {}, "--threads"},
        {{"--stress"}, false, {}, "--stress"},
        {{"--stress", "90"}, false, {}, "'90'"},
        {{"--stress", "1.5h"}, false, {}, "'1.5h'"},
        {{"--stress", "0s"}, false, {}, "'0s'"},
        {{"--stress", "101d"}, false, {}, "'101d'"},
        {{"--stress", "1h30m", "--json"}, true, {.json = true, .stressSeconds = 5400}, nullptr},
        {{"--stress", "-5s"}, false, {}, "--stress needs a duration"},
        {{"--stress", "--json"}, false, {}, "--stress needs a duration"},
        {{"--stress", "2401h"}, false, {}, "'2401h'"},
        {{"--stress", "5s", "--runs", "2"}, false, {}, "--stress and --runs"},
        {{"--stress", "5s", "--each-processor", "--cycles", "2", "--order=alternate", "--log", "s.log"},
         true,
         {.stressSeconds = 5, .eachProcessor = true, .cyclesGiven = true, .cycles = 2, .orderGiven = true,
          .orderAlternate = true, .log = "s.log"},
         nullptr},
        {{"--each-processor", "--stress", "5s", "--order", "set"}, true,
         {.stressSeconds = 5, .eachProcessor = true, .orderGiven = true}, nullptr},
        {{"--each-processor", "--stress", "5s", "--cycles", "0"}, false, {}, "--cycles takes"},
        {{"--each-processor", "--stress", "5s", "--cycles", "100001"}, false, {}, "'100001'"},
        {{"--each-processor", "--stress", "5s", "--order", "random"}, false, {}, "'random'"},
        {{"--each-processor", "--stress", "5s", "--log"}, false, {}, "--log needs a file"},
        // A file-taking option never takes the next option as its file; a
        // file whose name starts with '-' is given after '='.
        {{"--stress", "5s", "--log", "--json"}, false, {}, "--log needs a file name; one that starts with '-' is given as --log=NAME"},
        {{"--stress", "5s", "--log", "-h"}, false, {}, "--log needs a file name"},
        {{"--stress", "5s", "--log=--json"}, true, {.stressSeconds = 5, .log = "--json"}, nullptr},
        {{"--stress", "5s", "--log", "-"}, true, {.stressSeconds = 5, .log = "-"}, nullptr},
        {{"--metrics", "--headless"}, false, {}, "--metrics needs a file name; one that starts with '-' is given as --metrics=NAME"},
        {{"--metrics=--headless.prom", "--json"}, true, {.json = true, .metrics = "--headless.prom"}, nullptr},
        {{"--each-processor", "--stress", "5s", "--cycles", "--json"}, false, {}, "--cycles needs a number"},
        {{"--each-processor", "--stress", "5s", "--order", "--json"}, false, {}, "--order needs set or alternate"},
        {{"--each-processor", "--passes", "--json"}, false, {}, "--passes needs a number"},
        {{"--threads", "--json"}, false, {}, "--threads needs a number"},
        {{"--threads", "-1"}, false, {}, "--threads needs a number"},
        // A repeated option is refused, never taken over the first, in
        // either form, a flag as well as a value.
        {{"--runs", "2", "--runs", "5"}, false, {}, "--runs is given twice"},
        {{"--runs=2", "--runs", "2"}, false, {}, "--runs is given twice"},
        {{"--json", "--headless", "--json"}, false, {}, "--json is given twice"},
        {{"--stress", "5s", "--log=a.log", "--log=b.log"}, false, {}, "--log is given twice"},
        {{"--metrics", "a.prom", "--runs", "2", "--metrics", "a.prom"}, false, {}, "--metrics is given twice"},
        {{"--each-processor", "--each-processor"}, false, {}, "--each-processor is given twice"},
        {{"--each-processor", "--cycles", "2"}, false, {}, "--cycles and --order go only"},
        {{"--stress", "5s", "--order", "set"}, false, {}, "--cycles and --order go only"},
        {{"--log", "s.log"}, false, {}, "--log goes only with --stress or --each-processor"},
        {{"--runs", "3", "--log", "s.log"}, false, {}, "--log goes only with --stress or --each-processor"},
        {{"--stress", "5s", "--log", "s.log"}, true, {.stressSeconds = 5, .log = "s.log"}, nullptr},
        {{"--each-processor", "--log=s.log"}, true, {.eachProcessor = true, .log = "s.log"}, nullptr},
        {{"--each-processor", "--threads", "2"}, false, {}, "--threads"},
        {{"--each-processor", "--runs", "2"}, false, {}, "--each-processor and --runs"},
        {{"--passes", "2"}, false, {}, "--passes goes only with --each-processor"},
        {{"--each-processor", "--passes", "11"}, false, {}, "'11'"},
        {{"--each-processor", "--passes", "0"}, false, {}, "'0'"},
        {{"--json", "--metrics", "/run/z.prom"}, true, {.json = true, .metrics = "/run/z.prom"}, nullptr},
        {{"--each-processor", "--metrics=z.prom"}, true, {.eachProcessor = true, .metrics = "z.prom"}, nullptr},
        {{"--metrics"}, false, {}, "--metrics needs a file"},
        {{"--metrics="}, false, {}, "--metrics needs a file"},
        {{"--metrics", "z.txt"}, false, {}, "ending in .prom"},
        {{"--metrics", "/run/z.prom/"}, false, {}, "ending in .prom"},
        {{"--metrics=/run/.prom"}, false, {}, "ending in .prom"},
        {{"--metrics", "z.prom.tmp"}, false, {}, "ending in .prom"},
        {{"--each-processor", "--stress", "5s", "--summary-only"}, true,
         {.stressSeconds = 5, .eachProcessor = true, .summaryOnly = true}, nullptr},
        {{"--stress", "5s", "--summary-only"}, false, {}, "--summary-only goes only with --each-processor --stress"},
        {{"--each-processor", "--stress", "5s", "--parallel", "4"}, true,
         {.stressSeconds = 5, .eachProcessor = true, .parallelGiven = true, .parallel = 4}, nullptr},
        {{"--each-processor", "--stress", "5s", "--parallel=1024"}, true,
         {.stressSeconds = 5, .eachProcessor = true, .parallelGiven = true, .parallel = 1024}, nullptr},
        {{"--each-processor", "--stress", "5s", "--parallel", "0"}, false, {}, "--parallel takes a whole number from 1 to 1024, not '0'"},
        {{"--each-processor", "--stress", "5s", "--parallel", "1025"}, false, {}, "'1025'"},
        {{"--each-processor", "--stress", "5s", "--parallel", "--json"}, false, {}, "--parallel needs a number"},
        {{"--each-processor", "--parallel", "2"}, false, {}, "--parallel goes only with --each-processor --stress"},
        {{"--each-processor", "--summary-only"}, false, {}, "--summary-only goes only"},
        {{"--each-processor", "--stress", "5s", "--summary-only", "--json"}, false, {}, "\"summary\""},
        {{"--each-processor", "--stress", "5s", "--threads-per-core", "2"}, true,
         {.stressSeconds = 5, .eachProcessor = true, .threadsPerCoreGiven = true, .threadsPerCore = 2}, nullptr},
        {{"--each-processor", "--stress", "5s", "--threads-per-core=1"}, true,
         {.stressSeconds = 5, .eachProcessor = true, .threadsPerCoreGiven = true}, nullptr},
        {{"--each-processor", "--stress", "5s", "--threads-per-core", "4"}, false, {}, "'4'"},
        {{"--each-processor", "--stress", "5s", "--threads-per-core"}, false, {}, "--threads-per-core takes 1 or 2"},
        {{"--each-processor", "--threads-per-core", "2"}, false, {}, "--threads-per-core goes only"},
    };
    for (const ParseCase& c : cases) {
        std::vector<const char*> argv = {"zrtbench"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string name;
        for (const char* a : c.args) name += std::string(" ") + a;
        CommandLine got;
        got.runs = 77;
        char error[commandErrorSize];
        const bool ok = parseCommandLine(static_cast<int>(argv.size()), argv.data(), &got, error);
        ASSERT_EQ(ok, c.ok) << "zrtbench" << name << ": " << error;
        if (ok) {
            EXPECT_EQ(got.help, c.want.help) << name;
            EXPECT_EQ(got.version, c.want.version) << name;
            EXPECT_EQ(got.headless, c.want.headless) << name;
            EXPECT_EQ(got.json, c.want.json) << name;
            EXPECT_EQ(got.runsGiven, c.want.runsGiven) << name;
            EXPECT_EQ(got.runs, c.want.runs) << name;
            EXPECT_EQ(got.eachProcessor, c.want.eachProcessor) << name;
            EXPECT_EQ(got.stressSeconds, c.want.stressSeconds) << name;
            EXPECT_EQ(got.cycles, c.want.cycles) << name;
            EXPECT_EQ(got.orderAlternate, c.want.orderAlternate) << name;
            EXPECT_EQ(got.summaryOnly, c.want.summaryOnly) << name;
            EXPECT_EQ(got.threadsPerCore, c.want.threadsPerCore) << name;
            EXPECT_EQ(got.parallel, c.want.parallel) << name;
            EXPECT_STREQ(got.log != nullptr ? got.log : "(none)", c.want.log != nullptr ? c.want.log : "(none)") << name;
            EXPECT_STREQ(got.metrics != nullptr ? got.metrics : "(none)", c.want.metrics != nullptr ? c.want.metrics : "(none)")
                << name;
            continue;
        }
        const std::string message = error;
        EXPECT_NE(message.find(c.named), std::string::npos) << name << ": " << message;
        EXPECT_NE(message.find("--help"), std::string::npos) << name << ": " << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << name << ": one line";
    }
}

TEST(CommandLineParse, StressDurationsAndEachProcessorsPasses) {
    const struct {
        const char* text;
        uint32_t seconds;  // 0: refused
    } durations[] = {{"90s", 90},        {"10m", 600},      {"2h", 7200},   {"1s", 1},       {"2400h", 8640000},
                     {"2401h", 0},       {"2d", 172800},    {"100d", 8640000}, {"101d", 0},  {"99d24h", 8640000},
                     {"99d24h1s", 0},    {"1h30m", 5400},   {"1d2h3m4s", 93784}, {"2m30s", 150}, {"0h5m", 300},
                     {"30m1h", 0},       {"1h1h", 0},       {"1h30", 0},    {"0s", 0},       {"0h0m", 0},
                     {"90", 0},          {"s", 0},          {"5 s", 0},     {"5S", 0},       {"5sec", 0},
                     {"1h 30m", 0},      {"", 0}};
    for (const auto& d : durations) {
        uint32_t seconds = 77;
        EXPECT_EQ(parseDuration(d.text, &seconds), d.seconds != 0) << d.text;
        if (d.seconds != 0) {
            EXPECT_EQ(seconds, d.seconds) << d.text;
        }
    }
    const char* stress[] = {"zrtbench", "--stress", "10m", "--threads", "2", "--json"};
    CommandLine got;
    char error[commandErrorSize];
    ASSERT_TRUE(parseCommandLine(6, stress, &got, error)) << error;
    EXPECT_EQ(got.stressSeconds, 600u);
    EXPECT_TRUE(got.json);
    const char* each[] = {"zrtbench", "--each-processor", "--passes=4", "--headless"};
    ASSERT_TRUE(parseCommandLine(4, each, &got, error)) << error;
    EXPECT_TRUE(got.eachProcessor);
    EXPECT_EQ(got.passes, 4u);
    EXPECT_EQ(got.stressSeconds, 0u);
}

// --threads is read as text and checked against the processors the process
// may use, which the parse does not know.
TEST(CommandLineParse, ThreadsFromOneToTheProcessorsAndTheRefusalsNameTheRange) {
    const struct {
        std::vector<const char*> args;
        int processors;
        bool ok;
        uint32_t threads;
    } cases[] = {
        {{}, 15, true, 0},
        {{"--threads", "1"}, 15, true, 1},
        {{"--threads=15"}, 15, true, 15},
        {{"--threads", "48", "--json"}, 48, true, 48},
        {{"--threads", "8192"}, 8192, true, 8192},
        {{"--threads", "16"}, 15, false, 0},
        {{"--threads", "0"}, 15, false, 0},
        {{"--threads", "2x"}, 15, false, 0},
        {{"--threads", ""}, 15, false, 0},
        {{"--threads", "99999999999999999999"}, 15, false, 0},
        {{"--threads", "1"}, 1, true, 1},
        {{"--threads", "2"}, 1, false, 0},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv = {"zrtbench"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string name;
        for (const char* a : c.args) name += std::string(" ") + a;
        name += " on " + std::to_string(c.processors) + " processors";
        CommandLine options;
        char error[commandErrorSize];
        ASSERT_TRUE(parseCommandLine(static_cast<int>(argv.size()), argv.data(), &options, error)) << name;
        uint32_t threads = 77;
        ASSERT_EQ(checkThreads(options, c.processors, &threads, error), c.ok) << name;
        if (c.ok) {
            EXPECT_EQ(threads, c.threads) << name;
            continue;
        }
        const std::string message = error;
        const std::string range = "from 1 to " + std::to_string(c.processors);
        EXPECT_NE(message.find(range), std::string::npos) << name << ": " << message;
        EXPECT_NE(message.find(std::string("'") + c.args[1] + "'"), std::string::npos) << name << ": " << message;
    }
}

// --engine: the names and lists it takes and refuses, and what the gate's
// answer makes of them (widest, a name this machine lacks).
TEST(CommandLineParse, EnginesTheirListsAndTheGate) {
    using E = LaneEngine;
    struct Case {
        std::vector<const char*> args;
        const char* named;  // nullptr: taken, with `engines`
        std::vector<E> engines;
        bool widest;
    };
    const std::vector<const char*> screen = {"--each-processor", "--stress", "10s"};
    const auto withScreen = [&](std::vector<const char*> args) {
        args.insert(args.end(), screen.begin(), screen.end());
        return args;
    };
    const Case cases[] = {
        {{}, nullptr, {E::sse41}, false},
        {{"--engine", "sse4.1"}, nullptr, {E::sse41}, false},
        {{"--engine=avx2"}, nullptr, {E::avx2}, false},
        {{"--engine", "avx512", "--stress", "1m"}, nullptr, {E::avx512}, false},
        {{"--engine", "widest", "--each-processor"}, nullptr, {E::sse41}, true},
        {withScreen({"--engine", "avx512,sse4.1"}), nullptr, {E::avx512, E::sse41}, false},
        {withScreen({"--engine", "sse4.1,avx2,avx512"}), nullptr, {E::sse41, E::avx2, E::avx512}, false},
        {{"--engine"}, "--engine needs", {}, false},
        {{"--engine", ""}, "not ''", {}, false},
        {{"--engine", "avx"}, "no engine is named 'avx'", {}, false},
        {{"--engine", "AVX2"}, "no engine is named 'AVX2'", {}, false},
        {{"--engine", "sse4.1 "}, "no engine is named 'sse4.1 '", {}, false},
        {withScreen({"--engine", "avx2,"}), "not 'avx2,'", {}, false},
        {withScreen({"--engine", ",avx2"}), "not ',avx2'", {}, false},
        {withScreen({"--engine", "avx2,,sse4.1"}), "not 'avx2,,sse4.1'", {}, false},
        {withScreen({"--engine", "avx2,avx2"}), "names avx2 twice", {}, false},
        {withScreen({"--engine", "sse4.1,avx512,sse4.1"}), "names sse4.1 twice", {}, false},
        {withScreen({"--engine", "widest,avx2"}), "widest stands alone", {}, false},
        {withScreen({"--engine", "avx2,widest"}), "widest stands alone", {}, false},
        {{"--engine", "avx512,sse4.1"}, "several engines only with --each-processor --stress", {}, false},
        {{"--engine", "avx512,sse4.1", "--stress", "1m"}, "several engines only with", {}, false},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv = {"zrtbench"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string name;
        for (const char* a : c.args) name += std::string(" ") + a;
        CommandLine got;
        char error[commandErrorSize];
        const bool ok = parseCommandLine(static_cast<int>(argv.size()), argv.data(), &got, error);
        ASSERT_EQ(ok, c.named == nullptr) << "zrtbench" << name << ": " << error;
        if (!ok) {
            EXPECT_NE(std::string(error).find(c.named), std::string::npos) << name << ": " << error;
            EXPECT_NE(std::string(error).find("--help"), std::string::npos) << name << ": " << error;
            continue;
        }
        EXPECT_EQ(got.engineGiven, !c.args.empty()) << name;
        EXPECT_EQ(got.engineWidest, c.widest) << name;
        ASSERT_EQ(got.engineCount, static_cast<int>(c.engines.size())) << name;
        for (int i = 0; i < got.engineCount; ++i) EXPECT_EQ(got.engines[i], c.engines[i]) << name << " #" << i;
    }

    // The gate's answer: bits of sse41, avx2, avx512.
    const uint32_t s = 1, a2 = 2, a5 = 4;
    struct Gate {
        const char* engine;
        uint32_t allowed;
        E chosen;           // where taken
        const char* named;  // where refused
    };
    const Gate gates[] = {
        {"widest", s | a2 | a5, E::avx512, nullptr},
        {"widest", s | a2, E::avx2, nullptr},
        {"widest", s, E::sse41, nullptr},
        {"widest", 0, E::sse41, nullptr},  // never refused: the program's own refusal follows
        {"avx512", s | a2 | a5, E::avx512, nullptr},
        {"avx512", s | a2, E::sse41, "this processor has no AVX-512F (engines here: sse4.1, avx2)"},
        {"avx2", s, E::sse41, "this processor has no AVX2 (engines here: sse4.1)"},
        {"avx2", 0, E::sse41, "this processor has no AVX2 (engines here: none)"},
        {"sse4.1", 0, E::sse41, "this processor has no SSE4.1 (engines here: none)"},
    };
    for (const Gate& g : gates) {
        const char* argv[] = {"zrtbench", "--engine", g.engine};
        CommandLine options;
        char error[commandErrorSize];
        ASSERT_TRUE(parseCommandLine(3, argv, &options, error)) << error;
        const bool ok = chooseEngines(&options, g.allowed, error);
        EXPECT_EQ(ok, g.named == nullptr) << g.engine << " on " << g.allowed << ": " << error;
        if (ok) EXPECT_EQ(options.engines[0], g.chosen) << g.engine << " on " << g.allowed;
        else EXPECT_STREQ(error, (std::string("zrtbench: ") + g.named).c_str());
    }
    // A list is refused at its first engine this machine lacks.
    const char* list[] = {"zrtbench", "--each-processor", "--stress", "1s", "--engine", "sse4.1,avx512,avx2"};
    CommandLine options;
    char error[commandErrorSize];
    ASSERT_TRUE(parseCommandLine(6, list, &options, error)) << error;
    EXPECT_FALSE(chooseEngines(&options, s | a2, error));
    EXPECT_NE(std::string(error).find("no AVX-512F"), std::string::npos) << error;
}

TEST(CommandLineSummary, MedianLowestHighestAndSpread) {
    struct Case {
        std::vector<int64_t> speeds;
        uint64_t median, lowest, highest;
        double spread;
    };
    const Case cases[] = {
        {{2270282}, 2270282, 2270282, 2270282, 0.0},
        {{3000, 1000, 2000}, 2000, 1000, 3000, 100.0},
        {{5000, 1000, 4000, 2000, 3000}, 3000, 1000, 5000, 400.0 / 3},
        {{1000, 4000, 2000, 3000}, 2500, 1000, 4000, 120.0},
        {{1000, 1001}, 1000, 1000, 1001, 0.1},  // 1000.5 to the even thousandth
        {{1001, 1002}, 1002, 1001, 1002, 100.0 / 1002},  // 1001.5 likewise, upwards
        {{0, 0, 5}, 0, 0, 5, 0.0},                        // no spread of a median of 0
        // The largest machines, up to 8192 processors at 10 000 M/s: every digit.
        {{82555697190, 24973098400, 9989239360}, 24973098400, 9989239360, 82555697190,
         100.0 * (82555697190 - 9989239360) / 24973098400},
    };
    for (const Case& c : cases) {
        RunRecord records[8] = {};
        for (size_t i = 0; i < c.speeds.size(); ++i) records[i].speedValue = c.speeds[i];
        const RunSummary s = summarizeRuns(records, static_cast<uint32_t>(c.speeds.size()));
        EXPECT_EQ(s.median, c.median) << c.speeds.size() << " runs from " << c.speeds[0];
        EXPECT_EQ(s.lowest, c.lowest) << c.speeds.size() << " runs from " << c.speeds[0];
        EXPECT_EQ(s.highest, c.highest) << c.speeds.size() << " runs from " << c.speeds[0];
        EXPECT_NEAR(s.spreadPercent, c.spread, 1e-9) << c.speeds.size() << " runs from " << c.speeds[0];
    }
}

// A record as a run leaves it, with the report text of `speed`.
RunRecord record(int64_t speed, uint32_t elapsed, const RunCheck& check, const char* notes = "") {
    RunRecord r = {};
    r.speedValue = speed;
    r.elapsedMs = elapsed;
    r.elapsedNanos = elapsed * 1000000ull + 123456;  // and a fraction of a millisecond, to the microsecond
    r.check = check;
    std::strncpy(r.notes, notes, sizeof r.notes - 1);
    std::snprintf(r.message, sizeof r.message,
                  "Speed [Million Iterations / Second] : %s    \r\rLogical CPU cores detected : 4  \r\r"
                  "CPU Brand detected : Test CPU%s",
                  speedText(static_cast<uint64_t>(speed)).c_str(), notes);
    return r;
}

TEST(CommandLineJson, OneRunWithTheNotesThatApply) {
    RunCheck sound;
    sound.iterations = 9989239400u;
    sound.workersWanted = 4;
    sound.workersRan = 4;
    RunCheck fewer = sound;
    fewer.workersRan = 2;
    RunCheck quota = sound;
    quota.cpuQuotaMilli = 2500;
    RunCheck disturbed = sound;
    disturbed.disturbed = true;
    disturbed.cpuSharePermille = 420;
    RunCheck invalid = sound;
    invalid.valid = false;
    invalid.failedView = 3;
    invalid.failedPass = 2;
    invalid.countedSum = 1000;
    invalid.expectedSum = 1001;
    RunCheck passOnly = invalid;
    passOnly.failedView = -1;
    RunCheck gaps = sound;  // where the platform measures the time between views
    gaps.viewGapsMeasured = 79;
    gaps.viewGapNanos = 4940;

    struct Case {
        const char* name;
        RunCheck check;
        json extra;  // every field beyond the sound run's
    };
    const Case cases[] = {
        {"sound", sound, json::object()},
        {"fewer workers", fewer, {{"workers_wanted", 4}}},
        {"quota", quota, {{"cpu_quota", 2.5}}},
        {"disturbed", disturbed, {{"disturbed", true}, {"cpu_share", 0.42}}},
        {"invalid", invalid, {{"failed_view", 3}, {"failed_pass", 2}, {"counted_sum", 1000}, {"expected_sum", 1001}}},
        {"invalid pass", passOnly, {{"failed_pass", 2}, {"counted_sum", 1000}, {"expected_sum", 1001}}},
        {"view gap", gaps, {{"view_gap_us", 4.9}}},
    };
    const std::string notes = "\r\rResult check : something";
    const TestMachine machine(4, 6, "  Test CPU @ 1.00GHz     ");  // as under --threads 4 on six processors
    for (const Case& c : cases) {
        const bool sound = c.extra.empty();
        const RunRecord r = record(2270282, 4398, c.check, sound ? "" : notes.c_str());
        const json got = json::parse(resultJson(false, machine.facts, &r, 1));
        json want = {{"caption", std::string(productCaption)},
                     {"mode", "run"},
                     {"speed", 2270.282},
                     {"elapsed_ms", 4398.123},
                     {"iterations", 9989239400u},
                     {"valid", c.check.valid},
                     {"workers", c.check.workersRan},
                     {"cpu_share", 1.0},
                     {"notes", sound ? json::array() : json::array({"Result check : something"})},
                     {"report",
                      {"Speed [Million Iterations / Second] : 2270.282    ", "Logical CPU cores detected : 4  ",
                       "CPU Brand detected : Test CPU"}},
                     {"threads", 4},
                     {"logical_processors", 6},
                     {"brand", "  Test CPU @ 1.00GHz"},
                     {"engine", "sse4.1"}};
        if (!sound) want["report"].push_back("Result check : something");
        want.update(c.extra);
        EXPECT_EQ(got, want) << c.name << "\n" << got.dump(2);
    }
}

// A wide engine's run: its line first among the notes, right after the
// brand line, in the report, the several runs' text and box and the JSON;
// the six-lane engine's report has none.
TEST(Results, AWideEngineNamedRightAfterTheBrand) {
    struct Case {
        LaneEngine engine;
        const char* line;  // nullptr: none
        const char* name;
    } const cases[] = {{LaneEngine::sse41, nullptr, "sse4.1"},
                       {LaneEngine::avx2, "Engine : AVX2 (4 doubles a register)", "avx2"},
                       {LaneEngine::avx512, "Engine : AVX-512F (8 doubles a register)", "avx512"}};
    const TestMachine machine(4, 4, "Test CPU");
    for (const Case& c : cases) {
        RunCheck check;
        check.engine = c.engine;
        check.valid = false;  // and a failure's line after it
        check.failedPass = 1;
        check.countedSum = 1;
        check.expectedSum = 2;
        char notes[reportNotesSize];
        writeNotes(check, notes, sizeof notes);
        const std::string failure = "\r\rResult check : FAILED at pass 1: counted 1, expected 2";
        EXPECT_EQ(std::string(notes), (c.line ? std::string("\r\r") + c.line : std::string()) + failure) << c.name;

        RunRecord records[2] = {record(7000000, 1400, check), record(7100000, 1400, check)};
        const std::string text = resultText(true, machine.facts, records, 2);
        const std::string brand = "CPU Brand detected : Test CPU\n";
        EXPECT_EQ(text.substr(text.find(brand) + brand.size()), c.line ? std::string(c.line) + "\n" : "") << c.name;
        const std::string box = summaryBox(machine.facts, records, 2);
        EXPECT_EQ(box.find(c.line ? c.line : "Engine :") != std::string::npos, c.line != nullptr) << box;
        const json one = json::parse(resultJson(false, machine.facts, records, 1));
        EXPECT_EQ(one["engine"], c.name);
        const json two = json::parse(resultJson(true, machine.facts, records, 2));
        EXPECT_EQ(two["engine"], c.name);
    }
}

TEST(Results, SeveralRunsAsTextAndBoxFromTheRecordsAndMachineAlone) {
    // The machine comes in as an argument, not from the probe's globals; the
    // brand is trimmed of its padding the one way JSON trims it too.
    RunCheck sound;
    sound.workersRan = 3;
    RunCheck invalid = sound;
    invalid.valid = false;
    char brand[brandSize] = {};
    std::memcpy(brand, "  Padded CPU  ", 14);
    const MachineFacts machine{3, 5, brand};
    // The probe's globals say otherwise: not read.
    runState.coreCount = 99;
    processorsFound = 99;
    std::memcpy(brandString, "not this one", 13);
    const RunRecord records[] = {record(3000, 300, sound), record(1000, 900, sound), record(2500, 450, sound)};
    EXPECT_EQ(resultText(true, machine, records, 3),
              "\nMedian speed [Million Iterations / Second] : 2.500\nLowest : 1.000\nHighest : 3.000\n"
              "Spread : 80.00 % of the median\n\nLogical CPU cores detected : 3\n\nCPU Brand detected :   Padded CPU\n");
    EXPECT_EQ(summaryBox(machine, records, 3),
              "Median of 3 runs [Million Iterations / Second] : 2.500\r\rLowest 1.000, highest 3.000, spread 80.00 %"
              "\r\rLogical CPU cores detected : 3\r\rCPU Brand detected :   Padded CPU");
    const RunRecord withInvalid[] = {records[0], record(1000, 900, invalid)};
    EXPECT_NE(summaryBox(machine, withInvalid, 2).find("\r\rResult check : FAILED"), std::string::npos);
    const json got = json::parse(resultJson(true, machine, records, 3));
    EXPECT_EQ(got["brand"], "  Padded CPU");
    EXPECT_EQ(got["threads"], 3);
    EXPECT_EQ(got["logical_processors"], 5);
    EXPECT_EQ(brandText(brand), "  Padded CPU");
}

TEST(CommandLineJson, SeveralRunsTheMedianOnTopAndEachRunInTheArray) {
    RunCheck sound;
    sound.iterations = 9989239400u;
    sound.workersRan = 2;
    RunCheck invalid = sound;
    invalid.valid = false;
    invalid.failedPass = 1;
    const RunRecord records[] = {record(3000, 300, sound), record(1000, 900, invalid), record(2000, 450, sound)};
    const TestMachine machine(2, 2, "Test CPU");
    for (uint32_t count : {1u, 3u}) {
        const json got = json::parse(resultJson(true, machine.facts, records, count));
        ASSERT_TRUE(got["runs"].is_array()) << got.dump(2);
        ASSERT_EQ(got["runs"].size(), count);
        for (uint32_t i = 0; i < count; ++i) {
            EXPECT_EQ(got["runs"][i]["speed"], records[i].speedValue / 1000.0) << "run " << i + 1;
            EXPECT_EQ(got["runs"][i]["elapsed_ms"], records[i].elapsedMs + 0.123) << "run " << i + 1;
            EXPECT_EQ(got["runs"][i]["valid"], records[i].check.valid) << "run " << i + 1;
        }
        EXPECT_EQ(got["speed"], count == 1 ? 3.0 : 2.0);
        EXPECT_EQ(got["speed_lowest"], count == 1 ? 3.0 : 1.0);
        EXPECT_EQ(got["speed_highest"], 3.0);
        EXPECT_EQ(got["spread_percent"], count == 1 ? 0.0 : 100.0);
        EXPECT_EQ(got["valid"], count == 1) << "one invalid run makes the whole invalid";
        EXPECT_EQ(got["logical_processors"], 2);
        EXPECT_EQ(got["brand"], "Test CPU");
        EXPECT_EQ(got["caption"], std::string(productCaption));
        EXPECT_EQ(got["mode"], "runs");
    }
}

// Up to 8192 processors at 10 000 M/s: the JSON and the summary keep every digit.
TEST(CommandLineJson, SpeedsOfTheLargestMachines) {
    RunCheck sound;
    sound.iterations = 9989239400u;
    sound.workersRan = 8192;
    RunRecord records[3];
    records[0] = record(0, 0, sound);
    records[0].speedValue = 82555697190;
    records[1] = record(0, 0, sound);
    records[1].speedValue = 24973098400;
    records[2] = record(0, 0, sound);
    records[2].speedValue = 9989239360;
    const TestMachine machine(8192, 8192, "Test CPU");
    json got = json::parse(resultJson(false, machine.facts, records, 1));
    EXPECT_EQ(got["speed"], 82555697.19);
    got = json::parse(resultJson(true, machine.facts, records, 3));
    EXPECT_EQ(got["speed"], 24973098.4);
    EXPECT_EQ(got["speed_lowest"], 9989239.36);
    EXPECT_EQ(got["speed_highest"], 82555697.19);
    EXPECT_EQ(got["runs"][0]["speed"], 82555697.19);
    const std::string text = resultText(true, machine.facts, records, 3);
    EXPECT_NE(text.find("Median speed [Million Iterations / Second] : 24973098.400\nLowest : 9989239.360\n"
                        "Highest : 82555697.190\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(runLine(records[0], 1, 3).rfind("Run 1 of 3 : 82555697.190 M iterations/s", 0), 0u) << runLine(records[0], 1, 3);
}

// --- The whole command line through the fake -----------------------------------

struct Outcome {
    int exitCode = -1;
    std::string out, err;
};

Outcome runWith(std::vector<const char*> args) {
    args.insert(args.begin(), "zrtbench");
    Outcome outcome;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    try {
        runCommandLine(static_cast<int>(args.size()), args.data());
    } catch (const FakeExit&) {
    }
    outcome.out = testing::internal::GetCapturedStdout();
    outcome.err = testing::internal::GetCapturedStderr();
    for (int i = fake.callCount - 1; i >= 0; --i)
        if (i < fakeCallCapacity && fake.calls[i].kind == FakeCallKind::processExit) {
            outcome.exitCode = static_cast<int>(fake.calls[i].value);
            break;
        }
    return outcome;
}

int callsOf(FakeCallKind kind) {
    int count = 0;
    for (int i = 0; i < fake.callCount && i < fakeCallCapacity; ++i) count += fake.calls[i].kind == kind;
    return count;
}

int lastCallOf(FakeCallKind kind) {
    for (int i = fake.callCount - 1; i >= 0; --i)
        if (i < fakeCallCapacity && fake.calls[i].kind == kind) return i;
    return -1;
}

void freshFake() {
    fakeReset();
    resetRunState();
    fake.runWorkers = false;  // the log and the output are what count here
    fake.processors = 2;
    fake.tickStep = 100;
    fake.nanosStep = 0;  // thread calls that take no time: no start-up line
}

TEST(CommandLineProgram, HelpVersionAndRefusalsEndBeforeAnythingElse) {
    struct Case {
        std::vector<const char*> args;
        int exitCode;
        const char* out;  // the start of standard output
        const char* err;  // found in standard error
        const char* replaceRefusal = nullptr;  // what the platform says of the metrics file
        bool sameFiles = false;                // whether it finds --log and --metrics one file
    };
    const Case cases[] = {
        {{"--help"}, 0, "Usage: zrtbench", ""},
        {{"-h", "--runs", "0"}, 0, "Usage: zrtbench", ""},
        {{"--version"}, 0, "Zelvik Mandelbrot Benchmark V 2.71R-32b-MT_SSE4.1\nbuilt with ", ""},
        {{"--bogus"}, 2, "", "unknown option '--bogus'"},
        {{"--runs"}, 2, "", "--runs needs"},
        {{"--runs", "0"}, 2, "", "--runs"},
        {{"--headless", "--runs", "x"}, 2, "", "'x'"},
        // The files a run writes, as the platform finds them: a metrics file
        // it cannot replace, and the log and the metrics on one file.
        {{"--headless", "--metrics", "/nonexistent-zrt/z.prom"}, 1, "",
         "zrtbench: cannot write the metrics to '/nonexistent-zrt/z.prom': cannot make a file in /nonexistent-zrt: "
         "No such file or directory",
         "cannot make a file in /nonexistent-zrt: No such file or directory"},
        {{"--headless", "--stress", "1s", "--log", "a.log", "--metrics", "./a.prom"}, 2, "",
         "zrtbench: --log and --metrics name the same file, './a.prom'", nullptr, true},
        {{"--headless", "--each-processor", "--metrics", "a.prom", "--log", "a.prom"}, 2, "",
         "zrtbench: --log and --metrics name the same file", nullptr, true},
    };
    for (const Case& c : cases) {
        freshFake();
        fake.replaceRefusal = c.replaceRefusal;
        fake.sameFiles = c.sameFiles;
        const Outcome o = runWith(c.args);
        std::string name;
        for (const char* a : c.args) name += std::string(" ") + a;
        EXPECT_EQ(o.exitCode, c.exitCode) << name;
        EXPECT_EQ(o.out.rfind(c.out, 0), 0u) << name << ": " << o.out;
        if (c.exitCode == 0) {
            EXPECT_EQ(o.err, "") << name;
        } else {
            EXPECT_EQ(o.out, "") << name;
            EXPECT_NE(o.err.find(c.err), std::string::npos) << name << ": " << o.err;
            EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << name << ": one line";
        }
        // Nothing probed, no display, no box: the exit is the only call.
        EXPECT_EQ(fake.callCount, 1) << name;
    }
    // A number of workers the processors cannot hold: asked of the platform, then refused.
    for (const char* threads : {"3", "0"}) {
        freshFake();
        const Outcome o = runWith({"--headless", "--threads", threads});
        EXPECT_EQ(o.exitCode, 2) << threads;
        EXPECT_NE(o.err.find("--threads takes a whole number from 1 to 2"), std::string::npos) << o.err;
        EXPECT_EQ(fake.callCount, 2) << threads;
        EXPECT_EQ(fake.calls[0].kind, FakeCallKind::processorCount);
    }
    // One worker on two processors: the report and the JSON say so, the
    // processors found apart.
    freshFake();
    const Outcome one = runWith({"--json", "--threads", "1"});
    EXPECT_EQ(one.exitCode, invalidRunExitCode) << "the fake renders nothing here, which the check finds";
    const json got = json::parse(one.out);
    EXPECT_EQ(got["threads"], 1);
    EXPECT_EQ(got["workers"], 1);
    EXPECT_EQ(got["logical_processors"], 2);
    EXPECT_EQ(got["report"][1], "Logical CPU cores detected : 1  ");
    EXPECT_EQ(callsOf(FakeCallKind::workerCreate), 80) << "one worker a view";
    threadsAsked = 0;
    freshFake();
    EXPECT_EQ(runWith({"--help"}).out, usageText);
    EXPECT_NE(runWith({"--version"}).out.find("for fake platform\n"), std::string::npos);
}

TEST(CommandLineProgram, WhatEachModeOpensShowsAndPrints) {
    struct Case {
        std::vector<const char*> args;
        bool display;   // displayOpen called
        bool box;       // one messageBoxOnly at the end
        int runs;
        bool json;
    };
    const Case cases[] = {
        {{"--headless"}, false, false, 1, false},
        {{"--runs", "1"}, true, true, 1, false},
        {{"--runs", "2"}, true, true, 2, false},
        {{"--json"}, true, false, 1, true},
        {{"--json", "--runs", "2", "--headless"}, false, false, 2, true},
    };
    for (const Case& c : cases) {
        freshFake();
        const Outcome o = runWith(c.args);
        std::string name;
        for (const char* a : c.args) name += std::string(" ") + a;
        EXPECT_EQ(fake.misuse, 0) << name << ": " << fake.firstMisuse;
        // The fake's workers run nothing: every run's sums are wrong.
        EXPECT_EQ(o.exitCode, 3) << name;
        // The machine claimed once, before anything else.
        EXPECT_EQ(callsOf(FakeCallKind::processStart), 1) << name;
        EXPECT_EQ(fake.calls[0].kind, FakeCallKind::processStart) << name;
        EXPECT_EQ(callsOf(FakeCallKind::displayOpen), c.display ? 1 : 0) << name;
        EXPECT_EQ(callsOf(FakeCallKind::displayClose), 1) << name;
        EXPECT_EQ(callsOf(FakeCallKind::messageBox), 0) << name << ": the box prints nothing of its own";
        EXPECT_EQ(callsOf(FakeCallKind::messageBoxOnly), c.box ? 1 : 0) << name;
        if (c.box) {
            EXPECT_GT(lastCallOf(FakeCallKind::messageBoxOnly), lastCallOf(FakeCallKind::displayClose)) << name;
        }
        // Two ticks a run: start and end.
        EXPECT_EQ(fake.tickCalls, 2 * c.runs) << name;
        EXPECT_EQ(o.err, "") << name;

        if (c.json) {
            const json got = json::parse(o.out);
            if (c.runs > 1) {
                EXPECT_EQ(got["runs"].size(), static_cast<size_t>(c.runs)) << name;
            } else {
                EXPECT_EQ(got["elapsed_ms"], 100) << name;
            }
            continue;
        }
        if (c.runs == 1) {
            // The report exactly as the program's own run prints it.
            std::string want = std::string(productCaption) + "\n";
            for (const char* ch = reportMessage(); *ch; ++ch) want += *ch == '\r' ? '\n' : *ch;
            EXPECT_EQ(o.out, want + "\n") << name;
            if (c.box) {
                EXPECT_STREQ(fake.boxText, reportMessage()) << name;
            }
            continue;
        }
        // Each run's line, its check's note below it.
        const std::string note = "  Result check : FAILED at view 7 of pass 1: counted 0, expected 65625133\n";
        EXPECT_EQ(o.out.rfind(std::string(productCaption) + "\nRun 1 of 2 : 0.000 M iterations/s in 100 ms\n" + note +
                                  "Run 2 of 2 : 0.000 M iterations/s in 100 ms\n" + note, 0), 0u) << o.out;
        EXPECT_NE(o.out.find("\nMedian speed [Million Iterations / Second] : 0.000\n"), std::string::npos) << o.out;
        EXPECT_EQ(std::string(fake.boxText).rfind("Median of 2 runs [Million Iterations / Second] : 0.000\r\r", 0), 0u)
            << fake.boxText;
        EXPECT_NE(std::string(fake.boxText).find("\r\rResult check : FAILED"), std::string::npos) << fake.boxText;
        EXPECT_STREQ(fake.boxCaption, productCaption);
    }
}

TEST(CommandLineProgram, ProgressOnlyWhereStandardErrorIsATerminal) {
    for (bool terminal : {true, false}) {
        freshFake();
        fake.errorTerminal = terminal;
        runWith({"--headless", "--runs", "2"});
        // A line before each view, and where it is shown, erased before each
        // run's line on standard output and at the end.
        EXPECT_EQ(fake.progressLines, terminal ? 2 * passCount * viewCount + 3 : 0) << terminal;
        if (terminal) {
            EXPECT_STREQ(fake.progress, "") << "the line erased at the end";
        }
    }
    // The program's own run asks nothing about standard error.
    freshFake();
    fake.errorTerminal = true;
    runWith({});
    EXPECT_EQ(callsOf(FakeCallKind::errorIsTerminal), 0);
    EXPECT_EQ(fake.progressLines, 0);
    EXPECT_EQ(callsOf(FakeCallKind::messageBox), 1);
}

// --- The screening modes through the fake -------------------------------------

// A sound worker at no cost: the known sums of its rows (row w, then every
// started-th) into the records, and theirs into the pass.
void knownRowsWorker(int w) {
    const int32_t view = runState.viewIndex;
    const int workers = runState.nextRow + 1;
    uint32_t sum = 0;
    for (int row = w; row < viewSize; row += workers) {
        rowRecords[row] = {knownRowSum[view][row], w};
        sum += knownRowSum[view][row];
    }
    runState.passTotal += sum;
}

// What a stress test ran under reaches its summary: threads refused, a CPU
// quota, workers held up. A test on fewer workers than it names does not end
// as a sound one: exit 4, its figures as they are.
TEST(ScreeningProgram, StressSummaryCarriesTheRunsConditions) {
    const struct {
        const char* name;
        bool refuse;       // the first view's second worker
        uint32_t quota;    // what processCpuQuota answers
        uint64_t cpu, run; // each worker's times
        std::vector<std::string> notes;
        int exitCode;
    } cases[] = {
        {"sound", false, 0, 0, 0, {}, 0},
        {"a thread refused", true, 0, 0, 0, {"Worker threads started : 1 of 2"}, 4},
        {"a quota", false, 1500, 0, 0, {"CPU quota : 1.500 processors"}, 0},
        {"held up", false, 0, 500, 1000, {"Run disturbed : workers ran 50.0 % of their time"}, 0},
    };
    for (const auto& c : cases) {
        for (bool asJson : {false, true}) {
            freshFake();
            fake.runWorkers = true;
            fake.entryOverride = knownRowsWorker;
            fake.nanosStep = 1000000;
            fake.failCreate[1] = c.refuse;
            fake.cpuQuotaMilli = c.quota;
            for (int w = 0; w < 2; ++w) {
                fake.workerCpuMicros[w] = c.cpu;
                fake.workerRunMicros[w] = c.run;
            }
            const Outcome o = asJson ? runWith({"--stress", "1s", "--headless", "--json"})
                                     : runWith({"--stress", "1s", "--headless"});
            EXPECT_EQ(o.exitCode, c.exitCode) << c.name << (asJson ? " as JSON" : "");
            if (asJson) {
                const json got = json::parse(o.out);
                EXPECT_EQ(got["valid"], true) << c.name;
                EXPECT_EQ(got["complete"], !c.refuse) << c.name;
                EXPECT_EQ(got["workers"], c.refuse ? 1 : 2) << c.name;
                EXPECT_EQ(got["notes"], json(c.notes)) << c.name << ": " << o.out;
                continue;
            }
            EXPECT_NE(o.out.find("Errors : none\n"), std::string::npos) << c.name << ": " << o.out;
            for (const std::string& note : c.notes)
                EXPECT_NE(o.out.find("\n" + note + "\n"), std::string::npos) << c.name << ": " << o.out;
            if (c.notes.empty()) {
                for (const char* other : {"Worker threads started", "CPU quota", "Run disturbed"})
                    EXPECT_EQ(o.out.find(other), std::string::npos) << c.name << ": " << o.out;
            }
        }
    }
    threadsAsked = 0;
}

// A processor's turn in which no worker thread could be made is not run on
// it: the main thread rendered its views, so no row of them names it, and the
// table says so; the other turns are their own. Work units, whose records the
// turn before left behind.
TEST(ScreeningProgram, EachProcessorNeverBlamesAProcessorThatNeverRan) {
    freshFake();
    fake.runWorkers = true;
    fake.finerUnits = true;
    fake.processorBase = 10;
    for (int call = viewCount; call < 2 * viewCount; ++call) fake.failCreate[call] = true;  // the second turn's
    const Outcome o = runWith({"--each-processor", "--headless", "--json"});
    EXPECT_EQ(o.exitCode, 4) << o.out;
    const json got = json::parse(o.out);
    ASSERT_EQ(got["processors"].size(), 2u) << o.out;
    EXPECT_EQ(got["processors"][0]["valid"], true) << o.out;
    EXPECT_EQ(got["processors"][0]["ran"], true) << o.out;
    EXPECT_EQ(got["processors"][1]["processor"], 11) << o.out;
    EXPECT_EQ(got["processors"][1]["valid"], true) << o.out;
    EXPECT_EQ(got["processors"][1]["ran"], false) << o.out;
    EXPECT_EQ(got["processors"][1].count("failed_processor"), 0u) << o.out;
    EXPECT_EQ(got["valid"], true);
    EXPECT_EQ(got["complete"], false);
}

// The long screen through the fake, on processors 10 and 11: a machine-check
// exception on 11 with every sum right fails its turn and skips it in the
// next cycle; each turn's lines are logged in order; a log that ends in 10's
// turn resumes at 11; a log that cannot be opened ends it before any run.
// The rows of every worker right, but those of the worker pinned to ordinal
// 3 one off in each view: a core's second thread that miscomputes.
void secondThreadOffWorker(int w) {
    knownRowsWorker(w);
    if (workerRanOn(w) != 3) return;  // the ordinal the fake pinned this worker to
    for (int row = w; row < viewSize; row += runState.nextRow + 1) {
        ++rowRecords[row].sum;
        ++runState.passTotal;
        break;
    }
}

// The long screen over a machine of two packages, one core each of two
// threads numbered n and n + 2 (ordinals 0 and 2 core 0 on package 0, 1 and
// 3 core 1 on package 1, processors 10 to 13): the alternate order takes the packages in turn,
// first threads first; each turn has its place; with --threads-per-core 2 a
// turn is a core's, its workers pinned to the core's two ordinals, and the
// second thread that miscomputes is named; without a topology it is refused.
TEST(ScreeningProgram, LongScreenOverTheTopology) {
    const auto serverFake = [](bool shown) {
        freshFake();
        fake.runWorkers = true;
        fake.entryOverride = secondThreadOffWorker;
        fake.nanosStep = 10000000;
        fake.processors = 4;
        fake.processorBase = 10;
        fake.machineChecks = {0, notShown, 0, 0};
        fake.sensors = {notShown, notShown};
        fake.topology = shown ? TopologyShown::caches : TopologyShown::none;
        for (int k = 0; k < 4; ++k) fake.places[k] = {k % 2, k / 2, k % 2, k % 2};
    };
    serverFake(true);
    fake.entryOverride = knownRowsWorker;
    Outcome o = runWith({"--each-processor", "--stress", "1s", "--cycles", "1", "--order", "alternate", "--headless",
                         "--json"});
    EXPECT_EQ(o.exitCode, 0) << o.out << o.err;
    json got = json::parse(o.out);
    EXPECT_EQ(got["topology"], json::parse(R"({"complexes_from":"l3","packages":2,"complexes":2,"cores":2,
                                               "threads_per_core":2})"));
    std::vector<std::string> turns;
    for (const json& t : got["turns"])
        turns.push_back(std::to_string(t["processor"].get<int>()) + " core " + std::to_string(t["core"].get<int>()) +
                        " thread " + std::to_string(t["thread"].get<int>()) + " package " +
                        std::to_string(t["package"].get<int>()));
    EXPECT_EQ(turns, (std::vector<std::string>{"10 core 0 thread 0 package 0", "11 core 1 thread 0 package 1",
                                               "12 core 0 thread 1 package 0", "13 core 1 thread 1 package 1"}))
        << o.out;

    serverFake(true);
    o = runWith({"--each-processor", "--stress", "1s", "--cycles", "1", "--order", "alternate", "--headless",
                 "--threads-per-core", "2", "--log", "s.log"});
    EXPECT_EQ(o.exitCode, 3) << o.out << o.err;
    const json machineLine = json::parse(std::string(fake.logAppended, std::strcspn(fake.logAppended, "\n")));
    EXPECT_EQ(machineLine["processors"], 4) << fake.logAppended;
    EXPECT_EQ(machineLine["threads_per_turn"], 2) << fake.logAppended;
    EXPECT_NE(o.out.find("\n    1      10+12     0        0  "), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("\n    1      11+13     1        1  "), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("  Failed : processor 13 (core 1, complex 1, package 1) in cycle 1: FAILED at view 7 row 1 "
                         "on processor 13"),
              std::string::npos)
        << o.out;
    // Each view's two workers pinned to one core's ordinals: 0 and 2, then 1 and 3.
    std::vector<std::pair<int, uint32_t>> pins;
    for (int i = 0; i < fake.callCount && i < fakeCallCapacity; ++i)
        if (fake.calls[i].kind == FakeCallKind::workerPin) pins.push_back({fake.calls[i].worker, fake.calls[i].value});
    ASSERT_GE(pins.size(), 4u);
    bool secondCore = false;
    for (size_t i = 0; i + 1 < pins.size(); i += 2) {
        secondCore = secondCore || pins[i].second == 1;
        const std::pair<int, uint32_t> first = {0, secondCore ? 1u : 0u}, second = {1, secondCore ? 3u : 2u};
        EXPECT_EQ(pins[i], first) << "pin " << i;
        EXPECT_EQ(pins[i + 1], second) << "pin " << i + 1;
    }
    EXPECT_TRUE(secondCore) << "core 1's turn never ran";

    serverFake(false);
    o = runWith({"--each-processor", "--stress", "1s", "--headless", "--threads-per-core", "2"});
    EXPECT_EQ(o.exitCode, 2) << o.out << o.err;
    EXPECT_NE(o.err.find("zrtbench: --threads-per-core 2 needs cores of two threads; this machine's topology: not shown "
                         "by the system: processors by number\n"),
              std::string::npos)
        << o.err;
}

// Turns at once: rows handed out round robin, but the worker pinned to
// ordinal 2 takes every other of its rows only, the next worker the rest
// (a processor half as fast, which takes fewer rows); the worker on ordinal
// 5 one off in each row it renders (a processor that miscomputes).
void slowAndFaultyWorker(int w) {
    const int32_t view = runState.viewIndex;
    const int workers = runState.nextRow + 1;
    int slowWorker = -1;  // the one on ordinal 2, asked once: the fake records every call
    for (int k = 0; k < workers && k < 8; ++k)
        if (workerRanOn(k) == 2) slowWorker = k;
    const bool faulty = workerRanOn(w) == 5;
    uint32_t sum = 0;
    for (int row = 0; row < viewSize; ++row) {
        int owner = row % workers;
        if (owner == slowWorker && (row / workers) % 2 == 1) owner = (owner + 1) % workers;
        if (owner != w) continue;
        const uint32_t rowSum = knownRowSum[view][row] + (faulty ? 1 : 0);
        rowRecords[row] = {rowSum, w};
        sum += rowSum;
    }
    runState.passTotal += sum;
}

// The ordinals pinned for each view, in the order pinned.
std::vector<std::vector<uint32_t>> pinsByView() {
    std::vector<std::vector<uint32_t>> views(1);
    for (int i = 0; i < fake.callCount && i < fakeCallCapacity; ++i) {
        if (fake.calls[i].kind == FakeCallKind::workerPin) views.back().push_back(fake.calls[i].value);
        if (fake.calls[i].kind == FakeCallKind::workerWaitAll && !views.back().empty()) views.emplace_back();
    }
    if (views.back().empty()) views.pop_back();
    return views;
}

// Each line the screen appended to its log: its type and processor.
std::vector<std::string> logged() {
    std::vector<std::string> entries;
    std::istringstream lines(fake.logAppended);
    for (std::string line; std::getline(lines, line);) {
        const json entry = json::parse(line);
        entries.push_back(entry["type"].get<std::string>() +
                          (entry.contains("processor") ? " " + std::to_string(entry["processor"].get<int>()) : ""));
    }
    return entries;
}

// --parallel K on a machine of three complexes of two processors (10 and
// 11, 12 and 13, 14 and 15; ordinals 0 to 5): K turns at once, one of each
// complex, every view's workers pinned to the slot's processors; one row
// per turn, each with its own speed (the slow processor 12 below the
// others of its slot) and its own check (15 fails alone, its slot's 11 and
// 13 pass); a log that ends in a slot resumes with that slot's turns, each
// a stop of the machine; more turns than complexes, or no topology, refused.
TEST(ScreeningProgram, LongScreenTurnsAtOnce) {
    const auto threeComplexes = [](bool shown) {
        freshFake();
        fake.runWorkers = true;
        fake.entryOverride = slowAndFaultyWorker;
        fake.nanosStep = 100000000;  // 0.1 s a call: a turn of a run or two, its calls all recorded
        fake.processors = 6;
        fake.processorBase = 10;
        fake.machineChecks = {0, notShown, 0, 0};
        fake.sensors = {notShown, notShown};
        fake.topology = shown ? TopologyShown::caches : TopologyShown::none;
        for (int k = 0; k < 6; ++k) fake.places[k] = shown ? ProcessorPlace{k, 0, k / 2, 0} : ProcessorPlace{-1, -1, -1, -1};
    };
    threeComplexes(true);
    Outcome o = runWith({"--each-processor", "--stress", "1s", "--cycles", "1", "--parallel", "3", "--headless",
                         "--json", "--log", "s.log"});
    EXPECT_EQ(o.exitCode, 3) << o.out << o.err;
    json got = json::parse(o.out);
    EXPECT_EQ(got["parallel"], 3);
    std::map<int, json> turnOf;
    std::vector<std::pair<int, int>> slots;  // (slot, processor) of each turn, in order
    for (const json& t : got["turns"]) {
        slots.push_back({t["slot"].get<int>(), t["processor"].get<int>()});
        turnOf[t["processor"].get<int>()] = t;
    }
    EXPECT_EQ(slots, (std::vector<std::pair<int, int>>{{1, 10}, {1, 12}, {1, 14}, {2, 11}, {2, 13}, {2, 15}})) << o.out;
    // Every view of a slot's runs on its three processors at once.
    const std::vector<std::vector<uint32_t>> pins = pinsByView();
    ASSERT_FALSE(pins.empty());
    // Once 15 has failed, in the second slot's first view, 11 and 13 go on without it.
    std::vector<std::vector<uint32_t>> wantPins(1, {0, 2, 4});
    for (const std::vector<uint32_t>& view : pins)
        if (view != wantPins.back()) wantPins.push_back(view);
    EXPECT_EQ(wantPins, (std::vector<std::vector<uint32_t>>{{0, 2, 4}, {1, 3, 5}, {1, 3}, {5}}))
        << "the slots' pins, then 15's failed view retried on it alone";
    // Each turn's own check: 15 fails, naming itself; 11 and 13 beside it pass.
    for (int p : {10, 11, 12, 13, 14}) EXPECT_EQ(turnOf[p]["valid"], true) << p << ": " << o.out;
    EXPECT_EQ(turnOf[15]["valid"], false) << o.out;
    EXPECT_NE(turnOf[15]["check"].get<std::string>().find("on processor 15:"), std::string::npos) << o.out;
    EXPECT_EQ(turnOf[15]["retries_failed"], 5) << o.out;
    ASSERT_EQ(got["failures"].size(), 1u) << o.out;
    EXPECT_EQ(got["failures"][0]["processor"], 15) << o.out;
    // Each turn's own speed: 12 takes half its rows and is slower than 10 and 14 beside it.
    const double slow = turnOf[12]["speed"], beside = turnOf[10]["speed"], third = turnOf[14]["speed"];
    EXPECT_LT(slow, 0.75 * beside) << o.out;
    EXPECT_LT(slow, 0.75 * third) << o.out;
    EXPECT_GT(turnOf[11]["speed"].get<double>(), 0.0) << "a turn beside a failed one keeps its speed";
    // The log: the slot's turns begin together and end together, one line each, with their slot.
    std::vector<std::string> lines;
    std::istringstream logLines(fake.logAppended);
    for (std::string line; std::getline(logLines, line);) {
        const json entry = json::parse(line);
        if (entry["type"] == "machine") {
            EXPECT_EQ(entry["parallel"], 3) << line;
            continue;
        }
        lines.push_back(entry["type"].get<std::string>() + " " + std::to_string(entry["processor"].get<int>()) + "/" +
                        std::to_string(entry["slot"].get<int>()));
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"running 10/1", "running 12/1", "running 14/1", "turn 10/1", "turn 12/1",
                                                "turn 14/1", "running 11/2", "running 13/2", "running 15/2",
                                                "turn 11/2", "turn 13/2", "turn 15/2"}));

    // The text: one row per turn, the header saying so.
    threeComplexes(true);
    o = runWith({"--each-processor", "--stress", "1s", "--cycles", "1", "--parallel", "3", "--headless"});
    EXPECT_EQ(o.exitCode, 3) << o.err;
    EXPECT_NE(o.out.find("3 turns at once, each on a complex of its own, one worker each, 1 s a turn, 1 cycle"),
              std::string::npos)
        << o.out;
    for (int p = 10; p <= 15; ++p)
        EXPECT_NE(o.out.find("\n    1  " + std::string(9 - 2, ' ') + std::to_string(p) + "  "), std::string::npos)
            << p << ": " << o.out;
    EXPECT_NE(o.out.find("  Failed : processor 15 (core 5, complex 2, package 0) in cycle 1: FAILED at view 7 row"),
              std::string::npos)
        << o.out;

    // The machine stopped in the second slot: each of its turns a stop,
    // then that slot again, and no turn of the first.
    threeComplexes(true);
    fake.entryOverride = knownRowsWorker;
    static char machineText[logLineSize];
    char brand[brandSize];
    readBrandString(brand);
    machineLogLine(machineText, 1, 1, false, 6, "6.1.0-fake", "0x1", brandText(brand).c_str(),
                   {TopologyShown::caches, 1, 3, 6, 1}, 1, "sse4.1", "", 3);
    std::string held = std::string(machineText) + "\n";
    for (int slot = 1; slot <= 2; ++slot) {
        for (int p : {10 + slot - 1, 12 + slot - 1, 14 + slot - 1})
            held += R"({"type":"running","cycle":1,"position":0,"processor":)" + std::to_string(p) + "}\n";
        if (slot == 1)
            for (int p : {10, 12, 14})
                held += R"({"type":"turn","cycle":1,"position":0,"processor":)" + std::to_string(p) +
                        R"(,"seconds":1.0,"valid":true})" "\n";
    }
    std::snprintf(fake.logHeld, sizeof fake.logHeld, "%s", held.c_str());
    o = runWith({"--each-processor", "--stress", "1s", "--cycles", "1", "--parallel", "3", "--headless", "--json",
                 "--log", "s.log"});
    EXPECT_EQ(o.exitCode, 3) << o.err;
    EXPECT_EQ(logged(), (std::vector<std::string>{"stopped 11", "stopped 13", "stopped 15", "machine", "running 11",
                                                  "running 13", "running 15", "turn 11", "turn 13", "turn 15"}));
    got = json::parse(o.out);
    std::vector<int> stopped;
    for (const json& s : got["stopped"]) stopped.push_back(s["processor"]);
    EXPECT_EQ(stopped, (std::vector<int>{11, 13, 15})) << o.out;
    // The same log one turn at a time is another screen's.
    threeComplexes(true);
    std::snprintf(fake.logHeld, sizeof fake.logHeld, "%s", held.c_str());
    o = runWith({"--each-processor", "--stress", "1s", "--cycles", "1", "--headless", "--log", "s.log"});
    EXPECT_EQ(o.exitCode, 2) << o.err;
    EXPECT_NE(o.err.find("turns at once 3 in the log, 1 here"), std::string::npos) << o.err;

    // Both threads of a core a turn, two at once: each view's four workers on the two cores' threads.
    freshFake();
    fake.runWorkers = true;
    fake.entryOverride = knownRowsWorker;
    fake.nanosStep = 10000000;
    fake.processors = 4;
    fake.processorBase = 10;
    fake.topology = TopologyShown::caches;
    for (int k = 0; k < 4; ++k) fake.places[k] = {k / 2, k % 2, k / 2, 0};
    o = runWith({"--each-processor", "--stress", "1s", "--cycles", "1", "--parallel", "2", "--threads-per-core", "2",
                 "--headless", "--json"});
    EXPECT_EQ(o.exitCode, 0) << o.err;
    got = json::parse(o.out);
    ASSERT_EQ(got["turns"].size(), 2u) << o.out;
    for (int t = 0; t < 2; ++t) {
        EXPECT_EQ(got["turns"][t]["processor"], 10 + 2 * t) << o.out;
        EXPECT_EQ(got["turns"][t]["partner"], 11 + 2 * t) << o.out;
        EXPECT_EQ(got["turns"][t]["slot"], 1) << o.out;
    }
    for (const std::vector<uint32_t>& view : pinsByView()) EXPECT_EQ(view, (std::vector<uint32_t>{0, 1, 2, 3}));

    // More turns at once than complexes, or a machine that shows none: refused before any view.
    const struct {
        bool shown;
        const char* parallel;
        const char* said;
    } refusals[] = {
        {true, "4",
         "zrtbench: --parallel 4 needs 4 core complexes, one a turn, and this machine has 3 (1 package, 3 complexes "
         "(L3), 6 cores of 1 thread)\n"},
        {false, "2",
         "zrtbench: --parallel 2 needs the machine's core complexes, and this machine's topology is not shown by the "
         "system: processors by number\n"},
    };
    for (const auto& c : refusals) {
        threeComplexes(c.shown);
        o = runWith({"--each-processor", "--stress", "1s", "--parallel", c.parallel, "--headless"});
        EXPECT_EQ(o.exitCode, 2) << o.err;
        EXPECT_EQ(o.err, c.said);
        EXPECT_EQ(fake.waits, 0);
        EXPECT_TRUE(o.out.empty()) << o.out;
    }
}

TEST(ScreeningProgram, LongScreenMachineChecksLogAndResume) {
    const auto screenFake = [] {
        freshFake();
        fake.runWorkers = true;
        fake.entryOverride = knownRowsWorker;
        fake.nanosStep = 10000000;  // 10 ms a call: a few runs a turn
        fake.processorBase = 10;
        fake.machineChecks = {0, notShown, 0, 0};
        fake.sensors = {notShown, notShown};
    };

    screenFake();
    fake.risingSet = true;
    fake.risingProcessor = 11;
    fake.risingBy = {1, 0, 0, 0};
    Outcome o = runWith({"--each-processor", "--stress", "1s", "--cycles", "2", "--headless", "--json", "--log", "s.log"});
    EXPECT_EQ(o.exitCode, 3) << o.out << o.err;
    json got = json::parse(o.out);
    ASSERT_EQ(got["turns"].size(), 3u) << o.out;
    const std::vector<std::tuple<int, int, bool>> want = {{1, 10, true}, {1, 11, false}, {2, 10, true}};
    for (size_t i = 0; i < want.size(); ++i) {
        const json& turn = got["turns"][i];
        EXPECT_EQ(std::make_tuple(turn["cycle"].get<int>(), turn["processor"].get<int>(), turn["valid"].get<bool>()),
                  want[i])
            << o.out;
        EXPECT_GE(turn["runs"].get<int>(), 1) << o.out;
    }
    EXPECT_EQ(got["turns"][1]["mce"], 1) << "the exception alone fails the turn";
    EXPECT_FALSE(got["turns"][1].contains("check")) << "its sums were right: no check, no retries";
    EXPECT_TRUE(got["turns"][0]["dfr"].is_null());
    EXPECT_EQ(logged(), (std::vector<std::string>{"machine", "running 10", "turn 10", "running 11", "turn 11",
                                                  "running 10", "turn 10"}));

    // The log ended in 10's turn of cycle 1 (a crash, a hang, a reset, a
    // kill): a finding of its own, logged on a line of its own; 10 tested
    // again first, then 11; exit 3, and 10's row keeps both outcomes.
    // The machine line this screen writes, on the fake's two processors.
    char brand[brandSize];
    readBrandString(brand);
    static char machineText[logLineSize];
    machineLogLine(machineText, 1, 1, false, 2, "6.1.0-fake", "0x1", brandText(brand).c_str(),
                   {TopologyShown::none, 0, 0, 0, 0});
    const std::string machineLine = machineText;
    const std::string running10 = R"({"type":"running","time":"2026-12-24T22:00:00Z","cycle":1,"position":0,"processor":10})";
    const std::string killedIn10 = machineLine + "\n" + running10 + "\n";
    const std::string stopped =
        "the last entry was processor 10, running: the machine stopped during its turn (a crash, hang or reset): "
        "resumed at 10";
    for (bool json : {true, false}) {
        screenFake();
        std::snprintf(fake.logHeld, sizeof fake.logHeld, "%s\n%s\n", machineLine.c_str(), running10.c_str());
        std::vector<const char*> args = {"--each-processor", "--stress", "1s", "--cycles", "1", "--headless", "--log",
                                         "s.log"};
        if (json) args.push_back("--json");
        o = runWith(args);
        EXPECT_EQ(o.exitCode, 3) << o.out << o.err;
        EXPECT_NE(o.err.find("zrtbench: " + stopped + "\n"), std::string::npos) << o.err;
        EXPECT_EQ(logged(), (std::vector<std::string>{"stopped 10", "machine", "running 10", "turn 10", "running 11",
                                                      "turn 11"}));
        if (!json) {
            EXPECT_NE(o.out.find("Resumed : " + stopped + "\n"), std::string::npos) << o.out;
            EXPECT_NE(o.out.find("  STOPPED: the machine stopped during its turn (a crash, hang or reset)\n"),
                      std::string::npos)
                << o.out;
            EXPECT_NE(o.out.find("Processor 10 : stopped the machine once (a crash, hang or reset during its turn), "
                                 "first in cycle 1; then passed 1 turn\n"),
                      std::string::npos)
                << o.out;
            EXPECT_NE(o.out.find("Errors : 1\n"), std::string::npos) << o.out;
            continue;
        }
        got = json::parse(o.out);
        EXPECT_EQ(got["resumed"], stopped);
        ASSERT_EQ(got["turns"].size(), 3u) << o.out;
        EXPECT_EQ(got["turns"][0],
                  (json::object({{"cycle", 1}, {"position", 0}, {"processor", 10}, {"engine", "sse4.1"},
                                 {"core", nullptr}, {"thread", nullptr}, {"complex", nullptr}, {"package", nullptr},
                                 {"valid", false},
                                 {"machine_stopped", true}})));
        EXPECT_EQ(got["turns"][1]["processor"], 10);
        EXPECT_EQ(got["turns"][1]["valid"], true);
        EXPECT_EQ(got["turns"][2]["processor"], 11);
        EXPECT_EQ(got["stopped"], json::parse(R"([{"processor":10,"cycle":1,"stops":1,"passed_after":1}])"));
        EXPECT_EQ(got["valid"], false);
        EXPECT_EQ(got["errors"], 1);
    }

    // Stopped again before its turn began: the log's stop counts, no new one.
    screenFake();
    std::snprintf(fake.logHeld, sizeof fake.logHeld, "%s\n%s\n%s\n", machineLine.c_str(), running10.c_str(),
                  R"({"type":"stopped","time":"2026-12-24T22:01:00Z","cycle":1,"position":0,"processor":10,"valid":false})");
    o = runWith({"--each-processor", "--stress", "1s", "--cycles", "1", "--headless", "--json", "--log", "s.log"});
    EXPECT_EQ(o.exitCode, 3) << o.out << o.err;
    EXPECT_NE(o.err.find("zrtbench: the last entry was processor 10, stopped the machine: resumed at 10\n"),
              std::string::npos)
        << o.err;
    EXPECT_EQ(logged(), (std::vector<std::string>{"machine", "running 10", "turn 10", "running 11", "turn 11"}));
    got = json::parse(o.out);
    EXPECT_EQ(got["stopped"], json::parse(R"([{"processor":10,"cycle":1,"stops":1,"passed_after":1}])"));

    // A screen whose cycles are done: said, with how to start a new one; nothing run.
    screenFake();
    std::snprintf(fake.logHeld, sizeof fake.logHeld, "%s\n%s\n%s\n", machineLine.c_str(),
                  R"({"type":"running","time":"2026-12-24T22:00:00Z","cycle":1,"position":1,"processor":11})",
                  R"({"type":"turn","time":"2026-12-24T22:00:01Z","cycle":1,"position":1,"processor":11,"valid":true})");
    // Refused before the display is opened (no --headless here).
    o = runWith({"--each-processor", "--stress", "1s", "--cycles", "1", "--log", "s.log"});
    EXPECT_EQ(o.exitCode, 2) << o.out << o.err;
    EXPECT_EQ(callsOf(FakeCallKind::displayOpen), 0);
    EXPECT_EQ(o.err,
              "zrtbench: the screen in the log s.log has ended (the last entry was processor 11, ended: nothing left "
              "to run); give --log a new file to start a new screen\n");
    EXPECT_TRUE(o.out.empty()) << o.out;
    EXPECT_EQ(fake.waits, 0);
    EXPECT_TRUE(logged().empty());

    // The same log with other options, or of another machine: refused with
    // what differs and how to start afresh, exit 2, no view run, nothing logged.
    const std::string otherMachine =
        R"({"type":"machine","caption":"Zelvik Mandelbrot Benchmark V 2.71R-32b-MT_SSE4.1","brand":"Intel(R) Xeon(R) Gold 6338","microcode":"0xd0003a5","kernel":"6.1.0","processors":64,"turn_seconds":1,"cycles":1,"order":"set"})"
        "\n" R"({"type":"turn","cycle":1,"position":0,"processor":13,"seconds":1.0,"valid":false})" "\n";
    const struct {
        std::string held;
        std::vector<const char*> args;
        const char* differs;
    } refused[] = {
        {killedIn10, {"--cycles", "2"}, "cycles 1 in the log, 2 here"},
        {killedIn10, {"--cycles", "1", "--order", "alternate"}, "order set in the log, alternate here"},
        {otherMachine, {"--cycles", "1"},
         "processors 64 in the log, 2 here; the log names no processor's place (written before turns were logged by "
         "core and complex); processor 13 in the log, not one of this screen's"},
    };
    for (const auto& c : refused) {
        screenFake();
        std::snprintf(fake.logHeld, sizeof fake.logHeld, "%s", c.held.c_str());
        std::vector<const char*> args = {"--each-processor", "--stress", "1s", "--headless", "--log", "s.log"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        o = runWith(args);
        EXPECT_EQ(o.exitCode, 2) << c.differs << ": " << o.err;
        EXPECT_EQ(o.err.rfind("zrtbench: the log s.log is not this screen's, so it is not resumed: ", 0), 0u) << o.err;
        EXPECT_NE(o.err.find(c.differs), std::string::npos) << o.err;
        EXPECT_NE(o.err.find("; to start afresh, give another --log file or move this one away\n"), std::string::npos)
            << o.err;
        EXPECT_EQ(fake.waits, 0) << c.differs;
        EXPECT_STREQ(fake.logAppended, "") << c.differs;
        EXPECT_TRUE(o.out.empty()) << o.out;
    }
    // Its brand alone differs where this machine is not the log's.
    if (brandText(brand) != "Intel(R) Xeon(R) Gold 6338") {
        screenFake();
        std::snprintf(fake.logHeld, sizeof fake.logHeld, "%s", otherMachine.c_str());
        o = runWith({"--each-processor", "--stress", "1s", "--cycles", "1", "--headless", "--log", "s.log"});
        EXPECT_NE(o.err.find("processor 'Intel(R) Xeon(R) Gold 6338' in the log, '" + brandText(brand) + "' here"),
                  std::string::npos)
            << o.err;
    }

    // A write of the log that fails: exit 1 with the system's reason; but
    // once a stop is asked (a write that never returned), the screen ends
    // with its summary, the log one line short.
    screenFake();
    fake.logFailsFrom = 3;  // the machine line and the first running line are written
    o = runWith({"--each-processor", "--stress", "1s", "--cycles", "1", "--headless", "--log", "s.log"});
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.err, "zrtbench: cannot write the log any more (No space left on device): the screen ends\n");
    EXPECT_TRUE(o.out.empty()) << o.out;
    screenFake();
    fake.logFailsFrom = 3;
    fake.stopAfterWaits = 1;
    o = runWith({"--each-processor", "--stress", "1s", "--cycles", "2", "--headless", "--log", "s.log"});
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.err,
              "zrtbench: cannot write the log any more (its write has not returned 3 s after the stop was asked): "
              "its last line is lost\n");
    EXPECT_NE(o.out.find("1 turn, ended by "), std::string::npos) << o.out << o.err;
    EXPECT_EQ(logged(), (std::vector<std::string>{"machine", "running 10"}));

    // A log that cannot be opened: exit 1, no view run.
    screenFake();
    fake.logRefused = true;
    o = runWith({"--each-processor", "--stress", "1s", "--headless", "--log", "s.log"});
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.err, "zrtbench: cannot write the log s.log: Permission denied\n");
    EXPECT_EQ(fake.waits, 0);
    EXPECT_TRUE(o.out.empty()) << o.out;
}

// Sound workers on processors 10 and 11 at 10 ms a call, a few runs a
// second; their machine-check counts 0 but DFR's, not shown.
void machineCheckFake() {
    freshFake();
    fake.runWorkers = true;
    fake.entryOverride = knownRowsWorker;
    fake.nanosStep = 10000000;
    fake.processorBase = 10;
    fake.machineChecks = {0, notShown, 0, 0};
}

// A --metrics file's sample lines, "name{labels} value" each, without the
// mode label every sample carries first (the metrics tests check it): the
// text the platform was last handed to replace `path` with.
std::vector<std::string> metricSamples(const std::string& path, const std::string& prefix) {
    EXPECT_EQ(std::string(fake.replacedPath), path) << "the metrics went elsewhere";
    std::istringstream in(fake.replacedText);
    std::vector<std::string> found;
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find("{mode=\"");
        const size_t end = at == std::string::npos ? at : line.find('"', at + 7);
        if (end != std::string::npos) {
            const bool more = line[end + 1] == ',';
            line = line.substr(0, at) + (more ? "{" : "") + line.substr(end + 2);
        }
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    }
    return found;
}

// The clocks and temperatures of the plain modes: --stress reads every
// tested processor at most once a second and after its last run, its summary
// the lowest and highest of them; --each-processor each processor after its
// turn, a column each, "-" where the kernel exposes none.
TEST(ScreeningProgram, PlainModesReadClocksAndTemperatures) {
    machineCheckFake();
    fake.nanosStep = 1000000;  // 1 ms a call: many runs a second
    fake.sensors = {3200000, 50000};
    fake.sensorsRiseBy = 1000;  // 1 MHz and 1 degree a read
    Outcome o = runWith({"--stress", "5s", "--headless", "--json"});
    EXPECT_EQ(o.exitCode, 0) << o.err;
    json got = json::parse(o.out);
    const int reads = fake.sensorReads;
    EXPECT_GE(reads, 2 * 2) << "at least the first and the last run's, on both processors";
    EXPECT_LE(reads, 2 * (5 + 2)) << "at most once a second and after the last run";
    EXPECT_GT(got["runs"].get<int>() * 2, reads) << got["runs"] << " runs: not read after each";
    EXPECT_DOUBLE_EQ(got["clock_mhz_lowest"].get<double>(), 3200.0);
    EXPECT_DOUBLE_EQ(got["clock_mhz_highest"].get<double>(), 3200.0 + (reads - 1));
    EXPECT_DOUBLE_EQ(got["temperature_highest"].get<double>(), 50.0 + (reads - 1));

    machineCheckFake();
    fake.sensors = {3200000, 50000};
    fake.sensorsRiseBy = 1000;
    o = runWith({"--stress", "5s", "--headless"});
    EXPECT_NE(o.out.find("\nClock [MHz] : lowest 3200, highest " + std::to_string(3200 + fake.sensorReads - 1) +
                         "\nTemperature [C] : lowest 50.0, highest " + std::to_string(50 + fake.sensorReads - 1) + ".0\n"),
              std::string::npos)
        << o.out;

    machineCheckFake();
    fake.sensors = {3200000, notShown};
    fake.sensorsRiseBy = 100000;
    const std::string metrics = "/tmp/zrt-readings-" + std::to_string(getpid()) + ".prom";
    o = runWith({"--each-processor", "--headless", "--log", "s.log", "--metrics", metrics.c_str()});
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(fake.sensorReads, 2);
    EXPECT_EQ(metricSamples(metrics, "zrtbench_cpu_clock_hertz"),
              (std::vector<std::string>{"zrtbench_cpu_clock_hertz{cpu=\"10\"} 3200000000",
                                        "zrtbench_cpu_clock_hertz{cpu=\"11\"} 3300000000"}));
    EXPECT_TRUE(metricSamples(metrics, "zrtbench_cpu_temperature_celsius").empty());
    EXPECT_TRUE(metricSamples(metrics, "zrtbench_machine_checks_total").empty()) << "not read by this mode";
    EXPECT_NE(o.out.find("  Ratio  Clock [MHz]  Temperature [C]  Check\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("         3200                -  OK"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("         3300                -  OK"), std::string::npos) << o.out;
    std::istringstream lines(fake.logAppended);
    std::string line;
    std::getline(lines, line);  // the machine's
    std::getline(lines, line);
    const json first = json::parse(line);
    EXPECT_DOUBLE_EQ(first["clock_mhz"].get<double>(), 3200.0) << line;
    EXPECT_TRUE(first["temperature"].is_null()) << line;
}

// --log with plain --stress and plain --each-processor: the machine's line,
// then one line per whole run (numbered in order, the run that saw a machine
// check naming its processor) or per processor's turn, each appended before
// the next run; a log that cannot be opened ends the mode before any view.
TEST(ScreeningProgram, PlainModesLogEachRunOrTurn) {
    const auto logFake = machineCheckFake;
    const auto entries = [] {
        std::vector<json> lines;
        std::istringstream text(fake.logAppended);
        for (std::string line; std::getline(text, line);) lines.push_back(json::parse(line));
        return lines;
    };

    logFake();
    fake.risingSet = true;
    fake.risingProcessor = 11;
    fake.risingBy = {0, 0, 0, 0};
    fake.risingReads = 0;
    Outcome o = runWith({"--stress", "5s", "--headless", "--json", "--log", "s.log"});
    EXPECT_EQ(o.exitCode, 0) << o.err;
    std::vector<json> got = entries();
    const json summary = json::parse(o.out);
    ASSERT_EQ(got.size(), 1u + summary["runs"].get<size_t>()) << fake.logAppended;
    EXPECT_EQ(got[0]["type"], "machine");
    EXPECT_EQ(got[0]["mode"], "stress");
    EXPECT_EQ(got[0]["stress_seconds"], 5);
    EXPECT_EQ(got[0]["processors"], 2);
    for (size_t i = 1; i < got.size(); ++i) {
        EXPECT_EQ(got[i]["type"], "run") << got[i];
        EXPECT_EQ(got[i]["run"], i) << got[i];
        EXPECT_EQ(got[i]["valid"], true) << got[i];
        EXPECT_DOUBLE_EQ(got[i]["speed"].get<double>(), summary["run_speeds"][i - 1]["speed"].get<double>()) << got[i];
        EXPECT_EQ(got[i]["mce"], 0) << got[i];
        EXPECT_TRUE(got[i]["dfr"].is_null()) << got[i];
        if (i > 1) {
            EXPECT_GT(got[i]["seconds"].get<double>(), got[i - 1]["seconds"].get<double>());
        }
    }

    // A machine check in the first run: its line says so and names the processor.
    logFake();
    fake.risingSet = true;
    fake.risingProcessor = 11;
    fake.risingBy = {1, 0, 0, 0};
    o = runWith({"--stress", "5s", "--headless", "--log", "s.log"});
    EXPECT_EQ(o.exitCode, 3) << o.out;
    got = entries();
    ASSERT_EQ(got.size(), 2u) << fake.logAppended;
    EXPECT_EQ(got[1]["run"], 1);
    EXPECT_EQ(got[1]["valid"], false);
    EXPECT_EQ(got[1]["mce"], 1);
    EXPECT_EQ(got[1]["machine_check_processor"], 11);

    logFake();
    o = runWith({"--each-processor", "--headless", "--log", "s.log"});
    EXPECT_EQ(o.exitCode, 0) << o.out;
    got = entries();
    ASSERT_EQ(got.size(), 3u) << fake.logAppended;
    EXPECT_EQ(got[0]["mode"], "each_processor");
    EXPECT_EQ(got[0]["passes"], 1);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(got[1 + k]["type"], "processor");
        EXPECT_EQ(got[1 + k]["position"], k);
        EXPECT_EQ(got[1 + k]["processor"], 10 + k);
        EXPECT_EQ(got[1 + k]["valid"], true);
        EXPECT_EQ(got[1 + k]["ran"], true);
        EXPECT_GT(got[1 + k]["speed"].get<double>(), 0);
    }

    for (const char* mode : {"--stress", "--each-processor"}) {
        logFake();
        fake.logRefused = true;
        o = std::strcmp(mode, "--stress") == 0 ? runWith({"--stress", "5s", "--headless", "--log", "s.log"})
                                               : runWith({"--each-processor", "--headless", "--log", "s.log"});
        EXPECT_EQ(o.exitCode, 1) << mode;
        EXPECT_EQ(o.err, "zrtbench: cannot write the log s.log: Permission denied\n") << mode;
        EXPECT_EQ(fake.waits, 0) << mode;
    }
}

// The machine checks reach --metrics per processor, from --stress's watch and
// from the long screen's turns: the processor whose MCE rose named, the
// other at 0, DFR shown by neither; valid 0 with every sum right.
TEST(ScreeningProgram, MachineChecksPerProcessorInTheMetrics) {
    const std::string path = "/tmp/zrt-machine-metrics-" + std::to_string(getpid()) + ".prom";
    for (bool longScreen : {false, true}) {
        machineCheckFake();
        fake.machineChecks = {0, notShown, 5, notShown};
        fake.sensors = {3200000, 55000};
        fake.risingSet = true;
        fake.risingProcessor = 11;
        fake.risingBy = {1, 0, 0, 0};
        const Outcome o = longScreen ? runWith({"--each-processor", "--stress", "1s", "--cycles", "1", "--headless",
                                                "--json", "--metrics", path.c_str()})
                                     : runWith({"--stress", "5s", "--headless", "--json", "--metrics", path.c_str()});
        const char* name = longScreen ? "the long screen" : "--stress";
        EXPECT_EQ(o.exitCode, 3) << name << ": " << o.out << o.err;
        EXPECT_EQ(metricSamples(path, "zrtbench_machine_checks_total"),
                  (std::vector<std::string>{"zrtbench_machine_checks_total{cpu=\"10\"} 0",
                                            "zrtbench_machine_checks_total{cpu=\"11\"} 1"}))
            << name;
        EXPECT_EQ(metricSamples(path, "zrtbench_corrected_errors_total"),
                  (std::vector<std::string>{"zrtbench_corrected_errors_total{cpu=\"10\"} 0",
                                            "zrtbench_corrected_errors_total{cpu=\"11\"} 0"}))
            << name;
        EXPECT_TRUE(metricSamples(path, "zrtbench_thermal_events_total").empty()) << name << ": TRM not shown";
        EXPECT_EQ(metricSamples(path, "zrtbench_valid "), std::vector<std::string>{"zrtbench_valid 0"}) << name;
        EXPECT_TRUE(metricSamples(path, "zrtbench_miscomputation{").empty()) << name;
        if (longScreen) {
            EXPECT_EQ(metricSamples(path, "zrtbench_cpu_clock_hertz{cpu=\"10\"}"),
                      std::vector<std::string>{"zrtbench_cpu_clock_hertz{cpu=\"10\"} 3200000000"});
            EXPECT_EQ(metricSamples(path, "zrtbench_cpu_temperature_celsius{cpu=\"11\"}"),
                      std::vector<std::string>{"zrtbench_cpu_temperature_celsius{cpu=\"11\"} 55"});
            EXPECT_EQ(metricSamples(path, "zrtbench_cpu_valid{cpu=\"11\"}"),
                      std::vector<std::string>{"zrtbench_cpu_valid{cpu=\"11\"} 0"});
        }
    }
}

// --stress reads the tested processors' machine-check counts around each
// run: a rise of MCE on one of them ends it with exit 3 naming it, every sum
// right; a count the kernel does not show is said so, never 0.
TEST(ScreeningProgram, StressEndsAtAMachineCheck) {
    for (bool rising : {false, true}) {
        for (bool asJson : {false, true}) {
            machineCheckFake();
            fake.risingSet = rising;
            fake.risingProcessor = 11;
            fake.risingBy = {1, 0, 0, 0};
            const Outcome o = asJson ? runWith({"--stress", "5s", "--headless", "--json"})
                                     : runWith({"--stress", "5s", "--headless"});
            const std::string name = std::string(rising ? "rising" : "sound") + (asJson ? " as JSON" : "");
            EXPECT_EQ(o.exitCode, rising ? 3 : 0) << name << ": " << o.out;
            if (asJson) {
                const json got = json::parse(o.out);
                EXPECT_EQ(got["valid"], !rising) << name;
                EXPECT_EQ(got["errors"], rising ? 1 : 0) << name;
                EXPECT_EQ(got["mce"], rising ? 1 : 0) << name << ": one run, one exception";
                EXPECT_TRUE(got["dfr"].is_null()) << name;
                EXPECT_EQ(got.contains("machine_check_processor"), rising) << name;
                if (rising) {
                    EXPECT_EQ(got["machine_check_processor"], 11) << name;
                    EXPECT_EQ(got["runs"], 1) << name << ": it ends after the run that saw it";
                }
                continue;
            }
            EXPECT_NE(o.out.find(rising ? "Errors : 1\nMachine check : FAILED on processor 11: 1 MCE\n" : "Errors : none\n"),
                      std::string::npos)
                << name << ": " << o.out;
            EXPECT_NE(o.out.find("Machine checks : DFR not shown by this kernel\n"), std::string::npos) << o.out;
        }
    }
}

}  // namespace
