// Where each processor sits, from the topology and cache folders sysfs shows
// any user: the siblings of its core, the processors of its L3, its package
// and die. Cores and complexes are numbered over the machine's online
// processors, so that a process held to a few of them names them as the
// whole machine does.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "machine_reports.h"

namespace {

constexpr int pathSize = 512;
constexpr int wordBits = 8 * sizeof(unsigned long);
constexpr int setWords = maxProcessors / wordBits;
// A processor list of every processor one at a time ("0,2,4,...") is at most
// some 40 kB for 8192 of them; the kernel writes ranges, far shorter.
constexpr int listSize = 48 * 1024;

// The whole of a small file, NUL-terminated; false where it cannot be read
// or does not fit.
bool readText(const char* path, char* text, int size) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    int length = 0;
    for (;;) {
        const ssize_t got = read(fd, text + length, static_cast<size_t>(size - 1 - length));
        if (got <= 0) break;
        length += static_cast<int>(got);
        if (length == size - 1) break;
    }
    close(fd);
    text[length] = '\0';
    return length > 0 && length < size - 1;
}

// A file holding one decimal number without sign (a line break after); -1
// where it holds none, or one beyond what any id reaches.
int32_t readId(const char* path) {
    char text[32];
    if (!readText(path, text, sizeof text)) return -1;
    int32_t value = 0;
    const char* c = text;
    if (*c < '0' || *c > '9') return -1;
    for (; *c >= '0' && *c <= '9'; ++c) {
        if (value > 100000000) return -1;
        value = value * 10 + (*c - '0');
    }
    return *c == '\0' || *c == '\n' ? value : -1;
}

int lowestIn(const ProcessorSet& set) {
    for (int w = 0; w < setWords; ++w)
        if (set.words[w] != 0) return w * wordBits + __builtin_ctzl(set.words[w]);
    return -1;
}

// The place of `processor` within the set of processors marked in `leads`
// counted from 0: the rank of a lead among all of them.
int32_t rankIn(const ProcessorSet& leads, int processor) {
    int32_t rank = 0;
    for (int w = 0; w < processor / wordBits; ++w) rank += __builtin_popcountl(leads.words[w]);
    const int bit = processor % wordBits;
    const unsigned long below = bit == 0 ? 0 : leads.words[processor / wordBits] & ((1ul << bit) - 1);
    return rank + __builtin_popcountl(below);
}

// The processor list in `file` of processor `processor`'s folder (below
// /devices/system/cpu/cpuN/), into `set`; false where it shows none.
bool readList(const char* sys, int processor, const char* file, ProcessorSet* set) {
    static char text[listSize];
    char path[pathSize];
    std::snprintf(path, sizeof path, "%s/devices/system/cpu/cpu%d/%s", sys, processor, file);
    return readText(path, text, sizeof text) && parseProcessorList(text, set) && setCount(*set) > 0;
}

// The cache folder of `processor`'s L3, "cache/indexN", found by its level
// (index3 on every x86 kernel, but its number is the driver's choice).
bool l3Folder(const char* sys, int processor, char* folder, int size) {
    for (int index = 0; index < 16; ++index) {
        char path[pathSize];
        std::snprintf(path, sizeof path, "%s/devices/system/cpu/cpu%d/cache/index%d/level", sys, processor, index);
        if (readId(path) == 3) {
            std::snprintf(folder, static_cast<size_t>(size), "cache/index%d/shared_cpu_list", index);
            return true;
        }
    }
    return false;
}

// Which package and die of the machine: dies numbered over the machine in
// the order of their lowest processor, at most this many of them.
constexpr int maxDies = 1024;
struct Die {
    int32_t package, die;
};

}  // namespace

bool parseProcessorList(const char* text, ProcessorSet* set) {
    std::memset(set, 0, sizeof *set);
    const char* c = text;
    const auto number = [&c](int* value) {
        if (*c < '0' || *c > '9') return false;
        int v = 0;
        for (; *c >= '0' && *c <= '9'; ++c) {
            v = v * 10 + (*c - '0');
            if (v >= maxProcessors) return false;
        }
        *value = v;
        return true;
    };
    if (*c == '\n' && c[1] == '\0') return true;  // an empty list
    for (;;) {
        int first = 0, last = 0;
        if (!number(&first)) return false;
        last = first;
        if (*c == '-') {
            ++c;
            if (!number(&last) || last < first) return false;
        }
        for (int p = first; p <= last; ++p) addToSet(*set, p);
        if (*c == ',') {
            ++c;
            continue;
        }
        return *c == '\0' || (*c == '\n' && c[1] == '\0');
    }
}

