// The clocks the Linux worker pool reads, in nanoseconds.
#pragma once

#include <time.h>

#include <cstdint>

inline uint64_t clockNs(clockid_t clock) {
    timespec t;
    clock_gettime(clock, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

inline uint64_t nowNs() { return clockNs(CLOCK_MONOTONIC); }
