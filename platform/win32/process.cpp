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

void processExit(int exitCode) {
    ExitProcess(static_cast<UINT>(exitCode));
}
