// The log of a screen: one file, its lines read once when it is opened and
// then appended to, each line on the disk before the call returns, so that a
// reset or a panic of the machine loses at most the line being written.
// Only a regular file of this user is opened, never through a link; each
// line is written by a thread of its own, so that a write that never returns
// (a hung file system) cannot keep a stop from ending the screen.
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "file_checks.h"
#include "platform.h"
#include "screening_services.h"
#include "run_end.h"

namespace {

// After a stop is asked, how long a write already under way may still take.
constexpr uint64_t stopGraceNanos = 3000000000ull;
// How often the main thread, waiting for a write, looks for a signal.
constexpr long waitSliceNanos = 50000000;

int logFd = -1;

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t wrote = write(fd, data, size);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0) return false;
        if (wrote == 0) {
            errno = EIO;
            return false;
        }
        data += wrote;
        size -= static_cast<size_t>(wrote);
    }
    return true;
}

// The writer thread and the one line it is handed at a time.
pthread_mutex_t lineLock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t lineChanged;
bool writerStarted;
char pending[logLineSize + 1];
size_t pendingSize;
bool lineWaiting;   // handed to the writer, not yet written
int lineError;      // the errno of the last write; 0 where it was on the disk
bool writerStuck;   // a write given up on: the log takes no more lines

void* writerMain(void*) {
    pthread_mutex_lock(&lineLock);
    for (;;) {
        while (!lineWaiting) pthread_cond_wait(&lineChanged, &lineLock);
        const int fd = logFd;
        const size_t size = pendingSize;
        pthread_mutex_unlock(&lineLock);
        // One write for the line and its break, so that a line is never split
        // between two of the disk's writes by the program itself.
        const bool written = writeAll(fd, pending, size) && fdatasync(fd) == 0;
        const int error = written ? 0 : errno;
        pthread_mutex_lock(&lineLock);
        lineError = error;
        lineWaiting = false;
        pthread_cond_broadcast(&lineChanged);
    }
    return nullptr;
}

bool startWriter() {
    if (writerStarted) return true;
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&lineChanged, &attributes);
    pthread_condattr_destroy(&attributes);
    // The ending signals stay the main thread's.
    const sigset_t mask = signalsBlock();
    pthread_t writer;
    writerStarted = pthread_create(&writer, nullptr, writerMain, nullptr) == 0;
    signalsRestore(mask);
    if (writerStarted) pthread_detach(writer);
    return writerStarted;
}

uint64_t monotonicNanos() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

void reason(char error[128], const char* what) { std::snprintf(error, 128, "%s", what); }

// The path opened for reading and appending without following a link in its
// last part and without waiting on a FIFO or device, created where nothing
// is there; -1 with the reason in `error`.
int openLogPath(const char* path, char error[128]) {
    const int flags = O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = open(path, flags);
        if (fd < 0 && errno == ENOENT) fd = open(path, flags | O_CREAT | O_EXCL, 0644);
        if (fd >= 0) return fd;
        if (errno == EEXIST) continue;  // made by someone else meanwhile: opened as found
        if (errno == ELOOP) reason(error, "a symbolic link: give the path of the log itself");
        else reason(error, std::strerror(errno));
        return -1;
    }
    reason(error, std::strerror(EEXIST));
    return -1;
}

}  // namespace

bool logOpen(const char* path, void (*eachLine)(const char* line), char error[128]) {
    error[0] = '\0';
    // Opened for writing before anything is read: a log that cannot be
    // written is refused before the screen starts.
    const int fd = openLogPath(path, error);
    if (fd < 0) return false;
    struct stat found;
    if (fstat(fd, &found) != 0) {
        reason(error, std::strerror(errno));
        close(fd);
        return false;
    }
    if (!logFileAllowed(found.st_mode, found.st_uid, found.st_nlink, geteuid(), error)) {
        close(fd);
        return false;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    static char line[logLineSize];
    char chunk[65536];
    int length = 0;
    bool tooLong = false;
    ssize_t got;
    while ((got = read(fd, chunk, sizeof chunk)) > 0 || (got < 0 && errno == EINTR)) {
        endRunIfAsked();  // a long log read before the runs ends at Ctrl+C too
        for (ssize_t i = 0; i < got; ++i) {
            if (chunk[i] == '\n') {
                line[length] = '\0';
                if (!tooLong && length > 0) eachLine(line);
                length = 0;
                tooLong = false;
            } else if (length + 1 < logLineSize) {
                line[length++] = chunk[i];
            } else {
                tooLong = true;
            }
        }
    }
    if (got < 0) {
        reason(error, std::strerror(errno));
        close(fd);
        return false;
    }
    // A last line without its break was cut by the end of the process that
    // wrote it: it is handed on (it may parse), and the next line starts on
    // a line of its own.
    if (length > 0 && !tooLong) {
        line[length] = '\0';
        eachLine(line);
    }
    if (length > 0 && !writeAll(fd, "\n", 1)) {
        reason(error, std::strerror(errno));
        close(fd);
        return false;
    }
    if (!startWriter()) {
        reason(error, "no thread to write it");
        close(fd);
        return false;
    }
    pthread_mutex_lock(&lineLock);
    if (logFd >= 0) close(logFd);
    logFd = fd;
    writerStuck = lineWaiting;  // a write given up on still holds the writer
    pthread_mutex_unlock(&lineLock);
    return true;
}

bool logAppend(const char* line, char error[128]) {
    error[0] = '\0';
    const size_t length = std::strlen(line);
    pthread_mutex_lock(&lineLock);
    if (logFd < 0 || writerStuck || length >= logLineSize) {
        pthread_mutex_unlock(&lineLock);
        reason(error, writerStuck ? "an earlier write has not returned" : logFd < 0 ? "not open" : "line too long");
        return false;
    }
    std::memcpy(pending, line, length);
    pending[length] = '\n';
    pendingSize = length + 1;
    lineWaiting = true;
    pthread_cond_broadcast(&lineChanged);
    uint64_t stopSeen = 0;
    while (lineWaiting) {
        timespec until;
        clock_gettime(CLOCK_MONOTONIC, &until);
        until.tv_nsec += waitSliceNanos;
        if (until.tv_nsec >= 1000000000) {
            until.tv_nsec -= 1000000000;
            ++until.tv_sec;
        }
        pthread_cond_timedwait(&lineChanged, &lineLock, &until);
        if (!lineWaiting) break;
        if (runEndAsked()) {
            // A signal that ends the run at once (a second Ctrl+C, or one
            // outside a mode that stops with its summary).
            pthread_mutex_unlock(&lineLock);
            endRunIfAsked();
            pthread_mutex_lock(&lineLock);
        }
        if (!stopAsked()) continue;
        const uint64_t now = monotonicNanos();
        if (stopSeen == 0) stopSeen = now;
        if (now - stopSeen >= stopGraceNanos) {
            writerStuck = true;
            pthread_mutex_unlock(&lineLock);
            reason(error, "its write has not returned 3 s after the stop was asked");
            return false;
        }
    }
    const int written = lineError;
    pthread_mutex_unlock(&lineLock);
    if (written != 0) {
        reason(error, std::strerror(written));
        return false;
    }
    return true;
}
