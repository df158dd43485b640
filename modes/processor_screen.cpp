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

void showSlot(const CommandLine& options, const ScreenTurn* slot, int size, int count, uint64_t nanos) {
    char text[160];
    std::string processors = std::to_string(slot[0].processor);
    for (int m = 1; m < size && processors.size() < 24; ++m) {
        processors += ',';
        processors += std::to_string(slot[m].processor);
    }
    if (size > 1 && processors.size() >= 24) processors += ",...";
    std::snprintf(text, sizeof text, "cycle %u%s%s  processor%s %s (%d of %d)  %.1f s of %u s  runs %u  %s M iterations/s",
                  slot[0].cycle, options.cycles != 0 ? " of " : "",
                  options.cycles != 0 ? std::to_string(options.cycles).c_str() : "", size > 1 ? "s" : "",
                  processors.c_str(), slot[0].position + 1, count, static_cast<double>(nanos) / 1e9,
                  options.stressSeconds, slot[0].runs, speedText(turnSpeed(slot[0])).c_str());
    progressLine(text);
}

// A slot's workers and what each is of it: worker w of its runs is on
// ordinals[w] and belongs to turn memberOf[w] of the slot; its own part of
// each run in shares[w].
int32_t slotOrdinals[2 * maxParallel];
int memberOf[2 * maxParallel];
WorkerShare slotShares[2 * maxParallel];

// The workers of the slot's turns still going (a core's two threads where
// the turn has both), from the first turn on.
int slotWorkers(const ScreenTurn* slot, int size, const bool* going) {
    int workers = 0;
    for (int m = 0; m < size; ++m) {
        if (!going[m]) continue;
        slotOrdinals[workers] = slot[m].ordinal;
        memberOf[workers++] = m;
        if (slot[m].partner < 0) continue;
        slotOrdinals[workers] = slot[m].partnerOrdinal;
        memberOf[workers++] = m;
    }
    return workers;
}

// The check of turn `member` of a run of several turns that failed: where
// one of its workers' rows differed, the first of them, on that worker's
// processor; the run's own conditions otherwise. False where none differed.
bool ownFault(const RunCheck& run, int member, int workers, RunCheck* fault) {
    int first = -1;
    for (int w = 0; w < workers; ++w) {
        const WorkerShare& share = slotShares[w];
        if (memberOf[w] != member || share.failedAt == 0) continue;
        if (first < 0 || share.failedAt < slotShares[first].failedAt ||
            (share.failedAt == slotShares[first].failedAt && share.failedRow < slotShares[first].failedRow))
            first = w;
    }
    if (first < 0) return false;
    const WorkerShare& share = slotShares[first];
    *fault = run;
    fault->valid = false;
    fault->failedUnfinished = false;
    fault->unfinishedCount = 0;
    fault->unfinishedView = -1;
    fault->failedView = share.failedView;
    fault->failedPass = share.failedPass;
    fault->failedRow = share.failedRow;
    fault->failedProcessor = processorNumber(slotOrdinals[first]);
    fault->countedSum = share.countedSum;
    fault->expectedSum = share.expectedSum;
    return true;
}

// Whether a worker of turn `member` is one the run names as never ended.
bool namedUnfinished(const RunCheck& run, int member, int workers) {
    const uint32_t named = run.unfinishedCount < unfinishedNamed ? run.unfinishedCount : unfinishedNamed;
    for (int w = 0; w < workers; ++w)
        for (uint32_t u = 0; u < named; ++u)
            if (memberOf[w] == member && run.unfinishedProcessors[u] >= 0 &&
                run.unfinishedProcessors[u] == processorNumber(slotOrdinals[w]))
                return true;
    return false;
}

