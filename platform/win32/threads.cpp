// Win32 worker threads: created suspended, prioritised, pinned, resumed,
// waited for all at once and closed.
#include <windows.h>

#include "platform.h"

namespace {

// Every worker of a run starts at the same entry; set before any is created.
WorkerEntry workerEntry;
HANDLE waitHandles[maxWorkers];

// A 32-bit Windows thread may start with its stack aligned to 4 bytes only,
// and the kernel keeps SSE data on the stack: realign before the entry runs.
__attribute__((force_align_arg_pointer)) DWORD WINAPI workerStart(LPVOID parameter) {
    workerEntry(static_cast<int>(reinterpret_cast<intptr_t>(parameter)));
    return 0;
}

}  // namespace

WorkerHandle workerCreateSuspended(WorkerEntry entry, int worker) {
    workerEntry = entry;
    HANDLE thread = CreateThread(nullptr, 0, workerStart, reinterpret_cast<LPVOID>(static_cast<intptr_t>(worker)),
                                 CREATE_SUSPENDED, nullptr);
    return reinterpret_cast<WorkerHandle>(thread);
}

void workerSetTimeCritical(WorkerHandle worker) {
    SetThreadPriority(reinterpret_cast<HANDLE>(worker), THREAD_PRIORITY_TIME_CRITICAL);
}

void workerSetAffinity(WorkerHandle worker, uint32_t mask) {
    SetThreadAffinityMask(reinterpret_cast<HANDLE>(worker), mask);
}

void workerResume(WorkerHandle worker) {
    ResumeThread(reinterpret_cast<HANDLE>(worker));
}

void workerWaitAll(int count, const WorkerHandle* workers) {
    for (int i = 0; i < count; ++i) waitHandles[i] = reinterpret_cast<HANDLE>(workers[i]);
    WaitForMultipleObjectsEx(static_cast<DWORD>(count), waitHandles, TRUE, INFINITE, FALSE);
}

void workerTimes(WorkerHandle, uint64_t* cpuMicros, uint64_t* runMicros) {
    // Not measured: GetThreadTimes counts CPU time in whole scheduler ticks
    // (15.6 ms; under Wine 10 ms, cut down at each reading, and nothing once the
    // thread has ended), while a worker runs some tens of ms per view, so the
    // workers' share would be off by more than a disturbance it should show.
    *cpuMicros = 0;
    *runMicros = 0;
}

void workerClose(WorkerHandle worker) {
    CloseHandle(reinterpret_cast<HANDLE>(worker));
}
