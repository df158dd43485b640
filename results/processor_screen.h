// The Linux program's long screen of one machine, --each-processor --stress
// DURATION: each processor of the set alone, one worker, for DURATION in
// turn, over cycles; a processor that miscomputes retried, marked and
// skipped in later cycles; the machine's own error counts, clock and
// temperature per turn; each turn logged to the disk before the next starts.
// Its figures, text and JSON are pure functions of its records, for the tests.
#pragma once

#include <cstdint>
#include <string>

#include "options.h"
#include "platform.h"
#include "result_check.h"

// Times a failed view is rendered again on its processor.
constexpr uint32_t screenRetries = 5;
// Turns the results' table lists: the last ones; every turn counts in the
// figures, and is run, checked and logged.
constexpr uint32_t maxScreenTurns = 1u << 16;

// One processor's turn.
struct ScreenTurn {
    uint32_t cycle;               // from 1
    int32_t position;             // its place in the cycle's order, from 0
    int32_t ordinal;              // of the process's processors
    int32_t processor;            // the system's number for it
    uint64_t seconds;             // the screen's seconds when it began, by the wall clock
    uint64_t nanos;               // its time
    uint32_t runs;                // whole runs
    uint64_t iterations;          // of the whole runs
    uint64_t runNanos;            // their time
    RunCheck fault;               // the first failed check; valid where none failed
    uint32_t retries;             // of the failed view, on the same processor
    uint32_t retriesFailed;       // of them, those that miscomputed again
    uint64_t loadNanosToFailure;  // the processor's time under load, all its turns, to the failure; 0 where none
    MachineChecks rise;           // the counts' rise over the turn; notShown where not shown
    ProcessorSensors lowest;      // of the readings after each run of the turn
    ProcessorSensors highest;
    bool interrupted;             // Ctrl+C ended it
    bool workerMissing;           // a run had no worker of its own: its figures are not the processor's
    // The machine stopped during it (a crash, hang or reset: the log ended
    // with its "running" line); found on resuming, it has no figures.
    bool machineStopped;
};

// A processor whose turn the machine stopped in, as the log and the screen say.
struct ScreenStop {
    uint32_t count = 0;        // the stops
    uint32_t cycle = 0;        // the first one's cycle
    uint32_t passedAfter = 0;  // the turns it passed after the first, to their end
};

// One processor's figures over all its turns.
struct ScreenProcessor {
    int64_t corrected = notShown;  // THR's rise, notShown where no turn showed it
    int64_t thermal = notShown;    // TRM's
    uint32_t correctedCycle = 0;   // the first cycle in which each rose; 0 where none
    uint32_t thermalCycle = 0;
    ScreenTurn failure = {};       // the turn that failed it, where failedAt is not 0
    uint32_t failedAt = 0;         // its place among the failures, from 1
    ScreenStop stop;               // the machine stopped during its turns: the log's and this screen's
};

// The screen's figures over every turn, kept as the turns end, however long
// it runs; its processors by the system's number.
struct ScreenFigures {
    uint32_t turns;
    uint32_t runs;     // whole runs of every turn
    uint32_t turnsWithoutWorker;  // turns a run of which had no worker of its own
    uint64_t nanos;
    uint32_t errors;   // failed turns: a processor fails once, then is skipped
    uint32_t stops;    // processors whose turn the machine stopped in, in stoppedOrder
    int32_t stoppedOrder[maxWorkers];
    bool interrupted;
    bool shown[4];     // MCE, DFR, THR, TRM: shown in some turn
    ProcessorSensors lowest, highest;  // of every turn's readings
    int32_t failedOrder[maxWorkers];  // the failed processors, in the order they failed
    ScreenProcessor processors[maxWorkers];
};

// What the table, the summary and the resumed line say of a turn the machine
// stopped in.
constexpr char machineStoppedText[] = "the machine stopped during its turn (a crash, hang or reset)";

// Whether the turn failed: a check, or a machine-check exception or a
// deferred error on its processor.
bool turnFailed(const ScreenTurn& turn);
// The turn's speed in thousandths over its whole runs.
uint64_t turnSpeed(const ScreenTurn& turn);