// A run of the slot's turns that failed its check: each turn it names fails
// with its own check and stops going; where it names none (a pass's sum
// that no row shows, a worker on no known processor), every turn going
// fails with the run's check. A turn run alone takes the run's check as is.
void failNamedTurns(const RunCheck& run, ScreenTurn* slot, int size, bool* going, int workers, uint64_t sinceStart) {
    int goingCount = 0, named = 0;
    for (int m = 0; m < size; ++m) goingCount += going[m];
    static bool fails[maxParallel];
    static RunCheck faults[maxParallel];
    for (int m = 0; m < size; ++m) {
        fails[m] = false;
        if (!going[m]) continue;
        if (goingCount == 1) fails[m] = true, faults[m] = run;
        else if (namedUnfinished(run, m, workers)) fails[m] = true, faults[m] = run;
        else fails[m] = ownFault(run, m, workers, &faults[m]);
        named += fails[m];
    }
    for (int m = 0; m < size; ++m) {
        if (!going[m] || (named != 0 && !fails[m])) continue;
        // A worker that never ended is a failure too, and the turn's last run.
        slot[m].fault = named != 0 ? faults[m] : run;
        slot[m].loadNanosToFailure = loadNanos[slot[m].processor] + sinceStart;
        slot[m].nanos = sinceStart;
        going[m] = false;
    }
}

