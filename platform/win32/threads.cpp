// Win32 worker threads: created suspended, prioritised, pinned, resumed,
// waited for all at once and closed. Where the system fails a resume or the
// wait, the view still ends whole and before the next one starts.
#include <windows.h>

#include "platform.h"

namespace {

struct WorkerSlot {
    HANDLE thread;  // nullptr: free
    int worker;
    bool resumed;
};

// Every worker of a run starts at the same entry; set before any is created.
WorkerEntry workerEntry;
WorkerSlot slots[maxWorkers];
HANDLE waitHandles[maxWorkers];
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

WorkerSlot* slotOf(WorkerHandle worker) {
    for (WorkerSlot& slot : slots)
        if (slot.thread != nullptr && slot.thread == reinterpret_cast<HANDLE>(worker)) return &slot;
    return nullptr;
}

}  // namespace

WorkerHandle workerCreateSuspended(WorkerEntry entry, int worker) {
    workerEntry = entry;
    WorkerSlot* slot = nullptr;
    for (WorkerSlot& free : slots)
        if (free.thread == nullptr && slot == nullptr) slot = &free;
    if (slot == nullptr) return 0;
    HANDLE thread = CreateThread(nullptr, 0, workerStart, reinterpret_cast<LPVOID>(static_cast<intptr_t>(worker)),
                                 CREATE_SUSPENDED, nullptr);
    if (thread == nullptr) return 0;
    *slot = {thread, worker, false};
    return reinterpret_cast<WorkerHandle>(thread);
}

void workerSetTimeCritical(WorkerHandle worker) {
    SetThreadPriority(reinterpret_cast<HANDLE>(worker), THREAD_PRIORITY_TIME_CRITICAL);
}

void workerSetAffinity(WorkerHandle worker, uint32_t mask) {
    SetThreadAffinityMask(reinterpret_cast<HANDLE>(worker), mask);
}

void workerResume(WorkerHandle worker) {
    WorkerSlot* slot = slotOf(worker);
    if (slot == nullptr || slot->resumed) return;
    if (ResumeThread(slot->thread) != static_cast<DWORD>(-1)) {
        slot->resumed = true;
        return;
    }
    // A thread that cannot be resumed never ran: it is ended unstarted, and
    // the wait runs its entry on the main thread instead, so that its rows
    // are still rendered and nothing waits for it.
    TerminateThread(slot->thread, 0);
}

void workerWaitAll(int count, const WorkerHandle* workers) {
    int resumed = 0;
    for (int i = 0; i < count; ++i) {
        const WorkerSlot* slot = slotOf(workers[i]);
        if (slot != nullptr && slot->resumed) waitHandles[resumed++] = slot->thread;
    }
    for (int i = 0; i < count; ++i) {
        const WorkerSlot* slot = slotOf(workers[i]);
        if (slot != nullptr && !slot->resumed) workerEntry(slot->worker);
    }
    if (resumed > 0 &&
        WaitForMultipleObjectsEx(static_cast<DWORD>(resumed), waitHandles, TRUE, INFINITE, FALSE) == WAIT_FAILED) {
        // The handles cannot be waited for: the workers' own count of their
        // ends can, so the next view never meets this one's workers.
        while (InterlockedCompareExchange(&entriesEnded, 0, 0) < resumed) Sleep(1);
    }
    InterlockedExchange(&entriesEnded, 0);
}

void workerClose(WorkerHandle worker) {
    CloseHandle(reinterpret_cast<HANDLE>(worker));
    if (WorkerSlot* slot = slotOf(worker)) *slot = {};
}
