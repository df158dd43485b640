// CPU-time windows of the Linux pool's worker threads.
#include "cpu_windows.h"

#include "pool_clock.h"

void windowOpen(CpuWindow& window, bool held) {
    if (held && window.marked && pthread_equal(window.markThread, pthread_self())) return;
    // Each CPU clock read lies between real-time reads, so that no window's
    // real time falls short of its CPU time.
    window.wallMark = clockNs(CLOCK_MONOTONIC);
    window.cpuMark = clockNs(CLOCK_THREAD_CPUTIME_ID);
    window.markThread = pthread_self();
    window.marked = true;
}

// The CPU clock is a system call (some microseconds after a run) that the
// view's last worker would add to the time between views: hence windows
// left open over short views.
void windowClose(CpuWindow& window, uint64_t runEndNs, bool keepsProcessor) {
    if (keepsProcessor && runEndNs - window.wallMark < windowSpanNs) {
        window.cpuMicros = window.windowMicros = 0;
        return;
    }
    const uint64_t wallBefore = clockNs(CLOCK_MONOTONIC);
    const uint64_t cpu = clockNs(CLOCK_THREAD_CPUTIME_ID);
    const uint64_t wallAfter = clockNs(CLOCK_MONOTONIC);
    window.cpuMicros = (cpu - window.cpuMark) / 1000;
    window.windowMicros = (wallAfter - window.wallMark) / 1000;
    window.cpuMark = cpu;
    window.wallMark = wallBefore;
}
