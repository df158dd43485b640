// Worker threads on Linux: POSIX threads held at a start gate until resumed,
// SCHED_FIFO above the main thread where the process may use it, pinned only
// to processors the process has. Static slots; handle k is slot k - 1.
//
// A slot's thread is made once and kept: closing a worker parks it at its gate
// for the next view's worker. To the driver each worker is still created
// suspended, resumed, waited for and closed, but a view costs no thread
// creation, whose price here (tens of microseconds a thread) would otherwise
// grow with the processor count and show in the speed.
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <time.h>

#include <cerrno>

#include "present.h"
#include "run_end.h"
#include "services.h"
#include "platform.h"

namespace {

struct WorkerSlot {
    pthread_t thread;
    sem_t startGate;  // posted by workerResume
    WorkerEntry entry;
    int worker;
    bool hasThread;
    bool inUse;
    bool resumed;
    bool ended;       // guarded by endLock
    bool realTime;    // the thread already runs at the workers' SCHED_FIFO level
    cpu_set_t pinned;  // the processors the thread was last given
    uint64_t cpuMicros;     // the last run's own CPU time, written before ended
    uint64_t resumeMicros;  // when workerResume let the run start
    uint64_t runMicros;     // from then until the wait saw every worker of the view ended
};

WorkerSlot slots[maxWorkers];

// Each worker marks its slot ended and signals; the main thread's wait wakes
// on that or every frame interval to present the surface.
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

WorkerSlot* slotOf(WorkerHandle handle) {
    if (handle < 1 || handle > maxWorkers || !slots[handle - 1].inUse) return nullptr;
    return &slots[handle - 1];
}

uint64_t clockMicros(clockid_t clock) {
    timespec t;
    clock_gettime(clock, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000000u + static_cast<uint64_t>(t.tv_nsec) / 1000u;
}

// A slot's thread: one worker's run per resume, parked at the gate between.
void* workerMain(void* arg) {
    WorkerSlot& slot = *static_cast<WorkerSlot*>(arg);
    for (;;) {
        while (sem_wait(&slot.startGate) != 0 && errno == EINTR) {
        }
        // The thread's own CPU clock around its run; the wait sets the span it is weighed against.
        const uint64_t cpuStart = clockMicros(CLOCK_THREAD_CPUTIME_ID);
        slot.entry(slot.worker);
        slot.cpuMicros = clockMicros(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
        pthread_mutex_lock(&endLock);
        slot.ended = true;
        pthread_cond_signal(&endSignal);
        pthread_mutex_unlock(&endLock);
    }
    return nullptr;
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
            sem_init(&slot.startGate, 0, 0);
            pthread_attr_t attr;
            pthread_attr_init(&attr);
            pthread_attr_setstacksize(&attr, workerStackSize);
            // Born with the ending signals blocked: only the main thread sees them.
            const sigset_t mask = signalsBlock();
            const int failed = pthread_create(&slot.thread, &attr, workerMain, &slot);
            signalsRestore(mask);
            pthread_attr_destroy(&attr);
            if (failed != 0) {
                sem_destroy(&slot.startGate);
                return 0;
            }
            slot.hasThread = true;
            slot.realTime = false;
            pthread_getaffinity_np(slot.thread, sizeof(slot.pinned), &slot.pinned);
        }
        slot.inUse = true;
        return static_cast<WorkerHandle>(i + 1);
    }
    return 0;
}

void workerSetTimeCritical(WorkerHandle worker) {
    WorkerSlot* slot = slotOf(worker);
    if (slot == nullptr || slot->realTime || realTimeLimited()) return;
    sched_param param = {};
    param.sched_priority = workerPriority;
    // Refused without the privilege.
    slot->realTime = pthread_setschedparam(slot->thread, SCHED_FIFO, &param) == 0;
}

void workerSetAffinity(WorkerHandle worker, uint32_t mask) {
    WorkerSlot* slot = slotOf(worker);
    if (slot == nullptr) return;
    // As on Windows, a mask naming a processor the process may not use is
    // refused as a whole; the worker keeps the process's processors (which a
    // kept thread pinned for an earlier view gets back). Asked of the kernel
    // directly: processAffinity's count of the system's processors reads /sys,
    // too slow for every worker of every view.
    cpu_set_t allowed, set;
    CPU_ZERO(&allowed);
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof(allowed), &allowed);
    for (int cpu = 0; cpu < 32; ++cpu) {
        if (((mask >> cpu) & 1) == 0) continue;
        if (!CPU_ISSET(cpu, &allowed)) {
            pinTo(*slot, allowed);
            return;
        }
        CPU_SET(cpu, &set);
    }
    if (CPU_COUNT(&set) == 0) return;
    pinTo(*slot, set);
}

void workerResume(WorkerHandle worker) {
    WorkerSlot* slot = slotOf(worker);
    if (slot == nullptr || slot->resumed) return;
    slot->resumed = true;
    slot->resumeMicros = clockMicros(CLOCK_MONOTONIC);
    sem_post(&slot->startGate);
}

// The workers run above the main thread, so while every processor has one
// the frames wait for a processor to come free, at the latest at the view's end.
void workerWaitAll(int count, const WorkerHandle* workers) {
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
    // A resumed worker's run ends first, so the slot's next worker cannot meet it.
    pthread_mutex_lock(&endLock);
    while (slot->resumed && !slot->ended) pthread_cond_wait(&endSignal, &endLock);
    pthread_mutex_unlock(&endLock);
    slot->resumed = false;
    slot->inUse = false;  // the thread waits at its gate for the slot's next worker
}