TopologyShown readTopology(const char* sys, const int* processors, int count, ProcessorPlace* places) {
    for (int k = 0; k < count; ++k) places[k] = {-1, -1, -1, -1};
    // The machine: its online processors, and those asked for wherever that
    // list is not shown.
    static ProcessorSet machine;
    static char text[listSize];
    char path[pathSize];
    std::snprintf(path, sizeof path, "%s/devices/system/cpu/online", sys);
    if (!readText(path, text, sizeof text) || !parseProcessorList(text, &machine)) std::memset(&machine, 0, sizeof machine);
    for (int k = 0; k < count; ++k) addToSet(machine, processors[k]);

    // Each core's and each L3's lowest processor over the machine, reading
    // the lists of one processor of each only.
    static ProcessorSet cores, caches, seenCore, seenCache, list;
    std::memset(&cores, 0, sizeof cores);
    std::memset(&caches, 0, sizeof caches);
    std::memset(&seenCore, 0, sizeof seenCore);
    std::memset(&seenCache, 0, sizeof seenCache);
    bool l3 = true;
    char cacheFile[64];
    for (int p = 0; p < maxProcessors; ++p) {
        if (!inSet(machine, p)) continue;
        if (!inSet(seenCore, p)) {
            if (!readList(sys, p, "topology/thread_siblings_list", &list) || !inSet(list, p)) return TopologyShown::none;
            addToSet(cores, lowestIn(list));
            for (int w = 0; w < setWords; ++w) seenCore.words[w] |= list.words[w];
        }
        if (l3 && !inSet(seenCache, p)) {
            if (!l3Folder(sys, p, cacheFile, sizeof cacheFile) || !readList(sys, p, cacheFile, &list) || !inSet(list, p)) {
                l3 = false;
                continue;
            }
            addToSet(caches, lowestIn(list));
            for (int w = 0; w < setWords; ++w) seenCache.words[w] |= list.words[w];
        }
    }

    static Die dies[maxDies];
    int dieCount = 0;
    if (!l3) {
        // Complexes by die: numbered in the order of each die's lowest processor.
        for (int p = 0; p < maxProcessors; ++p) {
            if (!inSet(machine, p)) continue;
            char file[pathSize];
            std::snprintf(file, sizeof file, "%s/devices/system/cpu/cpu%d/topology/physical_package_id", sys, p);
            const int32_t package = readId(file);
            std::snprintf(file, sizeof file, "%s/devices/system/cpu/cpu%d/topology/die_id", sys, p);
            const int32_t die = readId(file);
            if (package < 0) return TopologyShown::none;
            int d = 0;
            while (d < dieCount && !(dies[d].package == package && dies[d].die == die)) ++d;
            if (d == dieCount && dieCount < maxDies) dies[dieCount++] = {package, die};
        }
    }

    for (int k = 0; k < count; ++k) {
        const int p = processors[k];
        ProcessorPlace place = {-1, -1, -1, -1};
        std::snprintf(path, sizeof path, "%s/devices/system/cpu/cpu%d/topology/physical_package_id", sys, p);
        place.package = readId(path);
        if (place.package < 0 || !readList(sys, p, "topology/thread_siblings_list", &list) || !inSet(list, p)) {
            for (int j = 0; j < count; ++j) places[j] = {-1, -1, -1, -1};
            return TopologyShown::none;
        }
        place.core = rankIn(cores, lowestIn(list));
        place.thread = rankIn(list, p);
        if (l3) {
            if (!l3Folder(sys, p, cacheFile, sizeof cacheFile) || !readList(sys, p, cacheFile, &list)) {
                for (int j = 0; j < count; ++j) places[j] = {-1, -1, -1, -1};
                return TopologyShown::none;
            }
            place.complex = rankIn(caches, lowestIn(list));
        } else {
            std::snprintf(path, sizeof path, "%s/devices/system/cpu/cpu%d/topology/die_id", sys, p);
            const int32_t die = readId(path);
            int d = 0;
            while (d < dieCount && !(dies[d].package == place.package && dies[d].die == die)) ++d;
            place.complex = d < dieCount ? d : -1;
        }
        places[k] = place;
    }
    return l3 ? TopologyShown::caches : TopologyShown::dies;
}

TopologyShown processorPlaces(int count, ProcessorPlace* byOrdinal) {
    static int numbers[maxProcessors];
    if (count > maxProcessors) count = maxProcessors;
    for (int k = 0; k < count; ++k) numbers[k] = processorNumber(k);
    return readTopology("/sys", numbers, count, byOrdinal);
}
