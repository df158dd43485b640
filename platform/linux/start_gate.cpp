// The start gate of the Linux pool: one 64-bit word, a futex in its high half.
#include "start_gate.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

#include "pool_clock.h"

namespace {

// Its high half counts the openings: workers wait on it and the main thread
// wakes them all with one call. Its low half names the workers the opening
// calls, 0 to n - 1, so that resuming them writes no line of theirs (a worker
// resumed out of that order is started aside); mainRunsFirst: worker 0's run
// is the main thread's own.
std::atomic<uint64_t> gate;
constexpr uint64_t mainRunsFirst = 1u << 31;
static_assert(sizeof gate == sizeof(uint64_t) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
// The futex word: the high half of the gate.
uint32_t* gateFutex() { return reinterpret_cast<uint32_t*>(&gate) + 1; }
uint32_t openingsOf(uint64_t word) { return static_cast<uint32_t>(word >> 32); }
bool calledBy(uint64_t word, int worker) {
    return static_cast<uint32_t>(worker) < (word & (mainRunsFirst - 1)) && !(worker == 0 && (word & mainRunsFirst));
}
bool toOpen;
int calledCount;  // workers 0 to calledCount - 1 resumed in that order for the next opening; 0 after each
std::atomic<int> parkedWorkers;  // inside the futex wait: the gate's opening must wake them

}  // namespace

uint32_t gateOpenings() { return openingsOf(gate.load(std::memory_order_acquire)); }

bool gateCalled(uint32_t& openings, int worker) {
    const uint64_t word = gate.load(std::memory_order_acquire);
    const bool called = openingsOf(word) != openings && calledBy(word, worker);
    openings = openingsOf(word);
    return called;
}

bool gateOpenedBy(uint32_t seen, uint64_t untilNs) {
    for (;;) {
        // The clock is read every 64 looks, a few hundred nanoseconds apart.
        for (int look = 0; look < 64; ++look) {
            if (openingsOf(gate.load(std::memory_order_acquire)) != seen) return true;
            __builtin_ia32_pause();
        }
        if (nowNs() >= untilNs) return false;
    }
}

void gateSleep(uint32_t openings) {
    parkedWorkers.fetch_add(1);
    // Returns at once if the gate opened since `openings` was read.
    syscall(SYS_futex, gateFutex(), FUTEX_WAIT_PRIVATE, openings, nullptr, nullptr, 0);
    parkedWorkers.fetch_sub(1);
}

bool gateToOpen() { return toOpen; }

bool gateCall(int worker) {
    toOpen = true;
    if (worker != calledCount) return false;
    ++calledCount;
    return true;
}

int gateCallCount() { return calledCount; }

void gateOpen(bool mainRuns, std::atomic<int>& pending) {
    if (!toOpen) return;
    toOpen = false;
    pending.fetch_add(calledCount, std::memory_order_relaxed);
    const uint64_t openings = openingsOf(gate.load(std::memory_order_relaxed)) + 1u;
    // Sequentially consistent: a worker counted parked after the load below
    // sees the new gate in its futex wait.
    gate.store(openings << 32 | static_cast<uint64_t>(calledCount) | (mainRuns ? mainRunsFirst : 0));
    calledCount = 0;
    if (parkedWorkers.load() > 0) syscall(SYS_futex, gateFutex(), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}
