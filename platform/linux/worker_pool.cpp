// Worker threads on Linux: a pool of POSIX threads, one slot per worker
// number, held at one start gate until resumed, at the level the real-time
// policy gives them, each pinned to its processor of the process.
//
// A slot's thread is made once and kept: closing a worker parks it at the
// gate for the next view's worker. To the driver each worker is still created
// suspended, resumed, waited for and closed, but a view costs no thread
// creation, whose price here (tens of microseconds a thread) would grow with
// the processor count and show in the speed; workersPrepare makes them all
// before the run is timed.
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>

#include "present.h"
#include "processors.h"
#include "realtime.h"
#include "run_end.h"
#include "services.h"
#include "platform.h"

namespace {

// What a worker runs at: SCHED_FIFO, below the main thread, while the run fits
// the kernel's real-time budget; the highest normal priority after that.
enum class Level : uint8_t { asCreated, realTime, topNormal };

// Each part on a cache line of its own, by who writes it: the main thread's
// own fields are then never on a line the worker wrote, and a view's
// bookkeeping for every worker costs the two lines that must pass between them.
struct alignas(64) WorkerSlot {
    // The main thread's alone.
    pthread_t thread;
    pid_t tid;              // for the thread's nice value, written once before `started`
    sem_t started;          // posted once the thread has its tid
    bool hasThread;
    bool inUse;
    bool resumed;
    int pinnedCpu;          // the one processor it was last pinned to; -1 all of the set, -2 unknown
    uint32_t pinnedMapGeneration;  // the processor map it was pinned by
    // Written by the main thread, read by the worker as its run starts.
    alignas(64) std::atomic<bool> go;  // set by workerResume, taken by the worker at the gate
    WorkerEntry entry;
    Level applied;          // the level the thread was last given
    // Written by the worker as its run ends.
    alignas(64) std::atomic<bool> ended;
    // Over the window closed after the last run, written before ended: the
    // CPU time of the thread that made it, and the real time; 0 if left open.
    uint64_t cpuMicros;
    uint64_t windowMicros;
    // Where that thread's clocks read as its window opened, in ns.
    uint64_t cpuMark;
    uint64_t wallMark;
    uint64_t runEndNs;  // when its last run ended
    pthread_t markThread;
    bool marked;
};

WorkerSlot slots[maxWorkers];

// The one gate of all parked workers. Its high half counts the openings:
// workers wait on it and workerWaitAll wakes them all with one call, so no
// worker that starts can preempt the main thread before the rest are woken.
// Its low half names the workers the opening calls, 0 to n - 1, so that
// resuming them writes no line of theirs (a worker resumed out of that order
// has its slot's `go` set instead); mainRunsFirst: worker 0's run is the main
// thread's own.
std::atomic<uint64_t> gate;
constexpr uint64_t mainRunsFirst = 1u << 31;
static_assert(sizeof gate == sizeof(uint64_t) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
// The futex word: the high half of the gate.
uint32_t* gateOpenings() { return reinterpret_cast<uint32_t*>(&gate) + 1; }
uint32_t openingsOf(uint64_t word) { return static_cast<uint32_t>(word >> 32); }
bool calledBy(uint64_t word, int worker) {
    return static_cast<uint32_t>(worker) < (word & (mainRunsFirst - 1)) && !(worker == 0 && (word & mainRunsFirst));
}
bool gateToOpen;
int calledCount;  // workers 0 to calledCount - 1 resumed in that order for the next opening; 0 after each
std::atomic<int> parkedWorkers;  // inside the futex wait: the gate's opening must wake them

// The view's plan, read by the workers as they end.
constexpr long long gateWatchNs = 3 * 1000 * 1000;
// The least real time of a window left open across views.
constexpr uint64_t windowSpanNs = 10 * 1000 * 1000;
std::atomic<bool> workersWatch;
std::atomic<bool> mainSpins;
std::atomic<bool> pictureShown;
std::atomic<bool> processorLeft;  // with a picture, the view's first worker to end has lowered itself
std::atomic<int> viewWorkers;     // resumed for the view

// When the view's first worker began its run and its last one ended it.
std::atomic<uint64_t> viewFirstStartNs;
std::atomic<uint64_t> viewLastEndNs;

// Each worker marks its slot ended and the last of a view's signals; the main
// thread's wait wakes on that or every frame interval to have the surface
// presented.
std::atomic<int> runsPending;  // resumed workers whose run has not ended
pthread_mutex_t endLock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t endSignal;
bool endSignalReady;

FramePresenter framePresenter;

void presentIfShown() {
    if (framePresenter != nullptr) framePresenter();
}

constexpr long frameIntervalNs = 16 * 1000 * 1000;
// A worker needs a few KB of stack; the slots' threads are kept for the whole
// run, so a modest stack each keeps thousands of them cheap.
constexpr size_t workerStackSize = 256 * 1024;

// The kernel stops real-time threads that run more than sched_rt_runtime_us of
// each sched_rt_period_us (950 of 1000 ms by default): a worker stopped so
// loses tens of milliseconds. The run stays real-time only while its time so
// far plus its longest view fits in that budget; -1 means no budget.
long long realTimeBudgetNs = -2;  // -2: not read yet
long long realTimeStartNs = -1;   // when the first real-time view began
long long longestViewNs;
long long viewStartNs;
bool realTimeOver;
bool viewRealTime;
// The main thread lowered below the workers to watch for a view's end.
bool mainAtSpinLevel;
pthread_t mainAtSpinLevelThread;
// Whether the main thread slept in a wait since it last made worker 0's run.
// If not, its window runs on over the driver's time between views: that
// time is the run's too, and a stop of the process there shows in it.
bool mainSlept = true;
// Whether the main thread runs SCHED_FIFO: asked as the workers are made
// ready and again while each view runs, not between views.
bool mainRealTime;

// The processors by ordinal, worked out again only when the process's set
// changes (a walk of every possible processor), checked while a view runs.
ProcessorMap processorMap;
uint32_t mapGeneration;  // 0: never mapped

uint64_t clockNs(clockid_t clock) {
    timespec t;
    clock_gettime(clock, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

uint64_t nowNs() { return clockNs(CLOCK_MONOTONIC); }

long long readBudgetNs() {
    char text[32] = {};
    if (FILE* file = std::fopen("/proc/sys/kernel/sched_rt_runtime_us", "r")) {
        if (std::fgets(text, sizeof text, file) == nullptr) text[0] = '\0';
        std::fclose(file);
    }
    return budgetFromText(text);
}

WorkerSlot* slotOf(int worker) {
    if (worker < 0 || worker >= maxWorkers || !slots[worker].inUse) return nullptr;
    return &slots[worker];
}

void refreshProcessorMap() {
    ProcessorSet set;
    processProcessors(set);
    if (mapGeneration != 0 && sameSet(set, processorMap.set)) return;
    mapProcessors(set, processorMap);
    ++mapGeneration;
}

// Refused without the privilege, and then nothing changes.
void setLevel(const WorkerSlot& slot, Level level) {
    sched_param param = {};
    if (level == Level::realTime) {
        param.sched_priority = workerPriority;
        pthread_setschedparam(slot.thread, SCHED_FIFO, &param);
    } else {
        pthread_setschedparam(slot.thread, SCHED_OTHER, &param);
        setpriority(PRIO_PROCESS, slot.tid, -20);  // a thread's own nice value
    }
}

// Set by the main thread between the worker's runs, and only when it changes,
// so a view costs no call for it.
void applyLevel(WorkerSlot& slot, Level level) {
    if (slot.applied == level) return;
    setLevel(slot, level);
    slot.applied = level;
}

// Whether the gate opened again after `seen` openings before `until`.
bool openedBy(uint32_t seen, uint64_t until) {
    for (;;) {
        // The clock is read every 64 looks, a few hundred nanoseconds apart.
        for (int look = 0; look < 64; ++look) {
            if (openingsOf(gate.load(std::memory_order_acquire)) != seen) return true;
            __builtin_ia32_pause();
        }
        if (nowNs() >= until) return false;
    }
}

template <typename T>
void storeChanged(std::atomic<T>& word, T value) {
    if (word.load(std::memory_order_relaxed) != value) word.store(value, std::memory_order_relaxed);
}

void noteEarliest(std::atomic<uint64_t>& word, uint64_t value) {
    uint64_t seen = word.load(std::memory_order_relaxed);
    while ((seen == 0 || value < seen) && !word.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

void noteLatest(std::atomic<uint64_t>& word, uint64_t value) {
    uint64_t seen = word.load(std::memory_order_relaxed);
    while (value > seen && !word.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

// One run of the slot's worker on the calling thread, its start and end in
// the view's span. Its window, the thread's CPU time against the real time,
// opens with this run unless the thread has held its processor since the
// window it ran on (watching the gate, above all else) closed or was left open.
void runWorker(WorkerSlot& slot, int worker, bool heldProcessor) {
    // Each CPU clock read lies between real-time reads, so that no window's
    // real time falls short of its CPU time.
    if (!heldProcessor || !slot.marked || !pthread_equal(slot.markThread, pthread_self())) {
        slot.wallMark = clockNs(CLOCK_MONOTONIC);
        slot.cpuMark = clockNs(CLOCK_THREAD_CPUTIME_ID);
        slot.markThread = pthread_self();
        slot.marked = true;
    }
    noteEarliest(viewFirstStartNs, nowNs());
    slot.entry(worker);
    const uint64_t end = nowNs();
    noteLatest(viewLastEndNs, end);
    slot.runEndNs = end;
}

// After a run, before its end is marked: the window closed and its times
// given, or left open and both times 0. The CPU clock is a system call (some
// 2 us after a run here) that the view's last worker would add to the time
// between views, so a thread that keeps its processor until its next run
// closes its window only once it is windowSpanNs long.
void closeWindow(WorkerSlot& slot, bool keepsProcessor) {
    if (keepsProcessor && slot.runEndNs - slot.wallMark < windowSpanNs) {
        slot.cpuMicros = slot.windowMicros = 0;
        return;
    }
    const uint64_t wallBefore = clockNs(CLOCK_MONOTONIC);
    const uint64_t cpu = clockNs(CLOCK_THREAD_CPUTIME_ID);
    const uint64_t wallAfter = clockNs(CLOCK_MONOTONIC);
    slot.cpuMicros = (cpu - slot.cpuMark) / 1000;
    slot.windowMicros = (wallAfter - slot.wallMark) / 1000;
    slot.cpuMark = cpu;
    slot.wallMark = wallBefore;
}

// A slot's thread: one worker's run per resume, parked at the gate between.
void* workerMain(void* arg) {
    WorkerSlot& slot = *static_cast<WorkerSlot*>(arg);
    const int worker = static_cast<int>(&slot - slots);
    slot.tid = static_cast<pid_t>(syscall(SYS_gettid));
    uint32_t openings = openingsOf(gate.load(std::memory_order_acquire));  // the openings seen
    sem_post(&slot.started);
    uint64_t watchUntil = 0;  // after a run: the end of its watch of the gate, 0 for none
    bool lowered = false;     // at SCHED_IDLE since its last run
    bool slept = true;        // in the futex wait since its last run
    for (;;) {
        const uint64_t word = gate.load(std::memory_order_acquire);
        const bool called = openingsOf(word) != openings && calledBy(word, worker);
        openings = openingsOf(word);
        if (!called && !slot.go.exchange(false, std::memory_order_acq_rel)) {
            if (watchUntil != 0 && openedBy(openings, watchUntil)) continue;
            watchUntil = 0;
            parkedWorkers.fetch_add(1);
            slept = true;
            // Returns at once if the gate opened since `word` was read.
            syscall(SYS_futex, gateOpenings(), FUTEX_WAIT_PRIVATE, openings, nullptr, nullptr, 0);
            parkedWorkers.fetch_sub(1);
            continue;
        }
        // The level the main thread set for this run, before resuming it.
        if (lowered) setLevel(slot, slot.applied);
        runWorker(slot, worker, !slept && !lowered);
        lowered = slept = false;
        ViewPlan plan = {};
        plan.watch = workersWatch.load(std::memory_order_relaxed);
        plan.mainSpins = mainSpins.load(std::memory_order_relaxed);
        const bool picture = pictureShown.load(std::memory_order_relaxed);
        const bool lower = workerLowers(plan, picture, worker, viewWorkers.load(std::memory_order_relaxed), true) &&
                           !processorLeft.exchange(true);
        watchUntil = workerWatches(plan, worker) ? slot.runEndNs + gateWatchNs : 0;
        closeWindow(slot, watchUntil != 0 && !lower);
        // No lock for the mark: only the last worker's signal, under the lock
        // that the waiting main thread checks the marks under, must not be
        // lost; a main thread that watches the count needs no signal.
        slot.ended.store(true, std::memory_order_release);
        if (runsPending.fetch_sub(1, std::memory_order_acq_rel) == 1 && !mainSpins.load(std::memory_order_relaxed)) {
            pthread_mutex_lock(&endLock);
            pthread_cond_signal(&endSignal);
            pthread_mutex_unlock(&endLock);
        }
        // Only once its end is known: lowered, the thread may wait for the window system.
        if (lower) {
            const sched_param lowest = {};
            lowered = pthread_setschedparam(pthread_self(), SCHED_IDLE, &lowest) == 0;
        }
    }
    return nullptr;
}

// Wakes every resumed worker with one call; `mainRuns`: but worker 0, whose
// run the calling main thread makes itself.
void openGate(bool mainRuns) {
    if (!gateToOpen) return;
    gateToOpen = false;
    runsPending.fetch_add(calledCount, std::memory_order_relaxed);
    const uint64_t openings = openingsOf(gate.load(std::memory_order_relaxed)) + 1u;
    // Sequentially consistent: a worker counted parked after the load below
    // sees the new gate in its futex wait.
    gate.store(openings << 32 | static_cast<uint64_t>(calledCount) | (mainRuns ? mainRunsFirst : 0));
    calledCount = 0;
    if (parkedWorkers.load() > 0) syscall(SYS_futex, gateOpenings(), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

timespec frameDeadline() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    t.tv_nsec += frameIntervalNs;
    if (t.tv_nsec >= 1000000000) {
        t.tv_nsec -= 1000000000;
        t.tv_sec += 1;
    }
    return t;
}

bool allEnded(int count) {
    for (int i = 0; i < count; ++i) {
        const WorkerSlot* slot = slotOf(i);
        if (slot != nullptr && slot->resumed && !slot->ended.load(std::memory_order_acquire)) return false;
    }
    return true;
}

// Whether each of the workers is pinned to one processor of the current map:
// distinct ordinals give distinct processors.
bool eachAlone(int count) {
    for (int i = 0; i < count; ++i) {
        const WorkerSlot* slot = slotOf(i);
        if (slot != nullptr && (slot->pinnedCpu < 0 || slot->pinnedMapGeneration != mapGeneration)) return false;
    }
    return true;
}

// The main thread's level while it watches for a view's end below the
// workers, or above them again.
void setMainSpinLevel(bool spin) {
    const bool here = mainAtSpinLevel && pthread_equal(mainAtSpinLevelThread, pthread_self());
    if (spin == here) return;
    if (!spin && mainAtSpinLevel && !here) return;  // another thread was lowered: this one never was
    sched_param param = {};
    param.sched_priority = spin ? mainSpinPriority : mainThreadPriority;
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0) return;
    mainAtSpinLevel = spin;
    mainAtSpinLevelThread = pthread_self();
}

// The calling main thread's policy and processors, for the next view's plan
// and pins: asked while the workers run, off the time between views.
void lookAtProcess() {
    mainRealTime = sched_getscheduler(0) == SCHED_FIFO;
    refreshProcessorMap();
}

// Pins the calling main thread to the processor of worker 0.
void keepMainBeside() {
    const WorkerSlot* slot = slotOf(0);
    if (slot == nullptr || slot->pinnedCpu < 0) return;
    ProcessorSet set = {};
    addToSet(set, slot->pinnedCpu);
    pinMainThread(set);
}

// After a view: whether the next one may still run real-time.
void endView() {
    if (!viewRealTime) return;
    viewRealTime = false;
    const long long now = static_cast<long long>(nowNs());
    if (now - viewStartNs > longestViewNs) longestViewNs = now - viewStartNs;
    if (!realTimeFits(now - realTimeStartNs, longestViewNs, realTimeBudgetNs)) realTimeOver = true;
}

void readyEndSignal() {
    if (endSignalReady) return;
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&endSignal, &attr);
    pthread_condattr_destroy(&attr);
    endSignalReady = true;
}

// The slot's thread, made once; false where the system refuses one.
bool makeThread(WorkerSlot& slot) {
    if (slot.hasThread) return true;
    slot.applied = Level::asCreated;
    slot.pinnedCpu = -2;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, workerStackSize);
    sem_init(&slot.started, 0, 0);
    // Born with the ending signals blocked: only the main thread sees them.
    const sigset_t mask = signalsBlock();
    const int failed = pthread_create(&slot.thread, &attr, workerMain, &slot);
    signalsRestore(mask);
    pthread_attr_destroy(&attr);
    if (failed != 0) {
        sem_destroy(&slot.started);
        return false;
    }
    while (sem_wait(&slot.started) != 0 && errno == EINTR) {
    }
    slot.hasThread = true;
    return true;
}

void chooseLevel(WorkerSlot& slot) {
    if (realTimeBudgetNs == -2) {
        realTimeBudgetNs = readBudgetNs();
        // A real-time CPU-time limit would end the run: no real time at all.
        if (realTimeLimited()) realTimeOver = true;
    }
    applyLevel(slot, realTimeOver ? Level::topNormal : Level::realTime);
}

void pinSlot(WorkerSlot& slot, int ordinal) {
    if (mapGeneration == 0) refreshProcessorMap();
    // An ordinal past the process's processors is refused, as on Windows a
    // processor outside the mask is: the worker keeps all of them (which a
    // kept thread pinned for an earlier view gets back).
    const int cpu = processorOfOrdinal(processorMap, ordinal);
    if (slot.pinnedCpu == cpu && slot.pinnedMapGeneration == mapGeneration) return;
    slot.pinnedMapGeneration = mapGeneration;
    slot.pinnedCpu = pinThread(slot.thread, cpu, processorMap.set) ? cpu : -2;
}

}  // namespace

bool finerWorkUnits() { return true; }

void workersKeepOneLevel() { realTimeOver = true; }

void workersPrepare(int count) {
    readyEndSignal();
    // The calling thread is the main thread from now on, as it stands.
    mainAtSpinLevel = false;
    forgetMainPin();
    lookAtProcess();
    // Every thread made, given its level and pinned as its first view will
    // want it, before the run's clock starts: none of that is timed.
    for (int i = 0; i < count && i < maxWorkers; ++i) {
        if (!makeThread(slots[i])) return;
        chooseLevel(slots[i]);
        pinSlot(slots[i], i);
    }
}

bool workerCreateSuspended(WorkerEntry entry, int worker) {
    readyEndSignal();
    if (worker < 0 || worker >= maxWorkers || slots[worker].inUse) return false;
    WorkerSlot& slot = slots[worker];
    if (!makeThread(slot)) return false;
    if (slot.entry != entry) slot.entry = entry;  // the same every view: its line stays unwritten
    slot.ended.store(false, std::memory_order_relaxed);  // no worker runs on this slot now
    slot.inUse = true;
    return true;
}

void workerSetTimeCritical(int worker) {
    if (WorkerSlot* slot = slotOf(worker)) chooseLevel(*slot);
}

void workerPin(int worker, int ordinal) {
    if (WorkerSlot* slot = slotOf(worker)) pinSlot(*slot, ordinal);
}

// The worker is marked to start; the view's resumed workers are woken
// together when the main thread waits for them.
void workerResume(int worker) {
    WorkerSlot* slot = slotOf(worker);
    if (slot == nullptr || slot->resumed) return;
    slot->resumed = true;
    if (!gateToOpen) {
        // The view's first resume: its span starts afresh.
        viewFirstStartNs.store(0, std::memory_order_relaxed);
        viewLastEndNs.store(0, std::memory_order_relaxed);
    }
    if (worker == calledCount) {
        ++calledCount;  // called by the opening
    } else {
        runsPending.fetch_add(1);
        slot->go.store(true, std::memory_order_release);
    }
    gateToOpen = true;
}

// Real-time workers run above the presenter, so while every processor has one
// the frames wait for a processor to come free, at the latest at the view's
// end.
void workerWaitAll(int count) {
    bool spin = false;
    bool mainRuns = false;
    if (gateToOpen) {
        viewStartNs = static_cast<long long>(nowNs());
        viewRealTime = !realTimeOver && realTimeBudgetNs != -2;
        if (viewRealTime && realTimeStartNs < 0) realTimeStartNs = viewStartNs;
        const ViewPlan plan =
            planView({viewRealTime, eachAlone(count), mainRealTime, framePresenter != nullptr});
        spin = plan.mainSpins;
        // Watching for the end on worker 0's processor, the main thread makes
        // worker 0's run itself: no switch between two threads there, which
        // could take longer than a view's last units.
        mainRuns = spin && calledCount > 0;
        // Each written only where it changes: the workers read their lines, and
        // a write would take each line from them, between views.
        storeChanged(workersWatch, plan.watch);
        storeChanged(mainSpins, plan.mainSpins);
        storeChanged(pictureShown, framePresenter != nullptr);
        storeChanged(processorLeft, false);
        storeChanged(viewWorkers, count);
        if (plan.mainBeside) keepMainBeside();
        else unpinMainThread();
        setMainSpinLevel(plan.mainSpins);
        openGate(mainRuns);
        // While the workers run: whether the process's processors changed
        // (taskset). Before worker 0's run, which may be the view's last.
        lookAtProcess();
        if (mainRuns) {
            runWorker(slots[0], 0, !mainSlept);
            closeWindow(slots[0], true);  // the main thread watches for the others' end next
            mainSlept = false;
            slots[0].ended.store(true, std::memory_order_release);
            runsPending.fetch_sub(1, std::memory_order_acq_rel);  // the end this thread watches for
        }
    }
    if (spin) {
        // On worker 0's processor, its run made: watches for the others' end
        // rather than sleeping.
        const uint64_t until = nowNs() + gateWatchNs;
        while (runsPending.load(std::memory_order_acquire) != 0 && nowNs() < until)
            for (int look = 0; look < 64 && runsPending.load(std::memory_order_acquire) != 0; ++look)
                __builtin_ia32_pause();
        if (runsPending.load(std::memory_order_acquire) != 0) {
            // Held up longer than a watch: the last worker's signal is awaited.
            mainSpins.store(false, std::memory_order_relaxed);
        }
    }
    timespec deadline = frameDeadline();
    pthread_mutex_lock(&endLock);
    // No run pending: every slot's end is known without a look at its line.
    while (runsPending.load(std::memory_order_acquire) != 0 && !allEnded(count)) {
        mainSlept = true;
        if (pthread_cond_timedwait(&endSignal, &endLock, &deadline) == ETIMEDOUT) {
            pthread_mutex_unlock(&endLock);
            presentIfShown();
            pthread_mutex_lock(&endLock);
            deadline = frameDeadline();
        }
    }
    pthread_mutex_unlock(&endLock);
    endView();
    presentIfShown();
    endRunIfAsked();  // a signal or a failed display seen during the view ends the run here
}

void setFramePresenter(FramePresenter present) { framePresenter = present; }

void workerTimes(int worker, uint64_t* cpuMicros, uint64_t* runMicros) {
    const WorkerSlot* slot = slotOf(worker);
    // Written by the worker before it marked its slot ended, which the wait saw.
    const bool ended = slot != nullptr && slot->ended.load(std::memory_order_acquire);
    *cpuMicros = ended ? slot->cpuMicros : 0;
    *runMicros = ended ? slot->windowMicros : 0;
}

void workerViewSpan(uint64_t* firstStartNanos, uint64_t* lastEndNanos) {
    *firstStartNanos = viewFirstStartNs.load(std::memory_order_relaxed);
    *lastEndNanos = viewLastEndNs.load(std::memory_order_relaxed);
}

void workerClose(int worker) {
    WorkerSlot* slot = slotOf(worker);
    if (slot == nullptr) return;
    openGate(false);  // a worker resumed but never waited for still runs first
    // A resumed worker's run ends first, so the slot's next worker cannot meet it.
    if (slot->resumed && !slot->ended.load(std::memory_order_acquire)) {
        pthread_mutex_lock(&endLock);
        while (!slot->ended.load(std::memory_order_acquire)) pthread_cond_wait(&endSignal, &endLock);
        pthread_mutex_unlock(&endLock);
    }
    slot->resumed = false;
    slot->inUse = false;  // the thread waits at its gate for the slot's next worker
}