// The turns of one slot at once, each on its own processor (both threads of
// its core where a turn has them): whole runs of all their workers until the
// turn's time is up (the first run always whole, so every turn has a
// speed), each turn's speed the escape indices of its own workers' rows per
// second of the runs, so that a slow processor, which takes fewer rows, is
// not hidden by the others. A turn that miscomputes ends there, named by its
// own rows, and the others go on without it; its failed view is then
// rendered again on it alone. True where a worker of its last run never
// ended, after which no turn can be run.
bool runSlot(const CommandLine& options, ScreenTurn* slot, int size, int count) {
    static char line[logLineSize];
    static MachineChecks before[maxParallel], partnerBefore[maxParallel];
    static bool going[maxParallel];
    for (int m = 0; m < size; ++m) {
        runningLogLine(line, slot[m]);
        screenLogAppend(line);
        partnerBefore[m] = {notShown, notShown, notShown, notShown};
        machineChecksRead(slot[m].processor, &before[m]);
        if (slot[m].partner >= 0) machineChecksRead(slot[m].partner, &partnerBefore[m]);
        going[m] = true;
    }
    RunPlan plan = benchmarkPlan();
    plan.engine = slot[0].engine;
    plan.ordinals = slotOrdinals;
    plan.shares = slotShares;
    plan.passes = options.passes;
    plan.wholeRows = true;
    plan.checkEveryRow = true;
    plan.stopAtFault = true;
    plan.oneLevel = true;
    plan.poolRunsAll = true;
    const uint64_t start = clockNanos();
    const uint64_t end = start + static_cast<uint64_t>(options.stressSeconds) * 1000000000u;
    const bool terminal = errorIsTerminal();
    uint32_t wholeRuns = 0;
    bool hung = false;
    for (int goingCount = size; goingCount > 0;) {
        const int workers = slotWorkers(slot, size, going);
        plan.workers = static_cast<uint32_t>(workers);
        plan.firstOrdinal = slotOrdinals[0];
        plan.stopAtNanos = wholeRuns == 0 ? 0 : end;
        const RunResult ran = runOnce(plan);
        hung = workerNeverEnded(ran.check);
        foldConditions(&runConditions, ran.check, !conditionsFolded);
        conditionsFolded = true;
        // The workers that started are the first ones: a turn with one past them had none of its own.
        if (ran.check.workersRan < ran.check.workersWanted)
            for (int w = static_cast<int>(ran.check.workersRan); w < workers; ++w) slot[memberOf[w]].workerMissing = true;
        if (!ran.cut) ++wholeRuns;
        for (int m = 0; m < size; ++m) {
            if (!going[m]) continue;
            ProcessorSensors now;
            processorSensorsRead(slot[m].processor, &now);
            widenReadings(&slot[m].lowest, &slot[m].highest, now);
            if (ran.cut) continue;
            ++slot[m].runs;
            for (int w = 0; w < workers; ++w)
                if (memberOf[w] == m) slot[m].iterations += slotShares[w].iterations;
            slot[m].runNanos += ran.elapsedNanos;
        }
        const uint64_t at = clockNanos();
        if (terminal) showSlot(options, slot, size, count, at - start);
        if (!ran.check.valid) failNamedTurns(ran.check, slot, size, going, workers, at - start);
        if (stopAsked()) {
            for (int m = 0; m < size; ++m) slot[m].interrupted = slot[m].interrupted || going[m];
            break;
        }
        goingCount = 0;
        for (int m = 0; m < size; ++m) goingCount += going[m];
        if (at >= end || hung) break;
    }
    const uint64_t ended = clockNanos();
    for (int m = 0; m < size; ++m) {
        ScreenTurn* turn = &slot[m];
        if (going[m]) turn->nanos = ended - start;
        MachineChecks after, partnerAfter = {notShown, notShown, notShown, notShown};
        machineChecksRead(turn->processor, &after);
        turn->rise = riseOf(before[m], after);
        // A core's two threads: the rises of both, where either shows them.
        if (turn->partner >= 0) {
            machineChecksRead(turn->partner, &partnerAfter);
            addRise(&turn->rise, riseOf(partnerBefore[m], partnerAfter));
        }
        if (turnFailed(*turn) && turn->loadNanosToFailure == 0)
            turn->loadNanosToFailure = loadNanos[turn->processor] + turn->nanos;
        loadNanos[turn->processor] += turn->nanos;
        if (turn->partner >= 0) loadNanos[turn->partner] += turn->nanos;
    }
    // Each failed view again on its own turn's processors: how often it repeats.
    for (int m = 0; m < size; ++m) {
        ScreenTurn* turn = &slot[m];
        if (turn->fault.valid || hung) continue;
        static bool alone[maxParallel];
        for (int k = 0; k < size; ++k) alone[k] = k == m;
        plan.workers = static_cast<uint32_t>(slotWorkers(slot, size, alone));
        plan.firstOrdinal = slotOrdinals[0];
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
    for (int m = 0; m < size; ++m) {
        turnLogLine(line, slot[m]);
        screenLogAppend(line);
    }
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
    ScreenSettings settings = {options.stressSeconds, options.cycles, options.orderAlternate, options.threadsPerCore, here};
    settings.parallel = options.parallel;
    const std::string differs = resumeRefusal(resume, screenMachine(settings, brandText(brand).c_str(), count), numbers, count);
    if (differs.empty()) return;
    std::fprintf(stderr,
                 "zrtbench: the log %s is not this screen's, so it is not resumed: %s; to start afresh, give "
                 "another --log file or move this one away\n",
                 options.log, differs.c_str());
    processExit(2);
}

namespace {

// Where a screen starts: its cycle, and the processor that runs first (-1:
// nothing is left to run). In the log's last cycle, the turns it holds as
// ended are not run again.
struct ResumePoint {
    uint32_t cycle;
    int32_t next;
};

bool cyclesDone(const CommandLine& options, uint32_t cycle) { return options.cycles != 0 && cycle > options.cycles; }

bool anyLeft(int count) {
    for (int i = 0; i < count; ++i)
        if (!skipped(order[i])) return true;
    return false;
}

// Whether the log holds the turn of the processor of `ordinal` in `cycle` as
// ended, and none begun after it that never ended.
bool endedInLog(uint32_t cycle, int ordinal) {
    const int32_t processor = processorNumber(ordinal);
    return resume.found && cycle == resume.doneCycle && inProcessorSet(resume.done, processor) &&
           !inProcessorSet(resume.open, processor);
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

// The place in the order of the log's last entry's processor; -1 where none.
int lastEntryAt(int count) {
    for (int i = 0; resume.found && i < count; ++i)
        if (processorNumber(order[i]) == resume.processor) return i;
    return -1;
}

// Whether the turn at place `i` of the order is done in `cycle` as the log
// has it: one turn at a time, each turn up to its last entry's in that
// cycle (that one too where it ended); turns at once, in slots that are not places in a row, each turn
// the log holds as ended.
bool doneInLog(const CommandLine& options, uint32_t cycle, int i, int lastAt) {
    if (options.parallel == 1)
        return resume.found && cycle == resume.cycle && (i < lastAt || (i == lastAt && !resume.running && !resume.stopped));
    return endedInLog(cycle, order[i]);
}

// Where the log ends, of the `count` turns of planTurns: in the last entry's
// cycle, at the first turn of the order not done (or the next cycle's first
// where all are). A turn that began and never ended (its "running" line last
// of its own) is run again first, as it ran with the turns beside it: where
// the log's boot is not this one (or either is not known) it is a finding,
// the machine stopped in it.
ResumePoint resumePoint(const CommandLine& options, int count) {
    ResumePoint point = {resume.found ? resume.cycle : 1, -1};
    const int lastAt = lastEntryAt(count);
    for (; point.next < 0 && !cyclesDone(options, point.cycle) && anyLeft(count); ++point.cycle) {
        for (int i = 0; i < count && point.next < 0; ++i)
            if (!skipped(order[i]) && !doneInLog(options, point.cycle, i, lastAt)) point.next = processorNumber(order[i]);
        if (point.next >= 0) break;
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

// The turns kept for the table (the last of them) and counted in the figures.
uint32_t kept, keptFrom;
void keepTurn(const ScreenTurn& turn) {
    keepScreenTurn(turns, maxScreenTurns, &keptFrom, &kept, turn);
    addScreenTurn(&figures, turn);
}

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

// The log's first lines of this screen: for each turn the log holds as begun
// and never ended in another boot (or one not known), the stop of the
// machine in it (kept as a turn, machineStopped), then the machine's line,
// of its `processors` processors.
void logScreenStart(const CommandLine& options, const MachineFacts& machine, int processors) {
    static char line[logLineSize];
    for (int k = 0; resume.found && resume.boot != ResumeBoot::same && k < processors; ++k) {
        if (!inProcessorSet(resume.open, processorNumber(k))) continue;
        ScreenTurn stop = {};
        stop.cycle = resume.cycle;
        stop.position = resume.position;
        for (int i = 0; i < processors; ++i)
            if (order[i] == k) stop.position = i;
        stop.processor = processorNumber(k);
        stop.ordinal = -1;
        stop.fault = RunCheck{};
        stop.rise = {notShown, notShown, notShown, notShown};
        stop.lowest = stop.highest = {notShown, notShown};
        stop.machineStopped = true;
        stop.place = places[k];
        stoppedLogLine(line, stop);
        screenLogAppend(line);
        keepTurn(stop);
    }
    if (screenLogging()) {
        char kernel[64], microcode[32], boot[40];
        systemVersions(kernel, microcode);
        bootIdentity(boot);
        std::string engines;  // the engines of each processor's turns, in order
        for (int e = 0; e < options.engineCount; ++e) {
            if (e != 0) engines += ',';
            engines += laneEngineName(options.engines[e]);
        }
        machineLogLine(line, options.stressSeconds, options.cycles, options.orderAlternate, processors, kernel,
                       microcode, brandText(machine.brand).c_str(), layout, options.threadsPerCore, engines.c_str(),
                       boot, options.parallel);
        screenLogAppend(line);
    }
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

// The refusal of --parallel K beyond what the machine's complexes allow,
// before any turn: where the topology is not shown its complexes are not
// known, so no two turns can be put on different ones.
void refuseParallel(const CommandLine& options) {
    if (options.parallel <= 1) return;
    char text[128];
    layoutText(layout, text, sizeof text);
    if (layout.shown == TopologyShown::none)
        std::fprintf(stderr,
                     "zrtbench: --parallel %u needs the machine's core complexes, and this machine's topology is %s\n",
                     options.parallel, text);
    else if (options.parallel > static_cast<uint32_t>(layout.complexes))
        std::fprintf(stderr,
                     "zrtbench: --parallel %u needs %u core complexes, one a turn, and this machine has %d (%s)\n",
                     options.parallel, options.parallel, layout.complexes, text);
    else
        return;
    displayClose();
    processExit(2);
}

// The turns of one slot (the places in the order of slotAt[0] to
// slotAt[size - 1]) with each engine in turn; a turn that fails ends its
// processor's, which runs no further engine. Each turn kept, logged and
// counted; the processors that failed marked. True where a worker of its
// last run never ended, after which no turn can be run.
bool runTurnsOfSlot(const CommandLine& options, uint32_t cycle, uint32_t number, const int32_t* slotAt, int size,
                    int count, bool* anyFailed, bool* anyMissing) {
    static ScreenTurn slot[maxParallel], last[maxParallel];
    static int32_t left[maxParallel];  // the slot's places still going, with the next engine
    int going = size;
    bool hung = false;
    for (int m = 0; m < size; ++m) left[m] = slotAt[m];
    for (int e = 0; e < options.engineCount && going > 0 && !stopAsked() && !hung; ++e) {
        for (int m = 0; m < going; ++m) {
            const int position = left[m], ordinal = order[position];
            ScreenTurn& turn = slot[m];
            turn = {};
            turn.cycle = cycle;
            turn.engine = options.engines[e];
            turn.position = position;
            turn.ordinal = ordinal;
            turn.processor = processorNumber(ordinal);
            turn.place = places[ordinal];
            turn.partnerOrdinal = partnerOf[ordinal];
            turn.partner = partnerOf[ordinal] >= 0 ? processorNumber(partnerOf[ordinal]) : -1;
            turn.fault = RunCheck{};
            turn.fault.engine = turn.engine;
            turn.lowest = turn.highest = {notShown, notShown};
            turn.slot = options.parallel > 1 ? number : 0;
        }
        hung = runSlot(options, slot, going, count);
        // Turns at once share the screen's time: it is the slot's, not their sum.
        uint64_t longest = 0, summed = 0;
        int still = 0;
        for (int m = 0; m < going; ++m) {
            const ScreenTurn& turn = slot[m];
            keepTurn(turn);
            summed += turn.nanos;
            longest = std::max(longest, turn.nanos);
            *anyMissing = *anyMissing || turn.workerMissing;
            for (int k = 0; k < size; ++k)
                if (slotAt[k] == turn.position) last[k] = turn;
            if (turnFailed(turn)) {
                failed[turn.processor] = true;
                if (turn.partner >= 0 && turn.partner < maxWorkers) failed[turn.partner] = true;
                *anyFailed = true;
                continue;
            }
            left[still++] = turn.position;
        }
        figures.nanos = figures.nanos - summed + longest;
        going = still;
    }
    if (options.metrics == nullptr) return hung;
    for (int k = 0; k < size; ++k)
        if (last[k].position == slotAt[k] && last[k].cycle == cycle) addTurnToMetrics(options.metrics, last[k]);
    return hung;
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
    refuseParallel(options);
    const ResumePoint point = resumePoint(options, count);
    const std::string resumed = resume.found ? announceResume(point, count) : std::string();
    kept = keptFrom = 0;
    clearScreenFigures(&figures);
    for (int p = 0; p < maxWorkers; ++p) addLoggedStop(&figures, p, loggedStops[p]);
    logScreenStart(options, machine, processors);
    bool anyFailed = figures.stops != 0, anyMissing = false;
    for (int i = 0; i < count; ++i) anyFailed = anyFailed || skipped(order[i]);
    if (options.metrics != nullptr && figures.stops != 0)
        writeMetrics(options.metrics, screenMetrics(machine, figures, runConditions, screenProcessors, screenReports, 0, false));
    // Each cycle's turns in slots of up to --parallel turns, each of another complex.
    static bool taken[maxWorkers];
    static int32_t slotAt[maxParallel];
    const int parallel = static_cast<int>(options.parallel);
    const int lastAt = lastEntryAt(count);
    bool hung = false;  // a worker of the last run never ended: no turn can follow
    for (uint32_t cycle = point.cycle; !cyclesDone(options, cycle) && !stopAsked() && !hung && anyLeft(count);
         ++cycle) {
        for (int i = 0; i < count; ++i) taken[i] = skipped(order[i]) || doneInLog(options, cycle, i, lastAt);
        uint32_t number = 0;
        for (int size; !stopAsked() && !hung &&
                       (size = nextTurnSlot(count, order, places, parallel, taken, slotAt)) > 0;) {
            hung = runTurnsOfSlot(options, cycle, ++number, slotAt, size, count, &anyFailed, &anyMissing);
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
    settings.parallel = options.parallel;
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
