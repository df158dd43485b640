// --each-processor --stress: each processor's turns, cycle after cycle, their
// records, the retries of a failed view, the machine's counts and readings
// around each turn, and the log. The runs are the main sequence's; the
// results are built with the heap only after the last turn.
#include "screening_modes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "log_writer.h"
#include "main_sequence.h"
#include "metrics_file.h"
#include "output.h"
#include "platform.h"
#include "screening_services.h"
#include "probe.h"
#include "report.h"
#include "results.h"
#include "run_plan.h"
#include "schedule.h"
#include "screen_log.h"
#include "screen_results.h"
#include "screen_topology.h"
#include "screening.h"

namespace {

// The last turns, a ring, for the table; the figures of every turn.
ScreenTurn turns[maxScreenTurns];
ScreenFigures figures;
int32_t order[maxWorkers];
ProcessorPlace places[maxWorkers];  // by ordinal
int32_t partnerOf[maxWorkers];      // by ordinal: the core's other thread a turn runs beside it, -1 for none
MachineLayout layout;               // what the machine's topology makes up
// By the system's number of a processor: failed (skipped from then on), and
// its time under load so far, this screen's and the log's.
bool failed[maxWorkers];
uint64_t loadNanos[maxWorkers];
// For --metrics: each processor's figures over all its turns (its speed over
// their whole runs, their time, its first failed check), in the order they
// first ran; by ordinal, its place there plus one (0: not run yet).
ProcessorRun screenProcessors[maxWorkers];
uint64_t processorIterations[maxWorkers];  // of its whole runs, and their time, for its speed
uint64_t processorRunNanos[maxWorkers];
ProcessorReports screenReports[maxWorkers];  // its counts' rise over all its turns, its last turn's highest readings
int32_t metricsSlot[maxWorkers];
int metricsCount;
// What every run of the screen ran under, folded as they end.
RunCheck runConditions;
bool conditionsFolded;

ScreenResume resume;
// By the system's number: the stops of the machine in a processor's turn the
// log holds, and what it passed after them.
ScreenStop loggedStops[maxWorkers];

// Whether the processor of `ordinal` is not to run: marked as failed, or
// one the system gives no number.
bool skipped(int ordinal) {
    const int processor = processorNumber(ordinal);
    return processor < 0 || processor >= maxWorkers || failed[processor];
}

void keepLogLine(const char* line) { readLogLine(line, &resume, failed, loadNanos, loggedStops); }

void showTurn(const CommandLine& options, const ScreenTurn& turn, int count, uint64_t nanos) {
    char text[160];
    std::snprintf(text, sizeof text, "cycle %u%s%s  processor %d (%d of %d)  %.1f s of %u s  runs %u  %s M iterations/s",
                  turn.cycle, options.cycles != 0 ? " of " : "",
                  options.cycles != 0 ? std::to_string(options.cycles).c_str() : "", turn.processor,
                  turn.position + 1, count, static_cast<double>(nanos) / 1e9, options.stressSeconds, turn.runs,
                  speedText(turnSpeed(turn)).c_str());
    progressLine(text);
}

// One processor's turn: whole runs of one worker on it until the turn's time
// is up (the first run always whole, so every turn has a speed), stopping at
// a miscomputation, whose view is then rendered again on it. True where a
// worker of its last run never ended, after which no turn can be run.
bool runTurn(const CommandLine& options, ScreenTurn* turn, int count) {
    static char line[logLineSize];
    runningLogLine(line, *turn);
    screenLogAppend(line);
    MachineChecks before, after, partnerBefore = {notShown, notShown, notShown, notShown}, partnerAfter = partnerBefore;
    machineChecksRead(turn->processor, &before);
    if (turn->partner >= 0) machineChecksRead(turn->partner, &partnerBefore);
    RunPlan plan = benchmarkPlan();
    plan.engine = turn->engine;
    // Both threads of a core: a worker on each, its rows' sums naming the one that miscomputes.
    const int32_t pair[2] = {turn->ordinal, turn->partnerOrdinal};
    plan.workers = turn->partner >= 0 ? 2 : 1;
    plan.ordinals = turn->partner >= 0 ? pair : nullptr;
    plan.firstOrdinal = turn->ordinal;
    plan.passes = options.passes;
    plan.wholeRows = true;
    plan.checkEveryRow = true;
    plan.stopAtFault = true;
    plan.oneLevel = true;
    plan.poolRunsAll = true;
    const uint64_t start = clockNanos();
    const uint64_t end = start + static_cast<uint64_t>(options.stressSeconds) * 1000000000u;
    const bool terminal = errorIsTerminal();
    bool hung = false;
    for (;;) {
        plan.stopAtNanos = turn->runs == 0 ? 0 : end;
        const RunResult ran = runOnce(plan);
        hung = workerNeverEnded(ran.check);
        foldConditions(&runConditions, ran.check, !conditionsFolded);
        conditionsFolded = true;
        if (ran.check.workersRan < ran.check.workersWanted) turn->workerMissing = true;
        ProcessorSensors now;
        processorSensorsRead(turn->processor, &now);
        widenReadings(&turn->lowest, &turn->highest, now);
        if (!ran.cut) {
            ++turn->runs;
            turn->iterations += ran.check.iterations;
            turn->runNanos += ran.elapsedNanos;
        }
        const uint64_t at = clockNanos();
        if (terminal) showTurn(options, *turn, count, at - start);
        if (!ran.check.valid) {
            // A worker that never ended is a failure too, and the last run.
            turn->fault = ran.check;
            turn->loadNanosToFailure = loadNanos[turn->processor] + (at - start);
            break;
        }
        if (stopAsked()) {
            turn->interrupted = true;
            break;
        }
        if (at >= end) break;
    }
    turn->nanos = clockNanos() - start;
    machineChecksRead(turn->processor, &after);
    turn->rise = riseOf(before, after);
    // A core's two threads: the rises of both, where either shows them.
    if (turn->partner >= 0) {
        machineChecksRead(turn->partner, &partnerAfter);
        MachineChecks both = turn->rise;
        addRise(&both, riseOf(partnerBefore, partnerAfter));
        turn->rise = both;
    }
    if (turnFailed(*turn) && turn->loadNanosToFailure == 0)
        turn->loadNanosToFailure = loadNanos[turn->processor] + turn->nanos;
    loadNanos[turn->processor] += turn->nanos;
    if (turn->partner >= 0) loadNanos[turn->partner] += turn->nanos;
    // The failed view again on the same processor: how often it repeats.
    if (!turn->fault.valid && !hung) {
        plan.onlyView = turn->fault.failedView >= 0 ? turn->fault.failedView : 0;
        plan.passes = 1;
        plan.stopAtNanos = 0;
        for (uint32_t r = 0; r < screenRetries && !stopAsked(); ++r) {
            ++turn->retries;
            const RunResult again = runOnce(plan);
            hung = workerNeverEnded(again.check);
            if (!again.check.valid) ++turn->retriesFailed;
        }
    }
    turnLogLine(line, *turn);
    screenLogAppend(line);
    return hung;
}

}  // namespace

