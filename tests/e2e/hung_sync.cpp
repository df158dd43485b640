// Preloaded into the program: a file system that stops answering. From the
// ZRT_HUNG_SYNC_FROM-th call on (counted from 1), fdatasync never returns,
// whatever signal arrives, as a write to a hung network mount does not.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

extern "C" int fdatasync(int fd) {
    using Real = int (*)(int);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "fdatasync"));
    static const char* from = std::getenv("ZRT_HUNG_SYNC_FROM");
    static std::atomic<int> calls;
    if (from != nullptr && ++calls >= std::atoi(from))
        for (;;) sleep(1000);  // a signal's handler runs, and the wait goes on
    return real(fd);
}
