// The checks of what is found at a path the program writes.
#include "file_checks.h"

#include <pwd.h>
#include <sys/stat.h>

#include <cstdio>

namespace {

// "65534 (nobody)", or the number alone where no user has it.
void userText(uid_t user, char* text, size_t size) {
    // The entry may lie in static storage that the next getpwuid overwrites, so its name is copied
    // into `text` before returning.
    const passwd* entry = getpwuid(user);
    if (entry != nullptr) std::snprintf(text, size, "%u (%.20s)", static_cast<unsigned>(user), entry->pw_name);
    else std::snprintf(text, size, "%u", static_cast<unsigned>(user));
}

}  // namespace

const char* notRegularFile(mode_t mode) {
    // The mask drops the permission bits: 0100644 becomes 0100000, which is S_IFREG.
    switch (mode & S_IFMT) {
        case S_IFREG: return nullptr;
        case S_IFIFO: return "a FIFO, not a regular file";
        case S_IFCHR: return "a character device, not a regular file";
        case S_IFBLK: return "a block device, not a regular file";
        case S_IFDIR: return "a folder, not a regular file";
        // Reached only with a mode from lstat; fstat on an opened path describes the link's
        // target.
        case S_IFLNK: return "a symbolic link, not a regular file";
        case S_IFSOCK: return "a socket, not a regular file";
        default: return "not a regular file";
    }
}

bool logFileAllowed(mode_t mode, uid_t owner, nlink_t links, uid_t user, char error[128]) {
    error[0] = '\0';
    if (const char* kind = notRegularFile(mode)) {
        std::snprintf(error, 128, "%s", kind);
        return false;
    }
    // Root gets no exception: with `user` 0, a log owned by 1000 is refused too.
    if (owner != user) {
        char ownerText[32], userName[32];
        userText(owner, ownerText, sizeof ownerText);
        userText(user, userName, sizeof userName);
        // At most 34 fixed characters and two texts of 31, so 96 fit in the 128.
        std::snprintf(error, 128, "owned by user %s, not by this user, %s", ownerText, userName);
        return false;
    }
    // Zero is refused as well: a file unlinked after it was opened has no name left.
    if (links != 1) {
        std::snprintf(error, 128, "the file has %lu names (hard links), not one", static_cast<unsigned long>(links));
        return false;
    }
    return true;
}
