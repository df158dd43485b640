// The run's check of its own work and conditions: every view's and pass's
// sum against the known ones, the workers that started, the CPU quota and
// the workers' share of their running time, and the row and processor of a
// miscomputed view. The figures only; the report
// writes the lines that say what was found.
#pragma once

#include <cstdint>

#include "engine_workers.h"
#include "run_state.h"

// The processors of workers that never ended that the check keeps, for the report.
constexpr int unfinishedNamed = 8;

// What the run's own checks found: its sums against the known ones, and the
// conditions it ran under. The defaults are a sound run not yet checked.
struct RunCheck {
    bool valid = true;                 // every view's and every pass's sum was the known one
    int32_t failedView = -1;           // the first view whose sum differed; -1 when none (or only the pass total)
    uint32_t failedPass = 0;           // its pass, 1 to 10; 0 when valid
    int32_t failedRow = -1;            // the first row of that view whose sum differed, where the rows were checked
    int32_t failedProcessor = -1;      // the processor that rendered it; -1 where none can be named
    uint32_t countedSum = 0;           // what the first differing view (or pass) counted
    uint32_t expectedSum = 0;          // and what it should have been
    uint64_t iterations = 0;           // every escape index the run counted: sum of all pass totals (10 x 998923940 when sound)
    uint32_t workersWanted = 0;        // workers per view the run asked for
    uint32_t workersRan = 0;           // the fewest that started in any view
    uint32_t cpuQuotaMilli = 0;        // the cgroup's CPU limit in thousandths of a processor; 0 = none or not lower than the workers
    uint32_t cpuSharePermille = 1000;  // the workers' CPU time per their running time, 1000 = never held up
    bool disturbed = false;            // cpuSharePermille below disturbedBelowPermille
    uint32_t viewsChecked = 0;         // views seen by checkView
    uint64_t workerCpuMicros = 0;      // the measured workers' CPU time, summed over the run
    uint64_t workerRunMicros = 0;      // and the time they were given to run
    uint64_t viewGapNanos = 0;         // median time from one view's last run's end to the next view's first start
    uint32_t viewGapsMeasured = 0;     // the gaps it is the median of; 0 where the platform does not measure them
    uint64_t lastViewEndNanos = 0;     // the end of the view before, while the run goes
    uint64_t startupNanos = 0;         // the main thread's time creating to resuming, and waited to closed, all views
    uint32_t startupPercent = 0;       // that time in whole percent of the run's, rounded down, at most 100
    uint64_t processCpuStartNanos = 0;  // the process's CPU time as the run's clock started (processCpuNanos)
    uint64_t processCpuNanos = 0;      // and what it used in the run; 0 where not measured
    uint32_t processSharePermille = 1000;  // that time per the run's time on each worker's processor
    bool failedUnfinished = false;     // the first failure: workers that never ended
    int32_t unfinishedView = -1;       // the view whose wait gave up on workers that never ended; -1 when none
    uint32_t unfinishedCount = 0;      // those workers
    int32_t unfinishedProcessors[unfinishedNamed] = {};  // the processors of the first of them, -1 where unknown
    LaneEngine engine = LaneEngine::sse41;  // the engine the run's workers rendered with (its plan's)
};

// Below this share of their running time on a processor the workers were
// held up enough to move the speed by more than its run-to-run spread.
constexpr uint32_t disturbedBelowPermille = 900;
// From this share of the run, in whole percent, the time spent starting and
// closing the workers is named in the report: the score is then partly the
// system's thread calls, not the processor's.
constexpr uint32_t startupNoteFromPercent = 5;
// The exit code of a run whose sums differed from the known ones, both builds.
constexpr int invalidRunExitCode = 3;

// The sums every correct machine counts: each view's escape indices, and a pass.
extern const uint32_t expectedViewSum[viewCount];
extern const uint32_t expectedPassSum;

extern RunCheck runCheck;

// True where the run `check` checked waited in vain for a worker: its slot
// stays taken, so that no further run can be made.
inline bool workerNeverEnded(const RunCheck& check) { return check.unfinishedCount != 0; }

// One worker's own part of a run: the escape indices of the rows it
// rendered in every view, and the first of its rows that differed from the
// known sum, so that of several processors run at once each has its own
// speed and its own check. Rows rendered in parts by several workers are
// no one's.
struct WorkerShare {
    uint64_t iterations = 0;
    uint32_t failedAt = 0;        // the views checked when its first differing row was seen; 0 for none
    int32_t failedView = -1;
    uint32_t failedPass = 0;
    int32_t failedRow = -1;
    uint32_t countedSum = 0;
    uint32_t expectedSum = 0;
};

// What the schedule tells the check of the view it ran.
struct ViewWorkers {
    uint32_t pass;                // the pass going, from 1
    bool everyRow;                // every row checked (the screening modes), not only a differing view's
    bool inUnits;                 // the rows were handed out in parts (gatherUnitRecords)
    const int32_t* ranOnOrdinal;  // by worker, the ordinal it ran on as the platform saw it; -1 where unknown
    WorkerShare* shares = nullptr;  // where the plan asks for them, one per worker, `workers` of them
    int workers = 0;
};

// After view `view`: the view's sum against the known one, and how many of
// the wanted workers started; each rendered row's sum (rowRecords) where
// `workers.everyRow` asks, else only in a view whose sum differs, to name
// the row and its processor, so that a sound view costs no look at the rows
// between views. Where `workers.shares` is given, every row's sum added to
// its worker's share, and each worker's first differing row kept in it.
void checkView(int32_t view, uint32_t viewSum, uint32_t workersStarted, uint32_t workersWanted,
               const ViewWorkers& workers);
// In view `view` of pass `pass`, a worker whose run never ended
// (workerEnded), pinned to processor `processor` (-1 where unknown): the
// check fails, and that is the first failure unless another came before.
void checkUnfinished(int32_t view, int processor, uint32_t pass);
// One worker's times from workerTimes; a worker with no running time was not measured.
void checkWorkerTimes(uint64_t cpuMicros, uint64_t runMicros);
// After each view: when its first worker started and its last ended, from
// workerViewSpan; the gap since the view before is kept for its median.
void checkViewSpan(uint64_t firstStartNanos, uint64_t lastEndNanos);
// After each view: the main thread's time in its thread calls, from its
// first create to its last resume and from the wait's return to its last close.
void checkStartupTime(uint64_t nanos);
// After the eight views of pass `pass`: its total against the known one.
void checkPass(uint32_t passTotal, uint32_t pass);
// After the run of `runNanos` (the time its score is taken over): the quota,
// the workers' share (the lower of their windows' and the whole process's
// CPU time per the run's time on the processors of the workers that ran,
// which sees a stop wherever it falls), the views' gap and the start-up's
// share of the run.
void finishCheck(uint64_t runNanos);

// Every row marked not rendered.
void clearRowRecords();
