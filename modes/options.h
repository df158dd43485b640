// The Linux program's options: the command line read into a struct, nothing
// else done. Without arguments the program's own run, unchanged.
#pragma once

#include <cstdint>

#include "engine_workers.h"
#include "records.h"  // maxRuns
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
    const char* metrics = nullptr;  // --metrics: the file the result is kept in for Prometheus, with any mode
    // With --each-processor and --stress together, the long screen: each
    // processor for stressSeconds in turn.
    bool cyclesGiven = false;
    uint32_t cycles = 0;            // --cycles: the cycles over the processors; 0 until Ctrl+C
    bool orderGiven = false;
    bool orderAlternate = false;    // --order alternate: processors far apart in turn
    const char* log = nullptr;      // --log: the file each turn is logged in, and resumed from
    // --engine: the engines named, in order, each once (several only for the
    // long screen, whose turns run once per engine); widest until
    // chooseEngines puts the engine it stands for in its place.
    bool engineGiven = false;
    bool engineWidest = false;
    int engineCount = 1;
    LaneEngine engines[laneEngineCount] = {LaneEngine::sse41};
    bool summaryOnly = false;       // --summary-only: of the text, only the summary block after the table
    bool threadsPerCoreGiven = false;
    uint32_t threadsPerCore = 1;    // --threads-per-core: 2 runs both threads of a core at once as one turn
    bool parallelGiven = false;
    uint32_t parallel = 1;          // --parallel: the turns run at once, each on a core complex of its own
};

// The engines of --engine on this machine, whose gate allows `allowed`
// (enginesAllowed's bits): widest becomes the widest allowed (the six-lane
// engine where none is, whose refusal then follows as without the option);
// false, with a line naming the engines here in `error`, where one named is
// not allowed.
bool chooseEngines(CommandLine* options, uint32_t allowed, char error[commandErrorSize]);

// The most turns --parallel runs at once: beyond any machine's core complexes.
constexpr uint32_t maxParallel = 1024;

// The most cycles --cycles takes.
constexpr uint32_t maxCycles = 100000;

// A duration of --stress: whole numbers each with its unit, days to seconds
// in that order, each unit once ("90s", "10m", "2h", "1h30m", "2d"); false
// for any other form, for 0, or for more than 100 days.
bool parseDuration(const char* text, uint32_t* seconds);

// Reads argv[1] to argv[argc - 1] in order; --help or --version ends the
// reading. Returns false at the first argument that cannot be used, or at
// modes that do not go together, with a line naming it in `error`.
bool parseCommandLine(int argc, const char* const* argv, CommandLine* options, char error[commandErrorSize]);

// The workers per view that --threads asks for, in `threads` (0 where it was
// not given). False, with a line naming the range in `error`, unless it is a
// whole number from 1 to `processors`, the processors the process may use.
bool checkThreads(const CommandLine& options, int processors, uint32_t* threads, char error[commandErrorSize]);

// The usage text of --help.
extern const char usageText[];
