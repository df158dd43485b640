// What the Linux service files share with each other and with the display.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>

// Real-time levels standing in for the Windows real-time class and
// time-critical workers, the lowest three SCHED_FIFO priorities: the main
// thread above the workers, so that it takes a processor as soon as it wakes
// (it only sleeps while they run); the display's presenter below them; every
// system real-time thread above all three.
constexpr int presenterPriority = 1;
// Off-screen the main thread waits for a view's end below the workers, on the
// processor of worker 0, which leaves it only as it ends.
constexpr int mainSpinPriority = 1;
constexpr int workerPriority = 2;
constexpr int mainThreadPriority = 3;

// Prints a message box to standard output: the caption on the first line,
// then the text, each carriage return a line break. False where it could not
// be written all (errno says why).
bool printMessage(const char* text, const char* caption);

// True where fd 1 was closed when the program started (now on /dev/null):
// the report then has nowhere to go.
extern bool stdoutClosedAtStart;
// True where RLIMIT_RTTIME is set: real time could end the run, so the
// process and its workers keep their normal scheduling.
bool realTimeLimited();

// The lowest CPU limit, in thousandths of a processor (0 for none), on the
// cgroups that /proc/self/cgroup's text `cgroups` names and their parents,
// read below the mounts that /proc/self/mountinfo's text `mountInfo` lists:
// cgroup v2's cpu.max and v1's cpu.cfs_quota_us / cpu.cfs_period_us.
uint32_t cgroupCpuQuota(const char* mountInfo, const char* cgroups);

// The whole of a small file (sysfs, procfs, cgroup files), at most size - 1
// bytes, NUL-terminated: its length, one that fills the buffer cut there; -1
// where it cannot be opened. Never follows a link in its last component.
inline int readSmallFile(const char* path, char* text, int size) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return -1;
    int length = 0;
    while (length < size - 1) {
        const ssize_t got = read(fd, text + length, static_cast<size_t>(size - 1 - length));
        if (got <= 0) break;
        length += static_cast<int>(got);
    }
    close(fd);
    text[length] = '\0';
    return length;
}
