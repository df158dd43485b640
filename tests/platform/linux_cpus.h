// What the Linux platform tests ask of the machine: the calling thread's
// processors as numbers, setting them, and whether real time is allowed.
#pragma once

#include <pthread.h>
#include <sched.h>

#include <thread>
#include <vector>

#include "services.h"

// The calling thread's processors, in increasing order.
inline std::vector<int> ownCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof(set), &set);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    return cpus;
}

inline void setOwnCpus(const std::vector<int>& cpus) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : cpus) CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof(set), &set);
}

// Whether this process may use SCHED_FIFO at all, tried on a thread of its own.
inline bool fifoAllowed() {
    bool allowed = false;
    std::thread([&] {
        sched_param param = {};
        param.sched_priority = workerPriority;
        allowed = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
    }).join();
    return allowed;
}
