// A file replaced whole: a temporary file beside it, written, flushed and
// renamed over it, the folder flushed so that a reset keeps the new file;
// only a regular file replaced, never through a link; two paths of one file
// known as one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "screening_services.h"

namespace {

// The folder a path's file is in, and the file's name in it.
void splitPath(const char* path, std::string* folder, std::string* base) {
    const std::string target = path;
    const size_t slash = target.rfind('/');
    *folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    *base = slash == std::string::npos ? target : target.substr(slash + 1);
}

// What is at `path`, never followed: nothing, or a regular file, may be
// replaced; a link, a FIFO, a device or a folder is left where it is.
bool replaceable(const char* path, std::string* why) {
    struct stat found;
    if (lstat(path, &found) != 0) {
        if (errno == ENOENT) return true;
        *why = std::strerror(errno);
        return false;
    }
    if (S_ISREG(found.st_mode)) return true;
    *why = "not a regular file (a link, a FIFO, a device or a folder): left as it is, not replaced";
    return false;
}

}  // namespace

bool replaceFile(const char* path, const std::string& text, std::string* why) {
    std::string folder, base;
    splitPath(path, &folder, &base);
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
    if (!replaceable(path, why)) return false;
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
    // Checked again just before: what took the path meanwhile is kept too.
    if (!replaceable(path, why)) {
        unlink(temporary.c_str());
        return false;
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

bool replaceCheck(const char* path, std::string* why) {
    std::string folder, base;
    splitPath(path, &folder, &base);
    if (base.empty()) {
        *why = std::string("no file name: ") + std::strerror(EISDIR);
        return false;
    }
    if (!replaceable(path, why)) return false;
    // A file made in the folder and removed: the folder is there and takes one.
    std::string temporary = folder + "/." + base + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        *why = "cannot make a file in " + folder + ": " + std::strerror(errno);
        return false;
    }
    close(fd);
    unlink(temporary.c_str());
    return true;
}

bool sameFile(const char* a, const char* b) {
    struct stat first, second;
    const bool aFound = stat(a, &first) == 0, bFound = stat(b, &second) == 0;
    if (aFound && bFound) return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    if (aFound != bFound) return false;
    // Neither is there yet: the same name in the same folder.
    std::string aFolder, aBase, bFolder, bBase;
    splitPath(a, &aFolder, &aBase);
    splitPath(b, &bFolder, &bBase);
    return aBase == bBase && stat(aFolder.c_str(), &first) == 0 && stat(bFolder.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}
