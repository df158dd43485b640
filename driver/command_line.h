// The command line of the Linux program: the options, repeated runs, the
// text and JSON results. Without arguments the program's own run, unchanged.
#pragma once

#include <cstdint>
#include <string>

#include "driver.h"

// Runs kept for the summary; fixed, like every other size of the program.
constexpr uint32_t maxRuns = 1000;
// Room for the one-line message about a bad command line.
constexpr int commandErrorSize = 160;

struct CommandLine {
    bool help = false;
    bool version = false;
    bool headless = false;  // no window, no box, even with a display
    bool json = false;      // the result as one JSON object instead of the text
    bool runsGiven = false; // --runs was given: the result has the form of several runs
    uint32_t runs = 1;
    const char* threads = nullptr;  // --threads as given, checked by checkThreads
    uint32_t stressSeconds = 0;     // --stress: whole runs until this many seconds have passed; 0 none
    bool eachProcessor = false;     // --each-processor: the benchmark on each processor in turn
    bool passesGiven = false;
    uint32_t passes = 1;            // --passes: the passes of the eight views each processor runs
};

// A duration of --stress: a whole number and a unit, "90s", "10m", "2h"; false
// for any other form or one of more than 100 days.
bool parseDuration(const char* text, uint32_t* seconds);

// Reads argv[1] to argv[argc - 1] in order; --help or --version ends the
// reading. Returns false at the first argument that cannot be used, with a
// line naming it in `error`.
bool parseCommandLine(int argc, const char* const* argv, CommandLine* options, char error[commandErrorSize]);

// The workers per view that --threads asks for, in `threads` (0 where it was
// not given). False, with a line naming the range in `error`, unless it is a
// whole number from 1 to `processors`, the processors the process may use.
bool checkThreads(const CommandLine& options, int processors, uint32_t* threads, char error[commandErrorSize]);

// What one run left behind, copied after its report was filled.
struct RunRecord {
    int32_t speedValue;
    uint32_t elapsedMs;
    RunCheck check;
    char notes[reportNotesSize];                     // reportNotes
    uint64_t elapsedNanos;
    char message[reportCapacity + reportNotesSize + 1];  // reportMessage(): the report and its notes
};

extern RunRecord runRecords[maxRuns];

// Speeds in thousandths of a million iterations per second (speedValue's unit).
struct RunSummary {
    uint32_t median;   // of an even count, the mean of the two middle runs, rounded
    uint32_t lowest;
    uint32_t highest;
    double spreadPercent;  // (highest - lowest) / median, in percent; 0 for a median of 0
};

RunSummary summarizeRuns(const RunRecord* records, uint32_t count);

// The result of `count` runs as the program prints it: text (caption and
// report, or each run and the summary) or one JSON object.
std::string resultText(const CommandLine& options, const RunRecord* records, uint32_t count);
std::string resultJson(const CommandLine& options, const RunRecord* records, uint32_t count);

// Writes the result on standard output; ends the process with exit code 1
// where it cannot be written.
void writeOut(const std::string& text);
// The speed as the report shows it, thousandths with three decimals.
std::string speedText(uint32_t v);
// The brand bytes without the NULs and blanks that pad them to 48.
std::string brandText();

// The usage text of --help and the lines of --version.
extern const char usageText[];
std::string versionText();

// The program: runBenchmark without arguments, else as the options ask. Ends
// the process: 0, 2 for a bad command line, 3 where a run's result check failed.
[[noreturn]] void runCommandLine(int argc, const char* const* argv);
