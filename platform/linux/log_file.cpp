// The log of a long screen: one file, its lines read once when it is opened
// and then appended to, each line on the disk before the call returns, so
// that a reset or a panic of the machine loses at most the line being written.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform.h"

namespace {

int logFd = -1;

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t wrote = write(fd, data, size);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        data += wrote;
        size -= static_cast<size_t>(wrote);
    }
    return true;
}

}  // namespace

bool logOpen(const char* path, void (*eachLine)(const char* line), char error[128]) {
    error[0] = '\0';
    // Opened for writing before anything is read: a log that cannot be
    // written is refused before the screen starts.
    const int fd = open(path, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::snprintf(error, 128, "%s", std::strerror(errno));
        return false;
    }
    static char line[logLineSize];
    char chunk[65536];
    int length = 0;
    bool tooLong = false;
    ssize_t got;
    while ((got = read(fd, chunk, sizeof chunk)) > 0) {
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
        std::snprintf(error, 128, "%s", std::strerror(errno));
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
        std::snprintf(error, 128, "%s", std::strerror(errno));
        close(fd);
        return false;
    }
    if (logFd >= 0) close(logFd);
    logFd = fd;
    return true;
}

bool logAppend(const char* line) {
    if (logFd < 0) return false;
    // One write for the line and its break, so that a line is never split
    // between two of the disk's writes by the program itself.
    static char text[logLineSize + 1];
    const size_t length = std::strlen(line);
    if (length >= logLineSize) return false;
    std::memcpy(text, line, length);
    text[length] = '\n';
    return writeAll(logFd, text, length + 1) && fdatasync(logFd) == 0;
}
