// --metrics FILE: the file replaced whole by a rename, so that a scrape
// never reads half of one.
#include "metrics_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform.h"

bool replaceFile(const char* path, const std::string& text, std::string* why) {
    const std::string target = path;
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temporary = folder + "/." + base + ".XXXXXX";
    const auto fail = [&](const char* what, int fd) {
        *why = std::string(what) + ": " + std::strerror(errno);
        if (fd >= 0) {
            close(fd);
            unlink(temporary.c_str());
        }
        return false;
    };
    if (base.empty()) {
        errno = EISDIR;
        return fail("no file name", -1);
    }
    const int fd = mkstemp(temporary.data());
    if (fd < 0) return fail(("cannot make a file in " + folder).c_str(), -1);
    // Readable by the collector, which runs as a user of its own.
    if (fchmod(fd, 0644) != 0) return fail("fchmod", fd);
    for (size_t done = 0; done < text.size();) {
        const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return fail("write", fd);
        done += static_cast<size_t>(wrote);
    }
    if (fsync(fd) != 0) return fail("fsync", fd);
    if (close(fd) != 0) {
        const int error = errno;
        unlink(temporary.c_str());
        errno = error;
        return fail("close", -1);
    }
    if (rename(temporary.c_str(), path) != 0) {
        const int error = errno;
        unlink(temporary.c_str());
        errno = error;
        return fail("rename", -1);
    }
    // The rename itself to disk, so that a reset keeps the new file.
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

void writeMetrics(const char* path, MetricsResult result) {
    result.resultTime = static_cast<int64_t>(std::time(nullptr));
    std::string why;
    if (replaceFile(path, metricsText(result), &why)) return;
    std::fprintf(stderr, "zrtbench: cannot write the metrics to '%s': %s\n", path, why.c_str());
    processExit(1);
}
