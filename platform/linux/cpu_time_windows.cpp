// CPU-time windows of the Linux pool's worker threads.
#include "cpu_time_windows.h"

#include "pool_clock.h"

namespace {

// From `mark` to `now` in microseconds; 0 should a clock read lie before its mark.
uint32_t micros(uint64_t now, uint64_t mark) { return now > mark ? static_cast<uint32_t>((now - mark) / 1000) : 0; }

}  // namespace

void windowOpen(CpuWindow& window, bool held) {
    if (held && window.marked && pthread_equal(window.markThread, pthread_self())) return;
    // Each CPU clock read lies between real-time reads, so that no window's
    // real time falls short of its CPU time.
    window.wallMark = clockNs(CLOCK_MONOTONIC);
    window.cpuMark = clockNs(CLOCK_THREAD_CPUTIME_ID);
    window.markThread = pthread_self();
    window.marked = true;
}

// The CPU clock is a system call that the view's last worker would add to
// the time between views: hence windows left open over short views.
void windowClose(CpuWindow& window, uint64_t runEndNs, bool keepsProcessor) {
    window.leftOpen = keepsProcessor;
    uint32_t cpu = window.parkedCpuMicros, wall = window.parkedWindowMicros;
    window.parkedCpuMicros = window.parkedWindowMicros = 0;
    if (!keepsProcessor || runEndNs - window.wallMark >= windowSpanNs) {
        const uint64_t wallBefore = clockNs(CLOCK_MONOTONIC);
        const uint64_t cpuNow = clockNs(CLOCK_THREAD_CPUTIME_ID);
        const uint64_t wallAfter = clockNs(CLOCK_MONOTONIC);
        cpu += micros(cpuNow, window.cpuMark);
        wall += micros(wallAfter, window.wallMark);
        window.cpuMark = cpuNow;
        window.wallMark = wallBefore;
    }
    window.cpuMicros = cpu;
    window.windowMicros = wall;
}

void windowPark(CpuWindow& window) {
    if (!window.leftOpen || !window.marked || !pthread_equal(window.markThread, pthread_self())) return;
    window.leftOpen = false;
    const uint64_t wallBefore = clockNs(CLOCK_MONOTONIC);
    const uint64_t cpuNow = clockNs(CLOCK_THREAD_CPUTIME_ID);
    const uint64_t wallAfter = clockNs(CLOCK_MONOTONIC);
    window.parkedCpuMicros += micros(cpuNow, window.cpuMark);
    window.parkedWindowMicros += micros(wallAfter, window.wallMark);
    window.cpuMark = cpuNow;
    window.wallMark = wallBefore;
}
