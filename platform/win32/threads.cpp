// Win32 worker threads: created suspended, prioritised, pinned, resumed,
// waited for all at once and closed. Where the system fails a resume or the
// wait, the view still ends whole and before the next one starts.
#include <windows.h>

#include "platform.h"
#include "pool.h"

namespace {

// A 32-bit process sees 32 bits of affinity: one worker per processor, 32 at most.
constexpr int poolSize = 32;

// Every worker of a run starts at the same entry; set before any is created.
WorkerEntry workerEntry;
// Worker k's thread in entry k (nullptr: none), so that the wait takes the
// first `count` of them as they stand.
HANDLE threads[poolSize];
bool resumed[poolSize];
// The ordinal each worker's thread was pinned to, -1 for none.
int pinnedTo[poolSize];
HANDLE waitHandles[poolSize];
// The resumed workers of the view whose entry has returned: what the wait
// counts on where the system's wait fails.
volatile LONG entriesEnded;

// A 32-bit Windows thread may start with its stack aligned to 4 bytes only,
// and the kernel keeps SSE data on the stack: realign before the entry runs.
__attribute__((force_align_arg_pointer)) DWORD WINAPI workerStart(LPVOID parameter) {
    workerEntry(static_cast<int>(reinterpret_cast<intptr_t>(parameter)));
    InterlockedIncrement(&entriesEnded);
    return 0;
}

bool known(int worker) { return worker >= 0 && worker < poolSize && threads[worker] != nullptr; }

}  // namespace

HANDLE workerThread(int worker) { return known(worker) ? threads[worker] : nullptr; }

bool finerWorkUnits() { return false; }

void workersKeepOneLevel() {}

void workersRunOnPool() {}

void workersPrepare(int) {}

bool workerCreateSuspended(WorkerEntry entry, int worker) {
    if (worker < 0 || worker >= poolSize || threads[worker] != nullptr) return false;
    workerEntry = entry;
    HANDLE thread = CreateThread(nullptr, 0, workerStart, reinterpret_cast<LPVOID>(static_cast<intptr_t>(worker)),
                                 CREATE_SUSPENDED, nullptr);
    if (thread == nullptr) return false;
    threads[worker] = thread;
    resumed[worker] = false;
    pinnedTo[worker] = -1;
    return true;
}

void workerSetTimeCritical(int worker) {
    if (known(worker)) SetThreadPriority(threads[worker], THREAD_PRIORITY_TIME_CRITICAL);
}

void workerPin(int worker, int ordinal) {
    // Logical processor `ordinal`, whatever bits the process mask has.
    if (known(worker) && ordinal >= 0 && ordinal < 32)
        pinnedTo[worker] = SetThreadAffinityMask(threads[worker], DWORD_PTR{1} << ordinal) != 0 ? ordinal : -1;
}

void workerResume(int worker) {
    if (!known(worker) || resumed[worker]) return;
    if (ResumeThread(threads[worker]) != static_cast<DWORD>(-1)) {
        resumed[worker] = true;
        return;
    }
    // A thread that cannot be resumed never ran: it is ended unstarted, and
    // the wait runs its entry on the main thread instead, so that its rows
    // are still rendered and nothing waits for it.
    TerminateThread(threads[worker], 0);
}

bool workerWaitAll(int count) {
    if (count > poolSize) count = poolSize;
    int running = 0;
    for (int i = 0; i < count; ++i)
        if (known(i) && resumed[i]) waitHandles[running++] = threads[i];
    for (int i = 0; i < count; ++i) {
        if (!known(i) || resumed[i]) continue;
        pinnedTo[i] = -1;  // run here, on the main thread
        workerEntry(i);
    }
    if (running > 0 &&
        WaitForMultipleObjectsEx(static_cast<DWORD>(running), waitHandles, TRUE, INFINITE, FALSE) == WAIT_FAILED) {
        // The handles cannot be waited for: the workers' own count of their
        // ends can, so the next view never meets this one's workers.
        while (InterlockedCompareExchange(&entriesEnded, 0, 0) < running) Sleep(1);
    }
    InterlockedExchange(&entriesEnded, 0);
    return true;
}

// The wait above returns only once every worker has ended.
bool workerEnded(int) { return true; }

int workerRanOn(int worker) { return known(worker) ? pinnedTo[worker] : -1; }

void workerTimes(int, uint64_t* cpuMicros, uint64_t* runMicros) {
    // Not measured: GetThreadTimes counts CPU time in whole scheduler ticks,
    // as long as a worker's part of a view, so the workers' share would be off
    // by more than a disturbance it should show (docs/performance.md).
    *cpuMicros = 0;
    *runMicros = 0;
}

// Not measured, for the same reason, and the program makes no call for it.
uint64_t processCpuNanos() { return 0; }

void workerViewSpan(uint64_t* firstStartNanos, uint64_t* lastEndNanos) {
    // Not measured: the threads are new for every view.
    *firstStartNanos = 0;
    *lastEndNanos = 0;
}

void workerClose(int worker) {
    if (!known(worker)) return;
    CloseHandle(threads[worker]);
    threads[worker] = nullptr;
    resumed[worker] = false;
}
