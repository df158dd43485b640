// The CPU quota of the process's cgroups: the lowest limit on its group and
// each parent, cgroup v2 and v1, read with fixed buffers.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "services.h"
#include "platform.h"

namespace {

constexpr int pathSize = 512;
constexpr int fileSize = 4096;

// The whole of a small file, NUL-terminated; false where it cannot be read.
bool readFile(const char* path, char* text, int size) { return readSmallFile(path, text, size) > 0; }

// A decimal number without sign at *at, which moves past it; false for none
// or one too large for 2^62, which no quota or period comes near.
bool readNumber(const char** at, uint64_t* value) {
    const char* c = *at;
    uint64_t v = 0;
    if (*c < '0' || *c > '9') return false;
    for (; *c >= '0' && *c <= '9'; ++c) {
        if (v > (uint64_t{1} << 62) / 10) return false;
        v = v * 10 + static_cast<uint64_t>(*c - '0');
    }
    *at = c;
    *value = v;
    return true;
}

// The limit of one cgroup folder in thousandths of a processor, 0 for none:
// cgroup v2 writes "quota period" (or "max period") into cpu.max, v1 the two
// into cpu.cfs_quota_us (-1 for none) and cpu.cfs_period_us.
uint64_t folderQuota(const char* folder, bool v2) {
    char path[pathSize * 2 + 32];
    char text[128];
    uint64_t quota = 0, period = 0;
    if (v2) {
        std::snprintf(path, sizeof(path), "%s/cpu.max", folder);
        if (!readFile(path, text, sizeof(text))) return 0;
        const char* at = text;
        if (!readNumber(&at, &quota) || *at++ != ' ' || !readNumber(&at, &period)) return 0;
    } else {
        std::snprintf(path, sizeof(path), "%s/cpu.cfs_quota_us", folder);
        if (!readFile(path, text, sizeof(text))) return 0;
        const char* at = text;
        if (!readNumber(&at, &quota)) return 0;  // "-1": no limit
        std::snprintf(path, sizeof(path), "%s/cpu.cfs_period_us", folder);
        if (!readFile(path, text, sizeof(text))) return 0;
        at = text;
        if (!readNumber(&at, &period)) return 0;
    }
    if (period == 0) return 0;
    const uint64_t milli = quota * 1000 / period;
    return milli == 0 ? 1 : milli;  // a quota too small to show is still a limit
}

// Copies the text at `from` up to the first character in `stops` (or the end)
// into `out`; false where it does not fit.
bool copyField(const char* from, const char* stops, char* out, int size) {
    int length = 0;
    while (from[length] != '\0' && std::strchr(stops, from[length]) == nullptr) {
        if (length == size - 1) return false;
        out[length] = from[length];
        ++length;
    }
    out[length] = '\0';
    return true;
}

// Where the hierarchy is mounted, from /proc/self/mountinfo: cgroup2 for v2,
// else the v1 hierarchy whose options name the cpu controller. Also the
// mount's root within the hierarchy, which the process's path starts with.
bool findMount(const char* mountInfo, bool v2, char* mountPoint, char* mountRoot) {
    for (const char* line = mountInfo; *line != '\0';) {
        const char* end = std::strchr(line, '\n');
        if (end == nullptr) end = line + std::strlen(line);
        // Fields: id parent dev root mountpoint options ... - type source superoptions
        const char* fields[5] = {};
        const char* c = line;
        for (int f = 0; f < 5 && c < end; ++f) {
            fields[f] = c;
            while (c < end && *c != ' ') ++c;
            while (c < end && *c == ' ') ++c;
        }
        const char* dash = std::strstr(line, " - ");
        if (fields[4] != nullptr && dash != nullptr && dash < end) {
            const char* type = dash + 3;
            bool match = false;
            if (v2) {
                match = std::strncmp(type, "cgroup2 ", 8) == 0;
            } else if (std::strncmp(type, "cgroup ", 7) == 0) {
                // After the type, the source, then the super options, which must name "cpu" itself.
                const char* source = type + 7;
                const char* option = std::strchr(source, ' ');
                while (option != nullptr && option < end) {
                    ++option;
                    const char* next = option;
                    while (next < end && *next != ',') ++next;
                    if (next - option == 3 && std::strncmp(option, "cpu", 3) == 0) match = true;
                    option = next < end ? next : nullptr;
                }
            }
            if (match && copyField(fields[4], " \n", mountPoint, pathSize) &&
                copyField(fields[3], " \n", mountRoot, pathSize))
                return true;
        }
        line = *end == '\n' ? end + 1 : end;
    }
    return false;
}

// The process's path in the hierarchy, from /proc/self/cgroup: the "0::"
// line for v2, else the line whose controllers name "cpu".
bool findPath(const char* cgroups, bool v2, char* path) {
    for (const char* line = cgroups; *line != '\0';) {
        const char* end = std::strchr(line, '\n');
        if (end == nullptr) end = line + std::strlen(line);
        const char* controllers = std::strchr(line, ':');
        const char* pathStart = controllers != nullptr ? std::strchr(controllers + 1, ':') : nullptr;
        if (pathStart != nullptr && pathStart < end) {
            bool match = false;
            if (v2) {
                match = pathStart == controllers + 1 && std::strncmp(line, "0:", 2) == 0;
            } else {
                for (const char* n = controllers + 1; n < pathStart;) {
                    const char* comma = n;
                    while (comma < pathStart && *comma != ',') ++comma;
                    if (comma - n == 3 && std::strncmp(n, "cpu", 3) == 0) match = true;
                    n = comma + 1;
                }
            }
            if (match) return copyField(pathStart + 1, "\n", path, pathSize);
        }
        line = *end == '\n' ? end + 1 : end;
    }
    return false;
}

// The lowest limit on the process's cgroup and each of its parents up to the
// mount's root, in one hierarchy; 0 for none.
uint64_t hierarchyQuota(const char* mountInfo, const char* cgroups, bool v2) {
    char mountPoint[pathSize], mountRoot[pathSize], path[pathSize];
    if (!findMount(mountInfo, v2, mountPoint, mountRoot) || !findPath(cgroups, v2, path)) return 0;
    // Within a mount of a sub-tree, the process's path goes on below its root.
    const char* below = path;
    const size_t rootLength = std::strlen(mountRoot);
    if (std::strcmp(mountRoot, "/") != 0 && std::strncmp(path, mountRoot, rootLength) == 0) below += rootLength;
    char folder[pathSize * 2];
    const int base = std::snprintf(folder, sizeof(folder), "%s", mountPoint);
    std::snprintf(folder + base, sizeof(folder) - static_cast<size_t>(base), "%s", below);
    uint64_t lowest = 0;
    for (;;) {
        const uint64_t quota = folderQuota(folder, v2);
        if (quota != 0 && (lowest == 0 || quota < lowest)) lowest = quota;
        char* slash = std::strrchr(folder + base, '/');
        if (slash == nullptr) break;
        *slash = '\0';
    }
    return lowest;
}

}  // namespace

uint32_t cgroupCpuQuota(const char* mountInfo, const char* cgroups) {
    uint64_t quota = hierarchyQuota(mountInfo, cgroups, true);
    const uint64_t v1 = hierarchyQuota(mountInfo, cgroups, false);
    if (v1 != 0 && (quota == 0 || v1 < quota)) quota = v1;
    return quota > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(quota);
}

uint32_t processCpuQuota() {
    static char mountInfo[fileSize * 4];
    static char cgroups[fileSize];
    if (!readFile("/proc/self/mountinfo", mountInfo, sizeof(mountInfo)) ||
        !readFile("/proc/self/cgroup", cgroups, sizeof(cgroups)))
        return 0;
    return cgroupCpuQuota(mountInfo, cgroups);
}

