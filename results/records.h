// The records of the Linux program's runs, turns and machine checks, which
// no mode owns: the modes fill them, the writers of results/ read them. The
// folds over them stand here too, written once.
#pragma once

#include <cstdint>
#include <string>

#include "screening_services.h"
#include "probe.h"
#include "report.h"
#include "result_check.h"
#include "run_state.h"
#include "screen_topology.h"

// Runs kept for the summary; fixed, like every other size of the program.
constexpr uint32_t maxRuns = 1000;

// What one run left behind, copied after its report was filled.
struct RunRecord {
    int64_t speedValue;
    uint32_t elapsedMs;
    RunCheck check;
    char notes[reportNotesSize];                         // reportNotes
    uint64_t elapsedNanos;
    char message[reportMessageSize];                     // reportMessage(): the report and its notes
};

// What the results say of the machine, as the probe found it.
struct MachineFacts {
    uint32_t coreCount;        // the workers per view (runState.coreCount)
    uint32_t processorsFound;  // the processors the process may use
    const char* brand;         // brandSize bytes as CPUID gives them, NULs and blanks included
};

// Runs listed by --stress's JSON: the first ones; every run counts in its figures.
constexpr uint32_t maxStressRuns = 1u << 16;
// The most whole runs that can end within a minute: 8192 workers at 10 000 M/s
// each run one in some 122 us.
constexpr uint32_t lastMinuteRuns = 1u << 19;

// The machine's own reports around a stress test's runs: every tested
// processor's read before the first run and after each, their rises kept.
// A rise of MCE or DFR on a tested processor fails the test; THR and TRM are
// reported. A count the kernel does not show stays notShown, never 0.
struct MachineWatch {
    MachineChecks rise = {notShown, notShown, notShown, notShown};  // over every tested processor and run
    int32_t failedProcessor = -1;  // the first whose MCE or DFR rose
    MachineChecks failedRise = {notShown, notShown, notShown, notShown};  // its rise in that run
    int32_t correctedProcessor = -1;  // the first whose THR rose, and whose TRM rose
    int32_t thermalProcessor = -1;
    MachineChecks lastRise = {notShown, notShown, notShown, notShown};  // over every tested processor, the last run
};

// One processor's own reports for --metrics: the rise of its counts over
// the screen so far and its clock and temperature, each notShown where not
// shown or not read.
struct ProcessorReports {
    int processor;  // the system's number for it
    MachineChecks rise;
    ProcessorSensors sensors;
};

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

// The runs themselves: the first ones, listed in the JSON, and a ring of
// those that ended in the last minute so far, oldest first from recentFrom.
struct StressRecords {
    StressRun listed[maxStressRuns];
    StressRun recent[lastMinuteRuns];
    uint32_t recentFrom = 0;
    uint32_t recentCount = 0;
};

// One processor's turn of --each-processor.
struct ProcessorRun {
    int processor;        // the system's number for it
    int64_t speedValue;
    uint64_t nanos;
    RunCheck check;
    ProcessorSensors sensors = {notShown, notShown};  // read after its turn; notShown where not exposed
};

// Turns the long screen's table lists: the last ones; every turn counts in
// the figures, and is run, checked and logged.
constexpr uint32_t maxScreenTurns = 1u << 16;

// One processor's turn of the long screen.
struct ScreenTurn {
    uint32_t cycle;               // from 1
    int32_t position;             // its place in the cycle's order, from 0
    int32_t ordinal;              // of the process's processors
    int32_t processor;            // the system's number for it
    ProcessorPlace place = {-1, -1, -1, -1};  // its core, thread, complex and package; -1 where not shown
    int32_t partnerOrdinal = -1;  // where both threads of a core run at once: the second thread's ordinal
    int32_t partner = -1;         // and the system's number for it; -1 for a turn of one thread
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
    LaneEngine engine;            // the engine its runs rendered with
    uint32_t slot = 0;            // where turns run at once (--parallel): its slot in the cycle, from 1; 0 alone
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
    ProcessorPlace place = {-1, -1, -1, -1};  // as its turns give it
    uint64_t speedTotal = 0;       // of its turns' speeds (thousandths), those that have one
    uint32_t speedTurns = 0;
    uint32_t turns = 0;            // its turns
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
    // The turns of the extremes among them: the highest temperature and the
    // lowest clock (as read after each run of a turn); processor -1 for none.
    ScreenTurn hottest, slowestClock;
    int32_t failedOrder[maxWorkers];  // the failed processors, in the order they failed
    ScreenProcessor processors[maxWorkers];
};

