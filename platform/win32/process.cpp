// Win32 process services: affinity masks, the real-time class, the tick, the exit.
#include <windows.h>

#include "platform.h"

// Nothing to claim on Windows: the program has no standard streams, and a run
// is not kept from starting beside another one.
void processStart() {}

void processAffinity(uint32_t* processMask, uint32_t* systemMask) {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    GetProcessAffinityMask(GetCurrentProcess(), &process, &system);
    *processMask = static_cast<uint32_t>(process);
    *systemMask = static_cast<uint32_t>(system);
}

void processRaisePriority() {
    SetPriorityClass(GetCurrentProcess(), REALTIME_PRIORITY_CLASS);
}

uint32_t tickCount() {
    return GetTickCount();
}

void processExit(int exitCode) {
    ExitProcess(static_cast<UINT>(exitCode));
}
