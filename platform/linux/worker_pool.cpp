// Worker threads on Linux: a pool of POSIX threads, one slot per worker
// number, held at one start gate until resumed, at the level the real-time
// policy gives them, each pinned to its processor of the process.
//
// A slot's thread is made once and kept: closing a worker parks it at the
// gate for the next view's worker. To the driver each worker is still created
// suspended, resumed, waited for and closed, but a view costs no thread
// creation, whose price would grow with the processor count and show in the
// speed; workersPrepare makes them all before the run is timed.
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "cpu_time_windows.h"
#include "pool_clock.h"
#include "present.h"
#include "processors.h"
#include "realtime.h"
#include "run_end.h"
#include "start_gate.h"
#include "thread_levels.h"
#include "view_deadline.h"
#include "view_span.h"
#include "worker_pins.h"
#include "platform.h"

namespace {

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
    WorkerPin pin;
    // Written by the main thread, read by the worker as its run starts.
    alignas(64) std::atomic<bool> go;  // set by workerResume for a worker the gate does not call
    WorkerEntry entry;
    Level applied;          // the level the thread was last given
    // Written by the worker as its run ends.
    alignas(64) std::atomic<bool> ended;
    CpuWindow window;
    uint64_t runEndNs;  // when its last run ended
};

WorkerSlot slots[maxWorkers];

// The view's plan, read by the workers as they end.
constexpr long long gateWatchNs = 3 * 1000 * 1000;
std::atomic<bool> workersWatch;
std::atomic<bool> mainSpins;
std::atomic<bool> mainAwaitsWorker0;  // worker 0's end wakes the main thread, which watches for the rest
std::atomic<bool> pictureShown;
std::atomic<bool> processorLeft;  // with a picture, the view's first worker to end has lowered itself
std::atomic<int> viewWorkers;     // resumed for the view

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

// Whether the main thread slept in a wait since it last made worker 0's run.
// If not, its window runs on over the driver's time between views: that
// time is the run's too, and a stop of the process there shows in it.
bool mainSlept = true;
// Whether the main thread runs SCHED_FIFO: asked as the workers are made
// ready and again while each view runs, not between views.
bool mainRealTime;
// Whether the main thread made worker 0's run of the view, and was pinned
// beside worker 0 for it.
bool mainRanWorker0;
bool mainPinnedBeside;
// The main thread's own window over its runs of worker 0: each window is
// only ever touched by one thread, which may close it as it parks.
CpuWindow mainWindow;
// Whether the main thread may make worker 0's run: not where a hang must be
// reported, since a thread stuck in a run cannot watch the view's deadline.
bool mainMayRun = true;

WorkerSlot* slotOf(int worker) {
    if (worker < 0 || worker >= maxWorkers || !slots[worker].inUse) return nullptr;
    return &slots[worker];
}

template <typename T>
void storeChanged(std::atomic<T>& word, T value) {
    if (word.load(std::memory_order_relaxed) != value) word.store(value, std::memory_order_relaxed);
}

// One run of the slot's worker on the calling thread, its start and end in
// the view's span. Its window opens with this run unless the thread has held
// its processor since the window it ran on (watching the gate, above all
// else) closed or was left open.
void runWorker(WorkerSlot& slot, CpuWindow& window, int worker, bool heldProcessor) {
    windowOpen(window, heldProcessor);
    viewSpanStarted(nowNs());
    slot.entry(worker);
    const uint64_t end = nowNs();
    viewSpanEnded(end);
    slot.runEndNs = end;
}

