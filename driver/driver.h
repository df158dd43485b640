// The benchmark driver: the probe, the run schedule, the report and the main
// sequence that calls them in order. Everything here runs on the main thread.
#pragma once

#include <cstdint>

#include "run_state.h"

// --- Probe -------------------------------------------------------------------

constexpr int brandSize = 48;

// Title of both message boxes.
extern const char productCaption[];
// Shown instead of the report on a processor without SSE4.1.
extern const char refusalText[];
// The processor's brand string exactly as CPUID returns it.
extern char brandString[brandSize];

// True when CPUID leaf 1 reports SSE4.1 (bit 19 of ECX).
bool processorHasSse41();
// The processors the probe found this process may use.
extern uint32_t processorsFound;
// Workers per view asked for (the Linux program's --threads); 0 for one per
// processor found.
extern uint32_t threadsAsked;
// CPUID leaves 0x80000002..4, EAX EBX ECX EDX of each, into `brand`.
void readBrandString(char brand[brandSize]);
// Main sequence step 1: refuses a processor without SSE4.1 (message box, exit),
// else counts the processors, sets coreCount (one worker per processor, or
// threadsAsked of them), reads the brand and copies it into the report.
void probeSystem();

// --- Run schedule ------------------------------------------------------------

// The workers one view runs with: coreCount, or one when it is 0.
int workersPerView();
// Renders view `viewIndex` with one worker per processor and waits for all;
// the view's sum lands in passTotal.
void runView();
// Views 7 down to 0, then one eighth of passTotal into runTotal.
void runPass();
// passesPerRun passes (10), counting passesLeft down to 0.
void runSchedule();

// Where the platform hands out parts of rows (finerWorkUnits) and wholeRows
// is not set: the plan for the run's worker count, made before its clock
// starts, and the unit worker for its views; else whole rows.
void prepareWorkUnits();
extern bool wholeRows;
extern bool unitsInUse;

// The passes of a run: passCount, fewer for the check of each processor.
extern uint32_t passesPerRun;
// Where set, a run also stops between two views once its check has failed.
extern bool stopAtFault;
// True where the last run stopped between two views before its end: a stop
// asked by an interrupt (stopAsked) or, with stopAtFault, a failed check.
extern bool runCut;

// What a run shows of itself while it goes: nothing (the program's own run)
// unless `shown` is set; `run` of `runs` names the run where there are several.
struct Progress {
    bool shown = false;
    uint32_t run = 1;
    uint32_t runs = 1;
};
extern Progress progress;
// The progress line before each view: the run, the pass, the view and the
// seconds since the start tick, through progressLine.
void showProgress();

// --- Report ------------------------------------------------------------------

constexpr int reportSize = 154;
constexpr int reportCapacity = reportSize + 1;  // with a four-digit processor count
constexpr int speedOffset = 38;
constexpr int speedFieldEnd = 49;  // the line break after the speed field
constexpr int coreOffset = 80;
constexpr int coreFieldEnd = 83;
constexpr int brandOffset = 106;

// The report, formatted in place; its fields are written over the blanks.
extern char reportText[reportCapacity + 1];
// What reportText holds as the program starts.
extern const char reportTemplate[reportCapacity + 1];
// The speed in iterations per millisecond, set by fillReport.
extern int32_t speedValue;
// The run's time in milliseconds: end tick - start tick, or where the score
// is taken from clockNanos, its nanoseconds in whole milliseconds.
extern uint32_t elapsedMs;
// Where the score is taken from clockNanos: the run's time and its start.
extern uint64_t elapsedNanos;
extern uint64_t startNanos;

// runTotal / (elapsed ms >> 3), both signed, rounded to nearest, ties to even;
// under 8 ms counts as one unit, and the result is kept within int32_t.
int32_t computeSpeed(uint32_t runTotal, uint32_t elapsedMs);
// The same in the same unit (iterations per millisecond) from nanoseconds:
// 8 x runTotal x 10^6 / elapsedNanos, rounded to nearest, ties to even; under
// one nanosecond counts as one, and the result is kept within int32_t.
int32_t speedFromNanos(uint32_t runTotal, uint64_t elapsedNanos);
// Writes v / 1000 with three decimals from offset 38.
void writeSpeedField(uint32_t v);
// Writes the processor count from offset 80: up to three digits in the
// template's blanks; a fourth moves the rest of the text on by one.
void writeCoreField(uint32_t cores);
// Copies the 48 brand bytes, NULs included, over the placeholder.
void writeBrandField(const char brand[brandSize]);
// Main sequence step 8, right after the run: takes the end tick, computes
// speedValue, writes the speed and core count fields and finishes the check.
void fillReport();

// --- Result check ------------------------------------------------------------

// What the run's own checks found: its sums against the known ones, and the
// conditions it ran under. The defaults are a sound run not yet checked.
struct RunCheck {
    bool valid = true;                 // every view's and every pass's sum was the known one
    int32_t failedView = -1;           // the first view whose sum differed; -1 when none (or only the pass total)
    uint32_t failedPass = 0;           // its pass, 1 to 10; 0 when valid
    int32_t failedRow = -1;            // the first row of that view whose sum differed, where its processor is known
    int32_t failedProcessor = -1;      // the processor that rendered it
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
};

constexpr int reportNotesSize = 256;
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
// The report's extra lines, after the brand line, each preceded by the
// report's line break "\r\r"; empty for a sound run.
extern char reportNotes[reportNotesSize];

// After view `view` of the current pass: each rendered row's sum (rowRecords)
// and the view's sum against the known ones, and how many of the wanted
// workers started.
void checkView(int32_t view, uint32_t viewSum, uint32_t workersStarted, uint32_t workersWanted);
// One worker's times from workerTimes; a worker with no running time was not measured.
void checkWorkerTimes(uint64_t cpuMicros, uint64_t runMicros);
// After each view: when its first worker started and its last ended, from
// workerViewSpan; the gap since the view before is kept for its median.
void checkViewSpan(uint64_t firstStartNanos, uint64_t lastEndNanos);
// After each view: the main thread's time in its thread calls, from its
// first create to its last resume and from the wait's return to its last close.
void checkStartupTime(uint64_t nanos);
// After the eight views of a pass: its total against the known one.
void checkPass(uint32_t passTotal);
// After the run (elapsedNanos set): the quota, the workers' share and the
// start-up's share of the run, then the notes from all of it.
void finishCheck();
// The whole text the box and stdout show: reportText up to its first NUL,
// then reportNotes.
const char* reportMessage();

// The report's line for what `check` found: "Result check : FAILED at ..."
// (or "Result check : OK" for a sound check).
void checkLine(const RunCheck& check, char* line, int size);
// Before a view: every row marked not rendered.
void clearRowRecords();

// --- Main sequence -------------------------------------------------------------

// Start-up after processStart, steps 1 to 5: the processor gate and probe, the display (opened
// only when `withDisplay`), the palette, the surface lock, the priority.
void startUp(bool withDisplay);
// Steps 6 to 8 from a fresh start: the totals and the run check cleared, the
// start tick, the schedule, fillReport.
void runOnce();
// startUp, then `runs` runs, each followed by afterRun(its number from 1) when
// given, then the display closed: repeated runs share one display.
void runSequence(uint32_t runs, bool withDisplay, void (*afterRun)(uint32_t run));
// The whole program, from the processor gate to the end of the process.
[[noreturn]] void runBenchmark();