// What the long screen was asked for, as its results say it.
struct ScreenSettings {
    uint32_t turnSeconds;  // each processor's turn
    uint32_t cycles;       // 0 for until interrupted
    bool alternate;        // processors far apart in turn, else the set's order
    uint32_t threadsPerTurn = 1;  // a core's threads each turn runs at once (--threads-per-core)
    MachineLayout layout = {};    // what the machine's topology makes up, as the screen read it
    uint32_t parallel = 1;        // the turns run at once, each on a complex of its own (--parallel)
    // The engines of each processor's turns, in order; engineGiven where
    // --engine named them, and the table has an engine column.
    bool engineGiven = false;
    int engineCount = 1;
    LaneEngine engines[laneEngineCount] = {LaneEngine::sse41};
};

// The machine and the plan of cycles a long screen's log starts with, as its
// machine line holds them; a screen is resumed only from a log of its own.
// A turn's length may change on resuming: it moves no processor's place.
struct ScreenMachine {
    std::string caption;     // the program and its version
    std::string brand;       // as the log holds it: ASCII, other bytes as '?'
    int32_t processors = 0;
    uint32_t cycles = 0;     // 0: until interrupted
    bool alternate = false;
    // The processors' places, which set the alternate order and a core's
    // turn: "" where the line names none (a log of a program that logged no
    // places), else the layout's words and the threads of a turn.
    std::string layout;
    uint32_t threadsPerTurn = 1;
    std::string bootId;      // the boot of the system it ran in; "" where the line names none
    uint32_t parallel = 1;   // the turns at once; 1 in a log that names none
};

// Whether a log's last machine line names the boot the system is in now:
// unknown where either names none.
enum class ResumeBoot : uint8_t { unknown, same, other };

// What a log holds for a resumed screen.
struct ScreenResume {
    bool found = false;           // a turn was logged
    bool running = false;         // its last entry is a turn that began and never ended
    bool stopped = false;         // its last entry says the machine stopped in that processor's turn
    int32_t position = -1;        // the last entry's place in its cycle's order
    uint32_t cycle = 0;           // the last entry's cycle and processor
    int32_t processor = -1;
    uint32_t turns = 0;           // turns logged as ended
    uint32_t unreadable = 0;      // lines that are not a log's JSON (a line cut by a crash), or hold a number out of range
    bool machineFound = false;    // a machine line of the long screen, every field of its kind and in range
    ScreenMachine machine;        // the last one
    // Its boot against this one, set by the screen: a log that ends in a turn
    // (running) of this boot was stopped with the machine still up.
    ResumeBoot boot = ResumeBoot::unknown;
    uint64_t named[maxWorkers / 64] = {};  // the processors its entries name, by the system's number
    // The processors whose turn began and never ended ("running" last of
    // theirs): the machine stopped in each; several where turns ran at once.
    uint64_t open[maxWorkers / 64] = {};
    // The processors with a turn ended in doneCycle, the last cycle any turn
    // ended in: a resumed screen goes on with that cycle's others.
    uint32_t doneCycle = 0;
    uint64_t done[maxWorkers / 64] = {};
};

// Whether processor `processor` (0 to maxWorkers - 1) is in a set of ScreenResume's.
inline bool inProcessorSet(const uint64_t* set, int32_t processor) {
    return processor >= 0 && processor < maxWorkers && (set[processor / 64] >> (processor % 64) & 1) != 0;
}

// A count's rise from `from` to `to`; notShown where either is not shown.
int64_t riseOf(int64_t from, int64_t to);
// Each count's rise, the same way.
MachineChecks riseOf(const MachineChecks& from, const MachineChecks& to);
// A rise added into `total`, where shown: a count shown in neither stays notShown.
void addRise(MachineChecks* total, const MachineChecks& rise);
// Whether a rise fails the processor: a machine-check exception or a
// deferred error, where shown.
bool failedByMachineCheck(const MachineChecks& rise);
// The lowest and highest readings so far widened by `now`; a reading not
// shown leaves them as they are (notShown until one is).
void widenReadings(ProcessorSensors* lowest, ProcessorSensors* highest, const ProcessorSensors& now);
// What several runs ran under, the worst of each, `run` folded into `into`
// (`first` for the first run): the workers started and wanted of the run
// that lacked the most (of equal ones, that wanted the most),
// the lowest quota and share, disturbed where any run was.
void foldConditions(RunCheck* into, const RunCheck& run, bool first);

// Speed in thousandths over a set of runs: the iterations their speeds count
// over their time, as speedFromNanos takes a run's, so that one run's is its own.
uint64_t speedOver(uint64_t iterations, uint64_t nanos);

// Whether a processor's turn ran on it: its worker started in every view.
inline bool turnRan(const ProcessorRun& run) { return run.check.workersRan >= run.check.workersWanted; }
// Whether the long screen's turn failed: a check, or a machine-check
// exception or a deferred error on its processor.
bool turnFailed(const ScreenTurn& turn);
// The turn's speed in thousandths over its whole runs.
uint64_t turnSpeed(const ScreenTurn& turn);
