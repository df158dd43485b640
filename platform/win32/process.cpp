// Win32 process services: affinity masks, the real-time class, the tick, the
// exit. The program is a GUI program: it has no terminal and writes no progress.
#include <windows.h>

#include "platform.h"

// Nothing to claim on Windows: the program has no standard streams, and a run
// is not kept from starting beside another one.
void processStart() {}

// The set bits among bits 0-31 of the process's affinity mask; the call's
// result is not examined (a failed one leaves the mask 0).
int processorCount() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    GetProcessAffinityMask(GetCurrentProcess(), &process, &system);
    int count = 0;
    for (int bit = 0; bit < 32; ++bit) count += static_cast<int>((process >> bit) & 1);
    return count;
}

uint32_t processCpuQuota() {
    // One query of the job the process is in (none: the call fails). A hard
    // cap is given in hundredths of a percent of all the system's processors.
    JOBOBJECT_CPU_RATE_CONTROL_INFORMATION rate = {};
    if (!QueryInformationJobObject(nullptr, JobObjectCpuRateControlInformation, &rate, sizeof(rate), nullptr))
        return 0;
    const DWORD hardCap = JOB_OBJECT_CPU_RATE_CONTROL_ENABLE | JOB_OBJECT_CPU_RATE_CONTROL_HARD_CAP;
    if ((rate.ControlFlags & hardCap) != hardCap || rate.CpuRate == 0) return 0;
    DWORD_PTR process = 0, system = 0;
    GetProcessAffinityMask(GetCurrentProcess(), &process, &system);
    uint32_t processors = 0;
    for (DWORD_PTR m = system; m != 0; m &= m - 1) ++processors;
    return static_cast<uint32_t>(static_cast<uint64_t>(rate.CpuRate) * processors / 10);
}

void processRaisePriority() {
    SetPriorityClass(GetCurrentProcess(), REALTIME_PRIORITY_CLASS);
}

uint32_t tickCount() {
    return GetTickCount();
}

uint64_t clockNanos() {
    static LARGE_INTEGER frequency;
    if (frequency.QuadPart == 0) QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    if (frequency.QuadPart == 0) return 0;
    // Whole seconds and the rest apart, so that the product cannot overflow.
    const uint64_t ticks = static_cast<uint64_t>(now.QuadPart), perSecond = static_cast<uint64_t>(frequency.QuadPart);
    return ticks / perSecond * 1000000000u + ticks % perSecond * 1000000000u / perSecond;
}

bool scoreFromTicks() { return true; }

void processExit(int exitCode) {
    ExitProcess(static_cast<UINT>(exitCode));
}

const char* platformName() { return "32-bit Windows"; }

bool errorIsTerminal() { return false; }

bool outputClosedAtStart() { return false; }

void progressLine(const char*) {}

void interruptAsksStop() {}

bool stopAsked() { return false; }

const char* stopSignalName() { return nullptr; }

// The Windows program's report names no processor: its check stays by view.
int processorNumber(int) { return -1; }
