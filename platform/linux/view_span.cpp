// The span of a Linux view, from its workers' own notes.
#include "view_span.h"

#include <atomic>

#include "platform.h"

namespace {

std::atomic<uint64_t> viewFirstStartNs;
std::atomic<uint64_t> viewLastEndNs;

// Zero means no start noted yet, so the first value is taken whatever it is. A failed exchange
// reloads `seen`, so the loop ends once another worker has noted an earlier start.
void noteEarliest(std::atomic<uint64_t>& word, uint64_t value) {
    uint64_t seen = word.load(std::memory_order_relaxed);
    while ((seen == 0 || value < seen) && !word.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

// Zero needs no case of its own here, being below every later time.
void noteLatest(std::atomic<uint64_t>& word, uint64_t value) {
    uint64_t seen = word.load(std::memory_order_relaxed);
    while (value > seen && !word.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

}  // namespace

// Has to come before the view's first note, which it would otherwise wipe out.
void viewSpanReset() {
    viewFirstStartNs.store(0, std::memory_order_relaxed);
    viewLastEndNs.store(0, std::memory_order_relaxed);
}

void viewSpanStarted(uint64_t ns) { noteEarliest(viewFirstStartNs, ns); }

void viewSpanEnded(uint64_t ns) { noteLatest(viewLastEndNs, ns); }

void workerViewSpan(uint64_t* firstStartNanos, uint64_t* lastEndNanos) {
    *firstStartNanos = viewFirstStartNs.load(std::memory_order_relaxed);
    *lastEndNanos = viewLastEndNs.load(std::memory_order_relaxed);
}