void prepareProcessorScreen(const CommandLine& options) {
    resume = ScreenResume{};
    std::fill(failed, failed + maxWorkers, false);
    std::fill(loadNanos, loadNanos + maxWorkers, 0);
    std::fill(metricsSlot, metricsSlot + maxWorkers, 0);
    std::fill(loggedStops, loggedStops + maxWorkers, ScreenStop{});
    metricsCount = 0;
    runConditions = RunCheck{};
    conditionsFolded = false;
    screenLogOpen(options.log, keepLogLine);
    // Turns of another machine, program or options would be skipped or
    // marked on this one: such a log is refused before anything runs.
    if (!resume.found) return;
    char boot[40];
    bootIdentity(boot);
    if (!resume.machine.bootId.empty() && boot[0] != '\0')
        resume.boot = resume.machine.bootId == boot ? ResumeBoot::same : ResumeBoot::other;
    char brand[brandSize];
    readBrandString(brand);
    const int found = processorCount();
    const int count = found < maxWorkers ? found : maxWorkers;
    static int32_t numbers[maxWorkers];
    for (int i = 0; i < count; ++i) numbers[i] = processorNumber(i);
    // The places as this screen reads them: they set its order and its turns.
    const MachineLayout here = layoutOf(processorPlaces(count, places), count, places);
    const std::string differs =
        resumeRefusal(resume,
                      screenMachine({options.stressSeconds, options.cycles, options.orderAlternate,
                                     options.threadsPerCore, here},
                                    brandText(brand).c_str(), count),
                      numbers, count);
    if (differs.empty()) return;
    std::fprintf(stderr,
                 "zrtbench: the log %s is not this screen's, so it is not resumed: %s; to start afresh, give "
                 "another --log file or move this one away\n",
                 options.log, differs.c_str());
    processExit(2);
}

