// Processor sets of the kernel's own size, and pinning by them. A cpu_set_t
// holds 1024 processors; these hold as many as the kernel can have.
#include "processors.h"

#include "platform.h"

#include <sched.h>

#include <cstring>

namespace {

constexpr int wordBits = 8 * sizeof(unsigned long);

ProcessorSet mainOwnSet;    // the main thread's processors before it was pinned
ProcessorSet mainPinnedTo;  // what it was pinned to
bool mainPinned;
pthread_t mainPinnedThread;

bool pinnedHere() { return mainPinned && pthread_equal(mainPinnedThread, pthread_self()); }

cpu_set_t* asCpuSet(ProcessorSet& set) { return reinterpret_cast<cpu_set_t*>(set.words); }

}  // namespace

bool inSet(const ProcessorSet& set, int cpu) {
    return cpu >= 0 && cpu < maxProcessors && (set.words[cpu / wordBits] >> (cpu % wordBits) & 1) != 0;
}

void addToSet(ProcessorSet& set, int cpu) {
    if (cpu >= 0 && cpu < maxProcessors) set.words[cpu / wordBits] |= 1ul << (cpu % wordBits);
}

bool sameSet(const ProcessorSet& a, const ProcessorSet& b) { return std::memcmp(a.words, b.words, sizeof a.words) == 0; }

int setCount(const ProcessorSet& set) {
    int count = 0;
    for (unsigned long word : set.words) count += __builtin_popcountl(word);
    return count;
}

void mapProcessors(const ProcessorSet& set, ProcessorMap& map) {
    map.set = set;
    map.count = 0;
    for (int w = 0; w < maxProcessors / wordBits; ++w)
        for (unsigned long word = set.words[w]; word != 0; word &= word - 1)
            map.cpuOf[map.count++] = static_cast<int16_t>(w * wordBits + __builtin_ctzl(word));
}

int processorOfOrdinal(const ProcessorMap& map, int ordinal) {
    return ordinal >= 0 && ordinal < map.count ? map.cpuOf[ordinal] : -1;
}

void threadProcessors(ProcessorSet& set) {
    std::memset(&set, 0, sizeof set);
    if (sched_getaffinity(0, sizeof set, asCpuSet(set)) != 0) std::memset(&set, 0, sizeof set);
}

void processProcessors(ProcessorSet& set) {
    threadProcessors(set);
    if (!pinnedHere()) return;
    // Other than what it was pinned to: someone (taskset) has set the
    // process's processors since, and the pin is gone.
    if (sameSet(set, mainPinnedTo)) set = mainOwnSet;
    else mainPinned = false;
}

bool pinMainThread(const ProcessorSet& set) {
    // Asked before every view: already so, it costs no call.
    if (pinnedHere() && sameSet(set, mainPinnedTo)) return true;
    ProcessorSet own;
    processProcessors(own);
    ProcessorSet wanted = set;
    if (sched_setaffinity(0, sizeof wanted, asCpuSet(wanted)) != 0) return false;
    mainOwnSet = own;
    mainPinnedTo = set;
    mainPinnedThread = pthread_self();
    mainPinned = true;
    return true;
}

void unpinMainThread() {
    if (!pinnedHere()) return;
    ProcessorSet own;
    processProcessors(own);
    if (pinnedHere()) sched_setaffinity(0, sizeof own, asCpuSet(own));
    mainPinned = false;
}

void forgetMainPin() { mainPinned = false; }

int processorNumber(int ordinal) {
    // Asked for reports only, after the runs: a walk of the set is cheap enough.
    static ProcessorMap map;
    ProcessorSet set;
    processProcessors(set);
    mapProcessors(set, map);
    return processorOfOrdinal(map, ordinal);
}

int processorCount() {
    ProcessorSet set;
    processProcessors(set);
    const int count = setCount(set);
    // A set the kernel would not give (more processors than a set holds):
    // the one we run on is certain.
    return count > 0 ? count : 1;
}

bool pinThread(pthread_t thread, int cpu, const ProcessorSet& set) {
    // The kernel takes a set shorter than its own and counts the rest as
    // empty: one processor costs only the words up to it.
    static ProcessorSet one;
    if (cpu < 0) return pthread_setaffinity_np(thread, sizeof set, reinterpret_cast<const cpu_set_t*>(set.words)) == 0;
    addToSet(one, cpu);
    const size_t bytes = (static_cast<size_t>(cpu / wordBits) + 1) * sizeof(unsigned long);
    const bool pinned = pthread_setaffinity_np(thread, bytes, asCpuSet(one)) == 0;
    one.words[cpu / wordBits] = 0;
    return pinned;
}