// A slot's thread: one worker's run per resume, parked at the gate between.
void* workerMain(void* arg) {
    WorkerSlot& slot = *static_cast<WorkerSlot*>(arg);
    const int worker = static_cast<int>(&slot - slots);
    slot.tid = static_cast<pid_t>(syscall(SYS_gettid));
    uint32_t openings = gateOpenings();  // the openings seen
    sem_post(&slot.started);
    uint64_t watchUntil = 0;  // after a run: the end of its watch of the gate, 0 for none
    bool lowered = false;     // at SCHED_IDLE since its last run
    bool slept = true;        // in the futex wait since its last run
    for (;;) {
        if (!gateCalled(openings, worker) && !slot.go.exchange(false, std::memory_order_acq_rel)) {
            if (watchUntil != 0 && gateOpenedBy(openings, watchUntil)) continue;
            watchUntil = 0;
            slept = true;
            windowPark(slot.window);
            gateSleep(openings);
            continue;
        }
        // The level the main thread set for this run, before resuming it.
        if (lowered) setLevel(slot.thread, slot.tid, slot.applied);
        runWorker(slot, slot.window, worker, !slept && !lowered);
        lowered = slept = false;
        ViewPlan plan = {};
        plan.watch = workersWatch.load(std::memory_order_relaxed);
        plan.mainSpins = mainSpins.load(std::memory_order_relaxed);
        const bool picture = pictureShown.load(std::memory_order_relaxed);
        const bool lower = workerLowers(plan, picture, worker, viewWorkers.load(std::memory_order_relaxed), true) &&
                           !processorLeft.exchange(true);
        watchUntil = workerWatches(plan, worker) ? slot.runEndNs + gateWatchNs : 0;
        windowClose(slot.window, slot.runEndNs, watchUntil != 0 && !lower);
        // No lock for the mark: only the last worker's signal (and worker 0's,
        // where the main thread sleeps beside it until its end), under the
        // lock that the waiting main thread checks the marks under, must not
        // be lost; a main thread that watches the count needs no signal.
        slot.ended.store(true, std::memory_order_release);
        const bool last = runsPending.fetch_sub(1, std::memory_order_acq_rel) == 1;
        if ((last || (worker == 0 && mainAwaitsWorker0.load(std::memory_order_relaxed))) &&
            !mainSpins.load(std::memory_order_relaxed)) {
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

// Whether each of the workers is pinned to one processor of the current map.
bool eachAlone(int count) {
    for (int i = 0; i < count; ++i) {
        const WorkerSlot* slot = slotOf(i);
        if (slot != nullptr && !pinnedAlone(slot->pin)) return false;
    }
    return true;
}

// The longest counted wait of a view whose workers all ended, and whether a
// view's wait gave up on a worker whose run never ended.
uint64_t longestWaitNs;
bool viewStuck;

// Under endLock, the main thread: waits until `done()` holds, true, or until
// the view is stuck, false (view_deadline.h), presenting the surface every
// frame interval where `present`. Nothing is counted while `done()` holds at
// once, so a view that has ended costs no clock read here.
template <typename Done>
bool awaitEnds(bool present, Done done) {
    if (done()) return true;
    uint64_t sliceStart = nowNs();
    uint64_t counted = 0;
    uint64_t lastEnd = 0;  // counted time when the last end so far was seen
    int pendingSeen = runsPending.load(std::memory_order_acquire);
    timespec deadline = frameDeadline();
    // A window the main thread left open on worker 0's run closes as it sleeps.
    if (!mainSlept) windowPark(mainWindow);
    for (;;) {
        mainSlept = true;
        if (pthread_cond_timedwait(&endSignal, &endLock, &deadline) == ETIMEDOUT) {
            if (present) {
                pthread_mutex_unlock(&endLock);
                presentIfShown();
                pthread_mutex_lock(&endLock);
            }
            deadline = frameDeadline();
        }
        if (done()) break;
        const uint64_t now = nowNs();
        counted += countedSlice(now - sliceStart);
        sliceStart = now;
        const int pending = runsPending.load(std::memory_order_acquire);
        if (pending < pendingSeen) {
            pendingSeen = pending;
            lastEnd = counted;
        }
        if (counted >= stuckAfterNs(longestWaitNs, lastEnd)) {
            viewStuck = true;
            return false;
        }
    }
    if (counted > longestWaitNs) longestWaitNs = counted;
    return true;
}

// The calling main thread's policy and processors, for the next view's plan
// and pins: asked while the workers run, off the time between views.
void lookAtProcess() {
    mainRealTime = sched_getscheduler(0) == SCHED_FIFO;
    refreshProcessorMap();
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
    slot.pin = unknownPin;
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

}  // namespace

bool finerWorkUnits() { return true; }

void workersRunOnPool() { mainMayRun = false; }

void workersPrepare(int count) {
    readyEndSignal();
    // The calling thread is the main thread from now on, as it stands, with
    // no window of its own open.
    forgetMainSpinLevel();
    mainWindow = CpuWindow{};
    mainSlept = true;
    forgetMainPin();
    lookAtProcess();
    // Every thread made, given its level and pinned as its first view will
    // want it, before the run's clock starts: none of that is timed.
    for (int i = 0; i < count && i < maxWorkers; ++i) {
        if (!makeThread(slots[i])) return;
        chooseLevel(slots[i].thread, slots[i].tid, slots[i].applied);
        pinWorker(slots[i].thread, i, slots[i].pin);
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
    if (WorkerSlot* slot = slotOf(worker)) chooseLevel(slot->thread, slot->tid, slot->applied);
}

void workerPin(int worker, int ordinal) {
    if (WorkerSlot* slot = slotOf(worker)) pinWorker(slot->thread, ordinal, slot->pin);
}

// The worker is marked to start; the view's resumed workers are woken
// together when the main thread waits for them.
void workerResume(int worker) {
    WorkerSlot* slot = slotOf(worker);
    if (slot == nullptr || slot->resumed) return;
    slot->resumed = true;
    if (!gateToOpen()) viewSpanReset();  // the view's first resume
    if (!gateCall(worker)) {
        runsPending.fetch_add(1);
        slot->go.store(true, std::memory_order_release);
    }
}

// Watches the count of runs pending, without sleeping, until none is or the
// watch's time is up; true where none is.
bool watchEnds() {
    const uint64_t until = nowNs() + gateWatchNs;
    while (runsPending.load(std::memory_order_acquire) != 0 && nowNs() < until)
        for (int look = 0; look < 64 && runsPending.load(std::memory_order_acquire) != 0; ++look)
            __builtin_ia32_pause();
    return runsPending.load(std::memory_order_acquire) == 0;
}

// Real-time workers run above the presenter, so while every processor has one
// the frames wait for a processor to come free, at the latest at the view's
// end.
bool workerWaitAll(int count) {
    bool spin = false;
    bool afterWorker0 = false;
    bool mainRuns = false;
    if (gateToOpen()) {
        const bool realTime = viewStartsRealTime();
        const ViewPlan plan = planView({realTime, eachAlone(count), mainRealTime, framePresenter != nullptr, keepsOneLevel()});
        spin = plan.mainSpins;
        // Watching for the end on worker 0's processor, the main thread makes
        // worker 0's run itself: no switch between two threads there, which
        // could take longer than a view's last units. Not where the run plan
        // asks for every run on a worker thread: a hang there would hang the
        // main thread too, with no one left to see the deadline pass.
        mainRuns = spin && mainMayRun && gateCallCount() > 0;
        // Each written only where it changes: the workers read their lines, and
        // a write would take each line from them, between views.
        storeChanged(workersWatch, plan.watch);
        storeChanged(mainSpins, plan.mainSpins);
        storeChanged(pictureShown, framePresenter != nullptr);
        storeChanged(processorLeft, false);
        storeChanged(viewWorkers, count);
        mainPinnedBeside = false;
        if (!plan.mainBeside) unpinMainThread();
        else if (slotOf(0) != nullptr) mainPinnedBeside = keepMainBeside(slots[0].pin);
        afterWorker0 = plan.mainAfter0 && mainPinnedBeside && slots[0].resumed;
        storeChanged(mainAwaitsWorker0, afterWorker0);
        mainRanWorker0 = mainRuns;
        setMainSpinLevel(plan.mainSpins);
        gateOpen(mainRuns, runsPending);
        // While the workers run: whether the process's processors changed
        // (taskset). Before worker 0's run, which may be the view's last.
        lookAtProcess();
        if (mainRuns) {
            runWorker(slots[0], mainWindow, 0, !mainSlept);
            windowClose(mainWindow, slots[0].runEndNs, true);  // the main thread watches for the others' end next
            mainSlept = false;
            slots[0].ended.store(true, std::memory_order_release);
            runsPending.fetch_sub(1, std::memory_order_acq_rel);  // the end this thread watches for
        }
    }
    // On worker 0's processor, its run made: watches for the others' end
    // rather than sleeping. Held up longer than a watch: the last worker's
    // signal is awaited.
    if (spin && !watchEnds()) mainSpins.store(false, std::memory_order_relaxed);
    pthread_mutex_lock(&endLock);
    bool ended = true;
    if (afterWorker0) {
        // Woken by worker 0's end on its processor, where nothing else runs
        // now, it watches for the others' rather than being woken by the last.
        ended = awaitEnds(true, [] {
            return runsPending.load(std::memory_order_acquire) == 0 || slots[0].ended.load(std::memory_order_acquire);
        });
        if (ended && runsPending.load(std::memory_order_acquire) != 0) {
            pthread_mutex_unlock(&endLock);
            watchEnds();
            pthread_mutex_lock(&endLock);
        }
    }
    // No run pending: every slot's end is known without a look at its line.
    if (ended)
        ended = awaitEnds(true, [count] { return runsPending.load(std::memory_order_acquire) == 0 || allEnded(count); });
    pthread_mutex_unlock(&endLock);
    viewEndsRealTime();
    presentIfShown();
    endRunIfAsked();  // a signal or a failed display seen during the view ends the run here
    return ended;
}

void setFramePresenter(FramePresenter present) { framePresenter = present; }

void workerTimes(int worker, uint64_t* cpuMicros, uint64_t* runMicros) {
    const WorkerSlot* slot = slotOf(worker);
    // Written by the worker before it marked its slot ended, which the wait saw.
    *cpuMicros = *runMicros = 0;
    if (slot == nullptr || !slot->ended.load(std::memory_order_acquire)) return;
    const CpuWindow& window = worker == 0 && mainRanWorker0 ? mainWindow : slot->window;
    *cpuMicros = window.cpuMicros;
    *runMicros = window.windowMicros;
}

void workerClose(int worker) {
    WorkerSlot* slot = slotOf(worker);
    if (slot == nullptr) return;
    gateOpen(false, runsPending);  // a worker resumed but never waited for still runs first
    // A resumed worker's run ends first, so the slot's next worker cannot
    // meet it; one that never ends keeps its slot.
    if (slot->resumed && !slot->ended.load(std::memory_order_acquire)) {
        if (viewStuck) return;
        pthread_mutex_lock(&endLock);
        const bool ended = awaitEnds(false, [slot] { return slot->ended.load(std::memory_order_acquire); });
        pthread_mutex_unlock(&endLock);
        if (!ended) return;
    }
    slot->resumed = false;
    slot->inUse = false;  // the thread waits at its gate for the slot's next worker
}

int workerRanOn(int worker) {
    const WorkerSlot* slot = slotOf(worker);
    if (slot == nullptr || !slot->resumed) return -1;
    if (worker == 0 && mainRanWorker0 && !mainPinnedBeside) return -1;
    return slot->pin.ordinal;
}

bool workerEnded(int worker) {
    const WorkerSlot* slot = slotOf(worker);
    return slot == nullptr || !slot->resumed || slot->ended.load(std::memory_order_acquire);
}
