// Process services on Linux: the start (standard streams, the one run per
// machine, the signals), the real-time class, the clocks, the exit, and the
// progress line on standard error.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "run_end.h"
#include "services.h"
#include "platform.h"

bool stdoutClosedAtStart;

namespace {

// The name every run binds: an abstract socket, which the kernel releases
// however the process ends, needs no file and no permissions, and is seen by
// every process of the machine (of its network namespace).
constexpr char runSocketName[] = "zrtbench-run";

// Fds 0-2 that the caller closed are opened on /dev/null, so that no file or
// connection opened later (the X server's) takes one of them and gets the
// report written into it.
void openStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (fd == 1) stdoutClosedAtStart = true;
        const int opened = open("/dev/null", O_RDWR);
        if (opened != fd && opened >= 0) close(opened);  // a lower one was free after all
    }
}

// Two runs at once would measure each other: the second one says so and ends
// before it touches the display. The socket stays open (and bound) for the
// rest of the process.
void claimMachine() {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;  // nothing to claim with: the run goes on
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // sun_path[0] stays 0: the abstract namespace.
    for (unsigned i = 0; i + 1 < sizeof runSocketName; ++i) address.sun_path[1 + i] = runSocketName[i];
    const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + sizeof runSocketName);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) return;
    if (errno == EADDRINUSE) {
        std::fputs("zrtbench: another benchmark is running on this machine; run one at a time\n", stderr);
        std::exit(1);
    }
    close(fd);  // some other failure: the run goes on unclaimed
}

}  // namespace

void processStart() {
    openStandardStreams();
    claimMachine();
    signalsCatch();
}

bool realTimeLimited() {
    rlimit limit;
    if (getrlimit(RLIMIT_RTTIME, &limit) != 0) return false;
    return limit.rlim_cur != RLIM_INFINITY || limit.rlim_max != RLIM_INFINITY;
}

void processRaisePriority() {
    // A real-time CPU-time limit sends SIGXCPU, and at its hard value SIGKILL,
    // which nothing can catch: the display would stay in the run's mode.
    if (realTimeLimited()) {
        rlimit limit;
        getrlimit(RLIMIT_RTTIME, &limit);
        std::fprintf(stderr,
                     "zrtbench: a real-time CPU-time limit (RLIMIT_RTTIME %lld us) could end the run: "
                     "running without real-time priority\n",
                     limit.rlim_cur != RLIM_INFINITY ? static_cast<long long>(limit.rlim_cur)
                                                      : static_cast<long long>(limit.rlim_max));
        return;
    }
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

uint64_t clockNanos() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

bool scoreFromTicks() { return false; }

uint64_t processCpuNanos() {
    timespec used;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return static_cast<uint64_t>(used.tv_sec) * 1000000000u + static_cast<uint64_t>(used.tv_nsec);
}

void processExit(int exitCode) {
    endRunIfAsked();  // a signal after the last wait still ends us by that signal
    std::fflush(stdout);
    if (exitCode == 0) endIfStopSignalled();
    std::exit(exitCode);
}

const char* platformName() { return sizeof(void*) == 8 ? "64-bit Linux" : "32-bit Linux"; }

bool errorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

bool outputClosedAtStart() { return stdoutClosedAtStart; }

void progressLine(const char* line) {
    // Back to the start of the line, the new text, the rest of the old one
    // erased: the terminal shows one line that changes in place.
    std::fputc('\r', stderr);
    std::fputs(line, stderr);
    std::fputs("\033[K", stderr);
    std::fflush(stderr);
}
