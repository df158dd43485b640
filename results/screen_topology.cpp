// The order of the long screen's turns: packages, complexes and cores taken
// in turn, each level's members counted from 0 within the level above.
#include "screen_topology.h"

#include <algorithm>
#include <cstdio>

#include "run_state.h"

namespace {

// Where member `index` of `count` stands when the halves are interleaved
// (0, h, 1, h + 1, ... with h the larger half).
int32_t interleaved(int32_t index, int32_t count) {
    const int32_t half = (count + 1) / 2;
    return index < half ? 2 * index : 2 * (index - half) + 1;
}

// An ordinal's key for the alternate order, most significant first.
struct Spread {
    int32_t thread, core, complex, package, ordinal;
};

bool before(const Spread& a, const Spread& b) {
    if (a.thread != b.thread) return a.thread < b.thread;
    if (a.core != b.core) return a.core < b.core;
    if (a.complex != b.complex) return a.complex < b.complex;
    if (a.package != b.package) return a.package < b.package;
    return a.ordinal < b.ordinal;
}

bool inMachineOrder(const ProcessorPlace* places, int32_t a, int32_t b) {
    const ProcessorPlace& x = places[a];
    const ProcessorPlace& y = places[b];
    if (x.package != y.package) return x.package < y.package;
    if (x.complex != y.complex) return x.complex < y.complex;
    if (x.core != y.core) return x.core < y.core;
    if (x.thread != y.thread) return x.thread < y.thread;
    return a < b;
}

}  // namespace

void placeOrder(int count, const ProcessorPlace* places, bool alternate, int32_t* order) {
    const bool shown = count > 0 && std::all_of(places, places + count, [](const ProcessorPlace& p) {
        return p.core >= 0 && p.thread >= 0 && p.complex >= 0 && p.package >= 0;
    });
    if (!alternate || !shown) {
        for (int32_t i = 0; i < count; ++i)
            order[alternate ? interleaved(i, count) : i] = i;
        return;
    }
    // The ordinals in the machine's order: package, complex, core, thread.
    static int32_t sorted[maxWorkers];
    static Spread keys[maxWorkers];
    for (int32_t i = 0; i < count; ++i) sorted[i] = i;
    std::sort(sorted, sorted + count, [places](int32_t a, int32_t b) { return inMachineOrder(places, a, b); });
    // Each one's package among the packages, complex within its package and
    // core within its complex, counted from 0 over the process's processors.
    int32_t package = -1, complex = -1, core = -1;
    int32_t complexFrom = 0;  // where the current complex's processors begin in `sorted`
    for (int32_t i = 0; i < count; ++i) {
        const ProcessorPlace& now = places[sorted[i]];
        const ProcessorPlace* last = i > 0 ? &places[sorted[i - 1]] : nullptr;
        if (last == nullptr || now.package != last->package) {
            ++package;
            complex = -1;
        }
        if (last == nullptr || now.package != last->package || now.complex != last->complex) {
            ++complex;
            core = -1;
            complexFrom = i;
        }
        if (last == nullptr || now.package != last->package || now.complex != last->complex || now.core != last->core)
            ++core;
        keys[i] = {now.thread, core, complex, package, sorted[i]};
        // Once the complex's last processor is seen, its cores' places are interleaved.
        const bool complexEnds = i + 1 == count || places[sorted[i + 1]].package != now.package ||
                                 places[sorted[i + 1]].complex != now.complex;
        if (complexEnds)
            for (int32_t j = complexFrom; j <= i; ++j) keys[j].core = interleaved(keys[j].core, core + 1);
    }
    std::sort(keys, keys + count, before);
    for (int32_t i = 0; i < count; ++i) order[i] = keys[i].ordinal;
}

