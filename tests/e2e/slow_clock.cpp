// Preloaded into the program: its monotonic clock runs ZRT_CLOCK_SLOWER times
// slower (10000 unless set) from its first reading, so that a run on a few
// processors is timed as one on thousands of them would be.
#include <dlfcn.h>
#include <time.h>

#include <cstdlib>

extern "C" int clock_gettime(clockid_t id, struct timespec* ts) {
    using Real = int (*)(clockid_t, struct timespec*);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "clock_gettime"));
    static const long long slower = std::getenv("ZRT_CLOCK_SLOWER") ? std::atoll(std::getenv("ZRT_CLOCK_SLOWER")) : 10000;
    const int rc = real(id, ts);
    if (rc != 0 || id != CLOCK_MONOTONIC || slower <= 1) return rc;
    static long long base = -1;
    const long long now = ts->tv_sec * 1000000000LL + ts->tv_nsec;
    if (base < 0) base = now;
    const long long slowed = base + (now - base) / slower;
    ts->tv_sec = slowed / 1000000000LL;
    ts->tv_nsec = slowed % 1000000000LL;
    return 0;
}