namespace {

// Where a screen starts: its cycle, its place in the cycle's order, and the
// processor that runs first (-1: nothing is left to run).
struct ResumePoint {
    uint32_t cycle;
    int position;
    int32_t next;
};

bool cyclesDone(const CommandLine& options, uint32_t cycle) { return options.cycles != 0 && cycle > options.cycles; }

bool anyLeft(int count) {
    for (int i = 0; i < count; ++i)
        if (!skipped(order[i])) return true;
    return false;
}

// The turns of a cycle over the topology of `processors` processors: their
// places read, `order` the turns' first ordinals in order and partnerOf the
// second thread of each where both threads of a core run at once. Returns
// the turns a cycle has; 0 where --threads-per-core 2 finds no cores of two threads.
int planTurns(const CommandLine& options, int processors) {
    layout = layoutOf(processorPlaces(processors, places), processors, places);
    placeOrder(processors, places, options.orderAlternate, order);
    std::fill(partnerOf, partnerOf + maxWorkers, -1);
    if (options.threadsPerCore != 2) return processors;
    if (layout.shown == TopologyShown::none || layout.threads < 2) return 0;
    return pairCores(processors, places, order, partnerOf);
}

// Where the log ends, of the `count` turns of planTurns: at the turn after
// its last entry's, in the last entry's cycle (or the next after the cycle's
// last turn). A log that ends in a turn (its "running" line last) has that
// processor's turn run again first: where the log's boot is not this one
// (or either is not known) it is a finding, the machine stopped in it.
ResumePoint resumePoint(const CommandLine& options, int count) {
    ResumePoint point = {1, 0, -1};
    if (!resume.found) return point;
    const bool again = resume.running || resume.stopped;
    point.cycle = resume.cycle;
    for (int i = 0; i < count; ++i)
        if (processorNumber(order[i]) == resume.processor) point.position = again ? i : i + 1;
    if (point.position >= count) {
        ++point.cycle;
        point.position = 0;
    }
    // The processor that will run first: the next one not skipped.
    for (uint32_t c = point.cycle, p = static_cast<uint32_t>(point.position);
         point.next < 0 && !cyclesDone(options, c) && anyLeft(count);) {
        if (!skipped(order[p])) point.next = processorNumber(order[p]);
        if (++p == static_cast<uint32_t>(count)) {
            p = 0;
            ++c;
        }
    }
    return point;
}

// The processors a screen takes: those the process may use, up to maxWorkers.
int screenedCount(uint32_t processors) {
    return static_cast<int>(processors) < maxWorkers ? static_cast<int>(processors) : maxWorkers;
}

}  // namespace

void refuseEndedScreen(const CommandLine& options) {
    if (!resume.found || processorCount() < 1) return;
    const int count = planTurns(options, screenedCount(static_cast<uint32_t>(processorCount())));
    if (count == 0) return;  // refused once the screen starts
    const ResumePoint point = resumePoint(options, count);
    if (point.next >= 0) return;
    // A screen that has ended is not run again as an empty one.
    std::fprintf(stderr, "zrtbench: the screen in the log %s has ended (%s); give --log a new file to start a new screen\n",
                 options.log, resumeLine(resume, point.next).c_str());
    processExit(2);
}