// The cycle's order of ordinals 0 to count - 1: the set's order, or with
// `alternate` the two halves interleaved (0, h, 1, h + 1, ...), so that
// processors far apart follow each other and one cools while the next works.
void screenOrder(int count, bool alternate, int32_t* order);

// What a log holds for a resumed screen.
struct ScreenResume {
    bool found = false;           // a turn was logged
    bool running = false;         // its last entry is a turn that began and never ended
    bool stopped = false;         // its last entry says the machine stopped in that processor's turn
    int32_t position = -1;        // the last entry's place in its cycle's order
    uint32_t cycle = 0;           // the last entry's cycle and processor
    int32_t processor = -1;
    uint32_t turns = 0;           // turns logged as ended
    uint32_t unreadable = 0;      // lines that are not a log's JSON (a line cut by a crash)
};
// Reads one line of a log into `resume`; a processor the line says failed
// is set in `failed` (indexed by the system's number, maxWorkers of them),
// its time under load added into loadNanos, and a stop of the machine in
// its turn, or a turn it passed after one, into `stops` (the same).
void readLogLine(const char* line, ScreenResume* resume, bool* failed, uint64_t* loadNanos, ScreenStop* stops);

// The log's lines, built in `line` (logLineSize bytes), no allocation: the
// machine's at the screen's start (`cycles` 0 for until Ctrl+C; the brand
// as brandText gives it), a turn's as it begins and as it ends.
void machineLogLine(char* line, uint32_t turnSeconds, uint32_t cycles, bool alternate, int processors,
                    const char* kernel, const char* microcode, const char* brand);
void runningLogLine(char* line, const ScreenTurn& turn);
void turnLogLine(char* line, const ScreenTurn& turn);
// The machine stopped during `turn`: written on resuming, a line of its own.
void stoppedLogLine(char* line, const ScreenTurn& turn);

// The figures of a stop the log holds for `processor`, before this screen's turns.
void addLoggedStop(ScreenFigures* figures, int32_t processor, const ScreenStop& stop);

// The figures of no turn yet; a turn that ended into them.
void clearScreenFigures(ScreenFigures* figures);
void addScreenTurn(ScreenFigures* figures, const ScreenTurn& turn);

// The last `capacity` turns in a ring of that many: `turn` kept in it, and
// the ring put in order, oldest first, from `from` (its count turns).
void keepScreenTurn(ScreenTurn* ring, uint32_t capacity, uint32_t* from, uint32_t* count, const ScreenTurn& turn);
void orderScreenTurns(ScreenTurn* ring, uint32_t* from, uint32_t count);

// The results after the last turn: the table of the turns listed (the last
// ones, `turns` in order), and from the figures of all turns the failures,
// what was reported without failing, the readings' range; or one JSON object.
// `resumed` is resumeLine's where the screen was resumed, else nullptr;
// `stoppedBy` the signal that ended it ("SIGINT", "SIGTERM", "SIGHUP"), else nullptr.
std::string screenText(const CommandLine& options, const ScreenFigures& figures, const ScreenTurn* turns,
                       uint32_t count, const char* resumed, const char* stoppedBy = nullptr);
std::string screenJson(const CommandLine& options, const ScreenFigures& figures, const ScreenTurn* turns,
                       uint32_t count, const char* resumed, const char* stoppedBy = nullptr);
// "the last entry was processor 7, running: resumed at 8"; `resumedAt` -1
// where nothing is left to run.
std::string resumeLine(const ScreenResume& resume, int32_t resumedAt);

// After processStart, before startUp: the screen's state cleared and, where
// `log` is given, the log opened and read (a resumed screen's state kept),
// or a line on standard error and exit code 1 where it cannot be.
void prepareProcessorScreen(const char* log);
// After it, before startUp: where the log's screen has ended (its cycles
// done, or no processor left), a line on standard error saying so and how to
// start a new one, and exit code 2; nothing run, no display opened.
void refuseEndedScreen(const CommandLine& options);
// The mode, after a startUp that passed; ends the process: 0, 1 where the
// log cannot be written, 3 where a processor failed.
[[noreturn]] void runProcessorScreen(const CommandLine& options);
