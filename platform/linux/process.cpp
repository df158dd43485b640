// Process services on Linux: the affinity masks, the real-time class, the
// millisecond tick, the exit, and the progress line on standard error.
#include <pthread.h>
#include <sched.h>
#include <sys/sysinfo.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "services.h"
#include "platform.h"

void processAffinity(uint32_t* processMask, uint32_t* systemMask) {
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof(set), &set);
    uint32_t mask = 0;
    for (int cpu = 0; cpu < 32; ++cpu)
        if (CPU_ISSET(cpu, &set)) mask |= 1u << cpu;
    *processMask = mask;

    const int configured = get_nprocs_conf();
    *systemMask = configured >= 32 ? 0xFFFFFFFFu : (1u << configured) - 1;
}

void processRaisePriority() {
    // The policy is per thread on Linux: this raises the main thread, and the
    // workers it creates inherit it. Refused without the privilege, and then
    // nothing changes.
    sched_param param = {};
    param.sched_priority = mainThreadPriority;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

uint32_t tickCount() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

void processExit(int exitCode) {
    std::fflush(stdout);
    std::exit(exitCode);
}

const char* platformName() { return sizeof(void*) == 8 ? "64-bit Linux" : "32-bit Linux"; }

bool errorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

void progressLine(const char* line) {
    // Back to the start of the line, the new text, the rest of the old one
    // erased: the terminal shows one line that changes in place.
    std::fputc('\r', stderr);
    std::fputs(line, stderr);
    std::fputs("\033[K", stderr);
    std::fflush(stderr);
}
