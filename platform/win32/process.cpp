// Win32 process services: affinity masks, the real-time class, the tick, the
// exit. The program is a GUI program: it has no terminal and writes no progress.
#include <windows.h>

#include "platform.h"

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

const char* platformName() { return "32-bit Windows"; }

bool errorIsTerminal() { return false; }

void progressLine(const char*) {}
