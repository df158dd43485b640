// The Linux program's screening modes: --stress, whole runs one after the
// other for a given time with every row checked, and --each-processor, the
// benchmark on each processor in turn with one worker. Their figures, text
// and JSON are pure functions of their records, for the tests.
#pragma once

#include <cstdint>
#include <string>

#include "machine_watch.h"
#include "options.h"
#include "result_check.h"

// Runs listed by --stress's JSON: the first ones; every run counts in its figures.
constexpr uint32_t maxStressRuns = 1u << 16;
// The most whole runs that can end within a minute: 8192 workers at 10 000 M/s
// each run one in some 122 us.
constexpr uint32_t lastMinuteRuns = 1u << 19;

struct StressRun {
    int64_t speedValue;   // thousandths of a million iterations per second
    uint64_t nanos;       // the run's time
    uint64_t endNanos;    // when it ended, from the stress test's start
    uint64_t iterations;  // what its speed counts: eight times its run total
};

// The figures of every whole run, kept as the runs end, however long the test.
struct StressResult {
    uint64_t nanos = 0;      // the stress test's time
    uint32_t runs = 0;       // whole runs ended
    uint32_t kept = 0;       // of them listed in StressRecords
    bool interrupted = false;
    const char* stoppedBy = nullptr;  // the signal that asked it to stop ("SIGINT", "SIGTERM", "SIGHUP")
    RunCheck fault;          // the check of the run that miscomputed; valid when none did
    StressRun last = {};     // the last whole run
    uint64_t lowest = 0;     // of the runs' speeds
    uint64_t highest = 0;
    uint64_t firstIterations = 0;  // over the runs that ended in the first minute, and the first run
    uint64_t firstNanos = 0;
    // What the runs ran under, cut ones too: the fewest workers started in
    // any view, the lowest CPU quota and share, disturbed where any run was.
    RunCheck conditions;
    uint32_t conditionRuns = 0;    // the runs folded into them
    uint32_t disturbedRuns = 0;
    MachineWatch machine;          // the tested processors' machine-check counts over the runs
    ProcessorSensors lowestReading = {notShown, notShown};   // the tested processors' clocks and temperatures,
    ProcessorSensors highestReading = {notShown, notShown};  // read at most every sensorsEveryNanos
};

// --stress reads every tested processor's clock and temperature after a run
// at most once a second, and after the last: on a large machine reading every
// processor's sysfs files after every run would cost the runs' time.
constexpr uint64_t sensorsEveryNanos = 1000000000ull;

// The runs themselves: the first ones, listed in the JSON, and a ring of
// those that ended in the last minute so far, oldest first from recentFrom.
struct StressRecords {
    StressRun listed[maxStressRuns];
    StressRun recent[lastMinuteRuns];
    uint32_t recentFrom = 0;
    uint32_t recentCount = 0;
};

// A whole run that ended, into the figures and the records.
void addStressRun(StressResult* result, StressRecords* records, const StressRun& run);
// What a run ran under, whole or cut, into the result's conditions.
void addStressConditions(StressResult* result, const RunCheck& check);

// The exit of a screening mode that ran fewer workers than it names (threads
// refused, a processor's turn without its worker): what it names was not all
// screened. A miscomputation's exit 3 comes first.
constexpr int incompleteScreenExitCode = 4;

struct StressSummary {
    uint64_t firstMinute;   // speeds in thousandths, over the runs that ended in the first 60 s,
    uint64_t lastMinute;    // and over those that ended in the last 60 s, as each run's own speed counts
    uint64_t lowest;
    uint64_t highest;
    bool throttled;         // the last minute more than 5 % below the first
};

StressSummary summarizeStress(const StressResult& result, const StressRecords& records);
std::string stressText(const StressResult& result, const StressRecords& records);
std::string stressJson(const StressResult& result, const StressRecords& records);
// The line on the terminal while it goes.
std::string stressProgress(uint64_t nanos, uint32_t seconds, uint32_t runs, int64_t speedValue, uint32_t errors);

struct ProcessorRun {
    int processor;        // the system's number for it
    int64_t speedValue;
    uint64_t nanos;
    RunCheck check;
    ProcessorSensors sensors = {notShown, notShown};  // read after its turn; notShown where not exposed
};

// Processors slower than this share of the fastest are marked.
constexpr double slowBelow = 0.9;

// Whether a processor's turn ran on it: its worker started in every view.
inline bool turnRan(const ProcessorRun& run) { return run.check.workersRan >= run.check.workersWanted; }

// The turns of `count` processors; where a signal (`stoppedBy`) ended the
// mode after them, of all those it would have run.
std::string eachProcessorText(const ProcessorRun* runs, int count, uint32_t passes, const char* stoppedBy = nullptr);
std::string eachProcessorJson(const ProcessorRun* runs, int count, uint32_t passes, const char* stoppedBy = nullptr);

// The printed text as a box shows it: without the caption (its title), each
// line break the report's "\r\r".
std::string boxOf(const std::string& text);

// The modes, after a startUp that passed; they end the process: 0, or 3
// where a run miscomputed.
[[noreturn]] void runStress(const CommandLine& options);
[[noreturn]] void runEachProcessor(const CommandLine& options);