MachineLayout layoutOf(TopologyShown shown, int count, const ProcessorPlace* places) {
    MachineLayout layout = {shown, 0, 0, 0, 0};
    if (shown == TopologyShown::none) return layout;
    // Distinct values counted over the places sorted in the machine's order.
    static int32_t sorted[maxWorkers];
    for (int32_t i = 0; i < count; ++i) sorted[i] = i;
    std::sort(sorted, sorted + count, [places](int32_t a, int32_t b) { return inMachineOrder(places, a, b); });
    int threads = 0;
    for (int32_t i = 0; i < count; ++i) {
        const ProcessorPlace& now = places[sorted[i]];
        const ProcessorPlace* last = i > 0 ? &places[sorted[i - 1]] : nullptr;
        const bool package = last == nullptr || now.package != last->package;
        const bool complex = package || now.complex != last->complex;
        const bool core = complex || now.core != last->core;
        layout.packages += package;
        layout.complexes += complex;
        layout.cores += core;
        threads = core ? 1 : threads + 1;
        layout.threads = std::max(layout.threads, threads);
    }
    return layout;
}

const char* layoutText(const MachineLayout& layout, char* text, int size) {
    if (layout.shown == TopologyShown::none) {
        std::snprintf(text, static_cast<size_t>(size), "not shown by the system: processors by number");
        return text;
    }
    const auto plural = [](int n) { return n == 1 ? "" : "s"; };
    std::snprintf(text, static_cast<size_t>(size), "%d package%s, %d complex%s (%s), %d core%s of %d thread%s",
                  layout.packages, plural(layout.packages), layout.complexes, layout.complexes == 1 ? "" : "es",
                  layout.shown == TopologyShown::caches ? "L3" : "die", layout.cores, plural(layout.cores),
                  layout.threads, plural(layout.threads));
    return text;
}

const char* topologyName(TopologyShown shown) {
    return shown == TopologyShown::caches ? "l3" : shown == TopologyShown::dies ? "die" : "none";
}

int pairCores(int count, const ProcessorPlace* places, int32_t* order, int32_t* partnerOf) {
    // A core is known by its number, machine-wide: marked once its first thread is kept.
    static bool taken[maxWorkers];
    std::fill(taken, taken + maxWorkers, false);
    for (int32_t i = 0; i < count; ++i) partnerOf[i] = -1;
    int kept = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t ordinal = order[i];
        const int32_t core = places[ordinal].core;
        if (core < 0 || core >= maxWorkers) continue;
        if (taken[core]) {
            // Its core's first thread is kept: this one runs beside it.
            for (int32_t k = 0; k < kept; ++k)
                if (places[order[k]].core == core && partnerOf[order[k]] < 0) {
                    partnerOf[order[k]] = ordinal;
                    break;
                }
            continue;
        }
        taken[core] = true;
        order[kept++] = ordinal;
    }
    return kept;
}

int nextTurnSlot(int count, const int32_t* order, const ProcessorPlace* places, int parallel, bool* taken,
                 int32_t* slot) {
    // The turns left of each complex, by its number over the machine.
    static int32_t left[maxWorkers];
    const auto complexOf = [&](int32_t i) {
        const int32_t complex = places[order[i]].complex;
        return complex >= 0 && complex < maxWorkers ? complex : 0;
    };
    for (int32_t i = 0; i < count; ++i) left[complexOf(i)] = 0;
    for (int32_t i = 0; i < count; ++i) left[complexOf(i)] += !taken[i];
    int size = 0;
    while (size < parallel) {
        // The first turn left in the order, then of the complexes not in the
        // slot the one with the most turns left, so that they run out together.
        int32_t best = -1;
        for (int32_t i = 0; i < count; ++i) {
            if (taken[i]) continue;
            // Never two turns of one complex at once: they would share its L3 and its clock.
            bool shared = false;
            for (int k = 0; k < size && !shared; ++k) shared = complexOf(slot[k]) == complexOf(i);
            if (shared) continue;
            if (best < 0 || (size > 0 && left[complexOf(i)] > left[complexOf(best)])) best = i;
            if (size == 0) break;
        }
        if (best < 0) break;
        taken[best] = true;
        --left[complexOf(best)];
        slot[size++] = best;
    }
    return size;
}
