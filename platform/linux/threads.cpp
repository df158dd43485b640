// Worker threads on Linux: POSIX threads held at a start gate until resumed,
// the highest level the process may give them, pinned only to processors the
// process has. Static slots; handle k is slot k - 1.
//
// A slot's thread is made once and kept: closing a worker parks it at its gate
// for the next view's worker. To the driver each worker is still created
// suspended, resumed, waited for and closed, but a view costs no thread
// creation, whose price here (tens of microseconds a thread) would otherwise
// grow with the processor count and show in the speed.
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
#include "run_end.h"
#include "services.h"
#include "platform.h"

namespace {

// What a worker runs at: SCHED_FIFO, below the main thread, while the run fits
// the kernel's real-time budget; the highest normal priority after that.
enum class Level { asCreated, realTime, topNormal };

struct WorkerSlot {
    pthread_t thread;
    std::atomic<bool> go;  // set by workerResume, taken by the worker at the gate
    WorkerEntry entry;
    int worker;
    pid_t tid;         // for the thread's nice value
    sem_t started;     // posted once the thread has its tid
    Level applied;     // the level the thread was last given
    bool hasThread;
    bool inUse;
    bool resumed;
    bool ended;       // guarded by endLock
    cpu_set_t pinned;  // the processors the thread was last given
    uint64_t cpuMicros;     // the last run's own CPU time, written before ended
    uint64_t resumeMicros;  // when workerResume let the run start
    uint64_t runMicros;     // from then until the wait saw every worker of the view ended
};

WorkerSlot slots[maxWorkers];

// The one gate of all parked workers: resumed workers wait on this word and
// workerWaitAll wakes them all with one call, so no worker that starts can
// preempt the main thread before the rest are woken.
std::atomic<uint32_t> gate;
bool gateToOpen;
std::atomic<int> parkedWorkers;  // inside the futex wait: the gate's opening must wake them

// After its run a worker may watch the gate for a while rather than sleep at
// once: a sleeping processor of a virtual machine takes tens of microseconds
// to wake, and every view's start waited for the slowest. Only where the main
// thread runs real-time above real-time workers, so that it takes a processor
// from a watching worker at once, and each worker has a processor of its own,
// so that none waits for a processor that another watches. Where a picture is
// shown, the first worker of a view to end watches at the lowest priority
// (SCHED_IDLE) instead: the X server and the presenter, below the real-time
// workers, take its processor whenever they have work. Meanwhile the main
// thread is kept on worker 0's processor, and worker 0 is not the one that
// lowers itself (unless it is alone): the kernel wakes a real-time thread on
// the least busy processor it may use, and waking it beside the window system
// took four times as long, at the end of every view.
constexpr long long gateWatchNs = 3 * 1000 * 1000;
std::atomic<bool> workersWatch;
std::atomic<bool> pictureShown;
std::atomic<bool> processorLeft;  // the view's first worker to end has lowered itself
std::atomic<int> viewWorkers;     // resumed for the view
cpu_set_t mainOwnSet;             // the main thread's processors before it was pinned
cpu_set_t mainPinnedTo;
pid_t mainPinnedTid;              // the thread pinned, 0 for none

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
// run, so a modest stack each keeps 32 of them cheap.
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

long long nowNs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

long long readBudgetNs() {
    long long runtime = -1;
    if (FILE* file = std::fopen("/proc/sys/kernel/sched_rt_runtime_us", "r")) {
        if (std::fscanf(file, "%lld", &runtime) != 1) runtime = -1;
        std::fclose(file);
    }
    return runtime < 0 ? -1 : runtime * 1000;
}

WorkerSlot* slotOf(WorkerHandle handle) {
    if (handle < 1 || handle > maxWorkers || !slots[handle - 1].inUse) return nullptr;
    return &slots[handle - 1];
}

uint64_t clockMicros(clockid_t clock) {
    timespec t;
    clock_gettime(clock, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000000u + static_cast<uint64_t>(t.tv_nsec) / 1000u;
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

// Whether the gate moved on from `seen` before `until`.
bool gateMovedBy(uint32_t seen, long long until) {
    for (;;) {
        // The clock is read every 64 looks, a few hundred nanoseconds apart.
        for (int look = 0; look < 64; ++look) {
            if (gate.load(std::memory_order_acquire) != seen) return true;
            __builtin_ia32_pause();
        }
        if (nowNs() >= until) return false;
    }
}

// A slot's thread: one worker's run per resume, parked at the gate between.
void* workerMain(void* arg) {
    WorkerSlot& slot = *static_cast<WorkerSlot*>(arg);
    slot.tid = static_cast<pid_t>(syscall(SYS_gettid));
    sem_post(&slot.started);
    long long watchUntil = 0;  // after a run: the end of its watch of the gate, 0 for none
    bool lowered = false;      // at SCHED_IDLE since its last run
    for (;;) {
        const uint32_t seen = gate.load(std::memory_order_acquire);
        if (!slot.go.exchange(false, std::memory_order_acq_rel)) {
            if (watchUntil != 0 && gateMovedBy(seen, watchUntil)) continue;
            watchUntil = 0;
            parkedWorkers.fetch_add(1);
            // Returns at once if the gate opened since `seen` was read.
            syscall(SYS_futex, &gate, FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
            parkedWorkers.fetch_sub(1);
            continue;
        }
        // The level the main thread set for this run, before resuming it.
        if (lowered) setLevel(slot, slot.applied);
        lowered = false;
        // The thread's own CPU clock around its run; the wait sets the span it is weighed against.
        const uint64_t cpuStart = clockMicros(CLOCK_THREAD_CPUTIME_ID);
        slot.entry(slot.worker);
        slot.cpuMicros = clockMicros(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
        const bool watch = workersWatch.load(std::memory_order_relaxed);
        const bool lower = watch && pictureShown.load(std::memory_order_relaxed) &&
                           (slot.worker != 0 || viewWorkers.load(std::memory_order_relaxed) == 1) &&
                           !processorLeft.exchange(true);
        watchUntil = watch ? nowNs() + gateWatchNs : 0;
        pthread_mutex_lock(&endLock);
        slot.ended = true;
        if (runsPending.fetch_sub(1) == 1) pthread_cond_signal(&endSignal);
        pthread_mutex_unlock(&endLock);
        // Only once its end is known: lowered, the thread may wait for the window system.
        if (lower) {
            const sched_param lowest = {};
            lowered = pthread_setschedparam(pthread_self(), SCHED_IDLE, &lowest) == 0;
        }
    }
    return nullptr;
}

// Wakes every resumed worker with one call.
void openGate() {
    if (!gateToOpen) return;
    gateToOpen = false;
    // A worker counted parked after this load sees the new gate in its futex wait.
    gate.fetch_add(1);
    if (parkedWorkers.load() > 0) syscall(SYS_futex, &gate, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

void pinTo(WorkerSlot& slot, const cpu_set_t& set) {
    if (CPU_EQUAL(&set, &slot.pinned)) return;
    if (pthread_setaffinity_np(slot.thread, sizeof(set), &set) == 0) slot.pinned = set;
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

bool allEnded(int count, const WorkerHandle* workers) {
    for (int i = 0; i < count; ++i) {
        const WorkerSlot* slot = slotOf(workers[i]);
        if (slot != nullptr && !slot->ended) return false;
    }
    return true;
}

// Whether each of the workers is pinned to one processor that no other of them has.
bool eachAlone(int count, const WorkerHandle* workers) {
    cpu_set_t taken;
    CPU_ZERO(&taken);
    for (int i = 0; i < count; ++i) {
        const WorkerSlot* slot = slotOf(workers[i]);
        if (slot == nullptr) continue;
        cpu_set_t both;
        CPU_AND(&both, &taken, &slot->pinned);
        if (CPU_COUNT(&slot->pinned) != 1 || CPU_COUNT(&both) != 0) return false;
        CPU_OR(&taken, &taken, &slot->pinned);
    }
    return true;
}

// The processors the process may use: the calling main thread's own, or,
// while it is pinned beside worker 0, those it had before.
void processProcessors(cpu_set_t* set) {
    CPU_ZERO(set);
    sched_getaffinity(0, sizeof(*set), set);
    if (mainPinnedTid != 0 && mainPinnedTid == gettid() && CPU_EQUAL(set, &mainPinnedTo)) *set = mainOwnSet;
}

// Pins the calling main thread to the processor of the view's worker 0.
void keepMainBeside(int count, const WorkerHandle* workers) {
    for (int i = 0; i < count; ++i) {
        const WorkerSlot* slot = slotOf(workers[i]);
        if (slot == nullptr || slot->worker != 0) continue;
        cpu_set_t own;
        processProcessors(&own);
        if (mainPinnedTid == gettid() && CPU_EQUAL(&slot->pinned, &mainPinnedTo)) return;
        if (sched_setaffinity(0, sizeof(slot->pinned), &slot->pinned) != 0) return;
        mainOwnSet = own;
        mainPinnedTo = slot->pinned;
        mainPinnedTid = gettid();
        return;
    }
}

// After a view: whether the next one may still run real-time.
void endView() {
    if (!viewRealTime) return;
    viewRealTime = false;
    const long long now = nowNs();
    if (now - viewStartNs > longestViewNs) longestViewNs = now - viewStartNs;
    if (realTimeBudgetNs >= 0 && now - realTimeStartNs + longestViewNs >= realTimeBudgetNs) realTimeOver = true;
}

}  // namespace

WorkerHandle workerCreateSuspended(WorkerEntry entry, int worker) {
    if (!endSignalReady) {
        pthread_condattr_t attr;
        pthread_condattr_init(&attr);
        pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
        pthread_cond_init(&endSignal, &attr);
        pthread_condattr_destroy(&attr);
        endSignalReady = true;
    }
    for (int i = 0; i < maxWorkers; ++i) {
        WorkerSlot& slot = slots[i];
        if (slot.inUse) continue;
        slot.entry = entry;
        slot.worker = worker;
        pthread_mutex_lock(&endLock);
        slot.ended = false;
        pthread_mutex_unlock(&endLock);
        if (!slot.hasThread) {
            slot.applied = Level::asCreated;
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
                return 0;
            }
            while (sem_wait(&slot.started) != 0 && errno == EINTR) {
            }
            slot.hasThread = true;
            pthread_getaffinity_np(slot.thread, sizeof(slot.pinned), &slot.pinned);
        }
        slot.inUse = true;
        return static_cast<WorkerHandle>(i + 1);
    }
    return 0;
}

void workerSetTimeCritical(WorkerHandle worker) {
    WorkerSlot* slot = slotOf(worker);
    if (slot == nullptr) return;
    if (realTimeBudgetNs == -2) {
        realTimeBudgetNs = readBudgetNs();
        // A real-time CPU-time limit would end the run: no real time at all.
        if (realTimeLimited()) realTimeOver = true;
    }
    applyLevel(*slot, realTimeOver ? Level::topNormal : Level::realTime);
}

void workerSetAffinity(WorkerHandle worker, uint32_t mask) {
    WorkerSlot* slot = slotOf(worker);
    if (slot == nullptr) return;
    // Bit i names the i-th processor the process may use, so that worker k of
    // a process confined to some processors (taskset) still has one of its
    // own. A bit past the process's processors is refused, as on Windows a
    // processor outside the mask is: the worker keeps all of them (which a kept
    // thread pinned for an earlier view gets back). Asked of the kernel
    // directly: processAffinity's count of the system's processors reads /sys,
    // too slow for every worker of every view.
    // The processors by bit are worked out again only when the process's set
    // changed: a walk of all CPU_SETSIZE for every worker of every view would
    // add to the main thread's time between views.
    static cpu_set_t allowedBefore;
    static int cpuOfBit[32];
    static int count = -1;
    cpu_set_t allowed, set;
    CPU_ZERO(&set);
    processProcessors(&allowed);
    if (count < 0 || !CPU_EQUAL(&allowed, &allowedBefore)) {
        allowedBefore = allowed;
        count = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && count < 32; ++cpu)
            if (CPU_ISSET(cpu, &allowed)) cpuOfBit[count++] = cpu;
    }
    for (int bit = 0; bit < 32; ++bit) {
        if (((mask >> bit) & 1) == 0) continue;
        if (bit >= count) {
            pinTo(*slot, allowed);
            return;
        }
        CPU_SET(cpuOfBit[bit], &set);
    }
    if (CPU_COUNT(&set) == 0) return;
    pinTo(*slot, set);
}

// The worker is marked to start; the view's resumed workers are woken
// together when the main thread waits for them.
void workerResume(WorkerHandle worker) {
    WorkerSlot* slot = slotOf(worker);
    if (slot == nullptr || slot->resumed) return;
    slot->resumed = true;
    // The gate opens for the whole view in workerWaitAll, microseconds later.
    slot->resumeMicros = clockMicros(CLOCK_MONOTONIC);
    runsPending.fetch_add(1);
    slot->go.store(true, std::memory_order_release);
    gateToOpen = true;
}

// Real-time workers run above the presenter, so while every processor has one
// the frames wait for a processor to come free, at the latest at the view's
// end.
void workerWaitAll(int count, const WorkerHandle* workers) {
    if (gateToOpen) {
        viewStartNs = nowNs();
        viewRealTime = !realTimeOver && realTimeBudgetNs != -2;
        if (viewRealTime && realTimeStartNs < 0) realTimeStartNs = viewStartNs;
        workersWatch.store(viewRealTime && eachAlone(count, workers) && sched_getscheduler(0) == SCHED_FIFO,
                           std::memory_order_relaxed);
        pictureShown.store(framePresenter != nullptr, std::memory_order_relaxed);
        processorLeft.store(false);
        viewWorkers.store(count, std::memory_order_relaxed);
        if (workersWatch.load(std::memory_order_relaxed)) keepMainBeside(count, workers);
        openGate();
    }
    timespec deadline = frameDeadline();
    pthread_mutex_lock(&endLock);
    while (!allEnded(count, workers)) {
        if (pthread_cond_timedwait(&endSignal, &endLock, &deadline) == ETIMEDOUT) {
            pthread_mutex_unlock(&endLock);
            presentIfShown();
            pthread_mutex_lock(&endLock);
            deadline = frameDeadline();
        }
    }
    // The span ends where the wait sees the view done, before its last frame:
    // a stop of the process that takes hold of a worker only as it ends, or
    // of this thread, still falls within it.
    const uint64_t endMicros = clockMicros(CLOCK_MONOTONIC);
    for (int i = 0; i < count; ++i)
        if (WorkerSlot* slot = slotOf(workers[i])) slot->runMicros = endMicros - slot->resumeMicros;
    pthread_mutex_unlock(&endLock);
    endView();
    presentIfShown();
    endRunIfAsked();  // a signal or a failed display seen during the view ends the run here
}

void setFramePresenter(FramePresenter present) { framePresenter = present; }

void workerTimes(WorkerHandle worker, uint64_t* cpuMicros, uint64_t* runMicros) {
    const WorkerSlot* slot = slotOf(worker);
    // Written by the worker before it marked its slot ended under endLock, which the wait took.
    *cpuMicros = slot != nullptr && slot->ended ? slot->cpuMicros : 0;
    *runMicros = slot != nullptr && slot->ended ? slot->runMicros : 0;
}

void workerClose(WorkerHandle worker) {
    WorkerSlot* slot = slotOf(worker);
    if (slot == nullptr) return;
    openGate();  // a worker resumed but never waited for still runs first
    // A resumed worker's run ends first, so the slot's next worker cannot meet it.
    pthread_mutex_lock(&endLock);
    while (slot->resumed && !slot->ended) pthread_cond_wait(&endSignal, &endLock);
    pthread_mutex_unlock(&endLock);
    slot->resumed = false;
    slot->inUse = false;  // the thread waits at its gate for the slot's next worker
}