namespace {

// A resumed screen's line, on standard error and for the results: where the
// log ended and where it goes on, and the processors it says failed.
std::string announceResume(const ResumePoint& point, int count) {
    std::string resumed = resumeLine(resume, point.next);
    std::string before;
    for (int i = 0; i < count; ++i)
        if (skipped(order[i])) before += (before.empty() ? "" : ", ") + std::to_string(processorNumber(order[i]));
    if (!before.empty()) resumed += "; failed before, as the log says: processor " + before;
    std::fprintf(stderr, "zrtbench: %s\n", resumed.c_str());
    return resumed;
}

// The log's first lines of this screen: where the log ended in a turn of
// another boot (or one not known), the stop of the machine in it (returned
// as that turn, machineStopped; else a turn that is not), then the machine's
// line, of its `processors` processors.
ScreenTurn logScreenStart(const CommandLine& options, const MachineFacts& machine, int processors) {
    static char line[logLineSize];
    ScreenTurn stop = {};
    if (resume.found && resume.running && resume.boot != ResumeBoot::same) {
        stop.cycle = resume.cycle;
        stop.position = resume.position;
        stop.processor = resume.processor;
        stop.ordinal = -1;
        stop.fault = RunCheck{};
        stop.rise = {notShown, notShown, notShown, notShown};
        stop.lowest = stop.highest = {notShown, notShown};
        stop.machineStopped = true;
        for (int k = 0; k < processors; ++k)
            if (processorNumber(k) == resume.processor) stop.place = places[k];
        stoppedLogLine(line, stop);
        screenLogAppend(line);
    }
    if (screenLogging()) {
        char kernel[64], microcode[32], boot[40];
        systemVersions(kernel, microcode);
        bootIdentity(boot);
        std::string engines;  // the engines of each processor's turns, in order
        for (int e = 0; e < options.engineCount; ++e) engines += (e ? "," : "") + std::string(laneEngineName(options.engines[e]));
        machineLogLine(line, options.stressSeconds, options.cycles, options.orderAlternate, processors, kernel,
                       microcode, brandText(machine.brand).c_str(), layout, options.threadsPerCore, engines.c_str(),
                       boot);
        screenLogAppend(line);
    }
    return stop;
}

// A turn that ended into its processor's figures for --metrics (each
// processor's speed, time and first failed check over all its turns, its
// counts' rise, its last readings), and the metrics written.
void addTurnToMetrics(const char* path, const ScreenTurn& turn) {
    if (metricsSlot[turn.ordinal] == 0) {
        metricsSlot[turn.ordinal] = ++metricsCount;
        const int slot = metricsCount - 1;
        screenReports[slot] = {turn.processor, {notShown, notShown, notShown, notShown}, {}};
        screenProcessors[slot] = {turn.processor, 0, 0, RunCheck{}};
        processorIterations[slot] = processorRunNanos[slot] = 0;
    }
    const int slot = metricsSlot[turn.ordinal] - 1;
    ProcessorRun& its = screenProcessors[slot];
    processorIterations[slot] += turn.iterations;
    processorRunNanos[slot] += turn.runNanos;
    ScreenTurn all = {};
    all.iterations = processorIterations[slot];
    all.runNanos = processorRunNanos[slot];
    its.speedValue = static_cast<int64_t>(turnSpeed(all));
    its.nanos += turn.nanos;
    if (its.check.valid) its.check = turn.fault;
    addRise(&screenReports[slot].rise, turn.rise);
    screenReports[slot].sensors = turn.highest;
    writeMetrics(path, screenMetrics(probedMachine(), figures, runConditions, screenProcessors, screenReports,
                                     metricsCount, false));
}

}  // namespace

void runProcessorScreen(const CommandLine& options) {
    interruptAsksStop();
    // The turns of a cycle: a processor each, or where both threads of a core run at once, a core each.
    const MachineFacts machine = probedMachine();
    const int processors = screenedCount(machine.processorsFound);
    const int count = planTurns(options, processors);
    if (count == 0) {
        char text[128];
        std::fprintf(stderr, "zrtbench: --threads-per-core 2 needs cores of two threads; this machine's topology: %s\n",
                     layoutText(layout, text, sizeof text));
        displayClose();
        processExit(2);
    }
    const ResumePoint point = resumePoint(options, count);
    uint32_t cycle = point.cycle;
    int position = point.position;
    const auto done = [&](uint32_t c) { return cyclesDone(options, c); };
    const std::string resumed = resume.found ? announceResume(point, count) : std::string();
    const ScreenTurn stop = logScreenStart(options, machine, processors);
    uint32_t kept = 0, keptFrom = 0;
    clearScreenFigures(&figures);
    for (int p = 0; p < maxWorkers; ++p) addLoggedStop(&figures, p, loggedStops[p]);
    if (stop.machineStopped) {
        keepScreenTurn(turns, maxScreenTurns, &keptFrom, &kept, stop);
        addScreenTurn(&figures, stop);
    }
    bool anyFailed = figures.stops != 0, anyMissing = false;
    for (int i = 0; i < count; ++i) anyFailed = anyFailed || skipped(order[i]);
    if (options.metrics != nullptr && figures.stops != 0)
        writeMetrics(options.metrics, screenMetrics(machine, figures, runConditions, screenProcessors, screenReports, 0, false));
    bool hung = false;  // a worker of the last run never ended: no turn can follow
    for (; !done(cycle) && !stopAsked() && !hung && anyLeft(count); ++cycle, position = 0) {
        for (; position < count && !stopAsked() && !hung; ++position) {
            const int ordinal = order[position];
            const int processor = processorNumber(ordinal);
            if (skipped(ordinal)) continue;  // marked: skipped in later cycles
            // A turn per engine, in the order named; one that fails ends the processor's.
            ScreenTurn turn = {};
            for (int e = 0; e < options.engineCount && !stopAsked() && !hung; ++e) {
                turn = {};
                turn.cycle = cycle;
                turn.engine = options.engines[e];
                turn.position = position;
                turn.ordinal = ordinal;
                turn.processor = processor;
                turn.place = places[ordinal];
                turn.partnerOrdinal = partnerOf[ordinal];
                turn.partner = partnerOf[ordinal] >= 0 ? processorNumber(partnerOf[ordinal]) : -1;
                turn.fault = RunCheck{};
                turn.fault.engine = turn.engine;
                turn.lowest = turn.highest = {notShown, notShown};
                hung = runTurn(options, &turn, count);
                keepScreenTurn(turns, maxScreenTurns, &keptFrom, &kept, turn);
                addScreenTurn(&figures, turn);
                anyMissing = anyMissing || turn.workerMissing;
                if (turnFailed(turn)) {
                    failed[processor] = true;
                    if (turn.partner >= 0 && turn.partner < maxWorkers) failed[turn.partner] = true;
                    anyFailed = true;
                    break;
                }
            }
            if (options.metrics != nullptr) addTurnToMetrics(options.metrics, turn);
        }
    }
    // A stop between two turns (in a log's write) ended the screen too.
    figures.interrupted = figures.interrupted || stopAsked();
    if (errorIsTerminal()) progressLine("");
    displayClose();
    if (options.metrics != nullptr)
        writeMetrics(options.metrics,
                     screenMetrics(machine, figures, runConditions, screenProcessors, screenReports, metricsCount, true));
    orderScreenTurns(turns, &keptFrom, kept);
    const char* resumedText = resumed.empty() ? nullptr : resumed.c_str();
    const char* stoppedBy = stopAsked() ? stopSignalName() : nullptr;
    ScreenSettings settings = {options.stressSeconds, options.cycles, options.orderAlternate,
                               options.threadsPerCore, layout};
    settings.engineGiven = options.engineGiven;
    settings.engineCount = options.engineCount;
    for (int e = 0; e < options.engineCount; ++e) settings.engines[e] = options.engines[e];
    if (options.json) {
        writeOut(screenJson(machine, settings, figures, turns, kept, resumedText, stoppedBy));
    } else {
        const std::string text = options.summaryOnly ? screenSummaryText(figures)
                                                     : screenText(machine, settings, figures, turns, kept,
                                                                  resumedText, stoppedBy);
        writeOut(text);
        if (!options.headless) messageBoxOnly(boxOf(text).c_str(), productCaption);
    }
    processExit(anyFailed ? invalidRunExitCode : anyMissing ? incompleteScreenExitCode : 0);
}
