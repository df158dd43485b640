// The long screen's order of turns over the places a test writes: a
// two-package machine whose siblings are n and n + 16, one whose siblings are
// neighbours with two complexes, a large one checked for what the order
// promises, and a machine whose topology is not shown.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "screen_topology.h"

namespace {

// `packages` x `complexes` x `cores` x `threads` processors; the threads of
// core c numbered c, c + cores in all, ... where `far`, else neighbours.
std::vector<ProcessorPlace> machine(int packages, int complexes, int cores, int threads, bool far) {
    const int allCores = packages * complexes * cores;
    std::vector<ProcessorPlace> places(static_cast<size_t>(allCores * threads));
    for (int c = 0; c < allCores; ++c)
        for (int t = 0; t < threads; ++t) {
            const int processor = far ? c + t * allCores : c * threads + t;
            places[static_cast<size_t>(processor)] = {c, t, c / cores, c / (cores * complexes)};
        }
    return places;
}

std::vector<int32_t> orderOf(const std::vector<ProcessorPlace>& places, bool alternate) {
    std::vector<int32_t> order(places.size(), -1);
    placeOrder(static_cast<int>(places.size()), places.data(), alternate, order.data());
    return order;
}

TEST(PlaceOrder, FarApartInTheMachine) {
    struct Case {
        const char* name;
        std::vector<ProcessorPlace> places;
        bool alternate;
        std::vector<int32_t> want;
    };
    const std::vector<ProcessorPlace> none(5, ProcessorPlace{-1, -1, -1, -1});
    const Case cases[] = {
        // -smp 32,sockets=2,cores=8,threads=2: one L3 a package.
        {"two packages, siblings n and n + 16", machine(2, 1, 8, 2, true), true,
         {0, 8, 4, 12, 1, 9, 5, 13, 2, 10, 6, 14, 3, 11, 7, 15,
          16, 24, 20, 28, 17, 25, 21, 29, 18, 26, 22, 30, 19, 27, 23, 31}},
        {"one package, two complexes of four cores, neighbouring siblings", machine(1, 2, 4, 2, false), true,
         {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15}},
        // One complex of single-thread cores (this kind of virtual machine):
        // the halves interleaved, as by number.
        {"one complex of five cores", machine(1, 1, 5, 1, false), true, {0, 3, 1, 4, 2}},
        {"set order", machine(2, 1, 2, 2, true), false, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"not shown", none, true, {0, 3, 1, 4, 2}},
        {"not shown, set order", none, false, {0, 1, 2, 3, 4}},
        {"one processor", machine(1, 1, 1, 1, false), true, {0}},
        {"one core of two threads", machine(1, 1, 1, 2, false), true, {0, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(orderOf(c.places, c.alternate), c.want) << c.name;
}

// What the order promises on a server of 2 packages of 4 complexes of 8
// cores, two threads each, both numberings: every ordinal once; no turn on
// the package of the turn before; none on a core whose other thread ran
// just before.
TEST(PlaceOrder, AServersTurnsChangePackageAndNeverPairACoresThreads) {
    for (bool far : {true, false}) {
        const std::vector<ProcessorPlace> places = machine(2, 4, 8, 2, far);
        const std::vector<int32_t> order = orderOf(places, true);
        EXPECT_EQ(std::set<int32_t>(order.begin(), order.end()).size(), places.size());
        for (size_t i = 1; i < order.size(); ++i) {
            const ProcessorPlace& last = places[static_cast<size_t>(order[i - 1])];
            const ProcessorPlace& now = places[static_cast<size_t>(order[i])];
            EXPECT_NE(now.package, last.package) << "turn " << i << (far ? " (far)" : " (neighbours)");
            EXPECT_NE(now.core, last.core) << "turn " << i << (far ? " (far)" : " (neighbours)");
        }
    }
}

}  // namespace

namespace {

TEST(MachineLayout, CountsWhatTheProcessorsMakeUp) {
    struct Case {
        const char* name;
        TopologyShown shown;
        std::vector<ProcessorPlace> places;
        const char* want;
    };
    std::vector<ProcessorPlace> halfCores = machine(1, 2, 4, 2, false);
    halfCores.resize(12);  // held to the first 12: the second complex's last two cores missing
    const Case cases[] = {
        {"a server", TopologyShown::caches, machine(2, 4, 8, 2, true), "2 packages, 8 complexes (L3), 64 cores of 2 threads"},
        {"dies", TopologyShown::dies, machine(1, 2, 3, 1, false), "1 package, 2 complexes (die), 6 cores of 1 thread"},
        {"a few processors", TopologyShown::caches, halfCores, "1 package, 2 complexes (L3), 6 cores of 2 threads"},
        {"not shown", TopologyShown::none, std::vector<ProcessorPlace>(3, ProcessorPlace{-1, -1, -1, -1}),
         "not shown by the system: processors by number"},
    };
    for (const Case& c : cases) {
        char text[128];
        const MachineLayout layout = layoutOf(c.shown, static_cast<int>(c.places.size()), c.places.data());
        EXPECT_STREQ(layoutText(layout, text, sizeof text), c.want) << c.name;
    }
}

}  // namespace

namespace {

// Both threads of a core as one turn: each core's first thread kept in the
// order, its other thread beside it; a core with one thread in the set runs alone.
TEST(PairCores, EachCoresThreadsTogetherInTheOrder) {
    struct Case {
        const char* name;
        std::vector<ProcessorPlace> places;
        std::vector<int32_t> turns;     // the kept ordinals, in order
        std::vector<int32_t> partners;  // of each
    };
    std::vector<ProcessorPlace> oneAlone = machine(1, 1, 3, 2, false);
    oneAlone.pop_back();  // processor 5, core 2's second thread, not in the set
    const Case cases[] = {
        {"qemu's two packages, siblings n and n + 1", machine(2, 1, 4, 2, false), {0, 8, 4, 12, 2, 10, 6, 14},
         {1, 9, 5, 13, 3, 11, 7, 15}},
        {"siblings n and n + 8", machine(2, 1, 4, 2, true), {0, 4, 2, 6, 1, 5, 3, 7}, {8, 12, 10, 14, 9, 13, 11, 15}},
        {"a core with one thread in the set", oneAlone, {0, 4, 2}, {1, -1, 3}},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> order = orderOf(c.places, true);
        std::vector<int32_t> partnerOf(c.places.size(), -2);
        const int kept = pairCores(static_cast<int>(order.size()), c.places.data(), order.data(), partnerOf.data());
        order.resize(static_cast<size_t>(kept));
        EXPECT_EQ(order, c.turns) << c.name;
        std::vector<int32_t> partners;
        for (int32_t ordinal : order) partners.push_back(partnerOf[static_cast<size_t>(ordinal)]);
        EXPECT_EQ(partners, c.partners) << c.name;
    }
}

}  // namespace

namespace {

// Every slot of a cycle, by ordinal, as nextTurnSlot hands them out over `order`.
std::vector<std::vector<int32_t>> slotsOf(const std::vector<ProcessorPlace>& places, const std::vector<int32_t>& order,
                                          int parallel) {
    std::unique_ptr<bool[]> taken(new bool[order.size()]());
    std::vector<int32_t> slot(static_cast<size_t>(parallel), -1);
    std::vector<std::vector<int32_t>> slots;
    for (int size; (size = nextTurnSlot(static_cast<int>(order.size()), order.data(), places.data(), parallel,
                                        taken.get(), slot.data())) > 0;) {
        std::vector<int32_t> ordinals;
        for (int k = 0; k < size; ++k) ordinals.push_back(order[static_cast<size_t>(slot[static_cast<size_t>(k)])]);
        slots.push_back(ordinals);
        if (slots.size() > order.size()) break;  // a slot handed out again: never ends
    }
    return slots;
}

// Turns at once: the first turn left in the order leads each slot, the
// others come one from each other complex, the fullest first, so that the
// complexes run out together; never two of one complex; K of 1 is the order.
TEST(TurnSlots, OneTurnOfEachComplexTheFullestFirst) {
    struct Case {
        const char* name;
        std::vector<ProcessorPlace> places;
        bool alternate;
        int parallel;
        std::vector<std::vector<int32_t>> want;
    };
    // Complexes of 3, 1 and 1 processors.
    const std::vector<ProcessorPlace> uneven = {{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 1, 0}, {4, 0, 2, 0}};
    const Case cases[] = {
        {"three complexes of two, two at once", machine(1, 3, 2, 1, false), false, 2, {{0, 2}, {1, 4}, {3, 5}}},
        {"three complexes of two, three at once", machine(1, 3, 2, 1, false), false, 3, {{0, 2, 4}, {1, 3, 5}}},
        {"one at a time: the order itself", machine(1, 3, 2, 1, false), true, 1, {{0}, {2}, {4}, {1}, {3}, {5}}},
        {"complexes of 3, 1 and 1: as many slots as the largest", uneven, false, 2, {{0, 3}, {1, 4}, {2}}},
        // -smp 32,sockets=2,cores=8,threads=2 (one L3 a package), alternate: the packages in turn.
        {"two packages, alternate, two at once", machine(2, 1, 4, 1, false), true, 2,
         {{0, 4}, {2, 6}, {1, 5}, {3, 7}}},
    };
    for (const Case& c : cases) EXPECT_EQ(slotsOf(c.places, orderOf(c.places, c.alternate), c.parallel), c.want) << c.name;

    // A server of 2 packages x 4 complexes x 8 cores x 2 threads, 4 at once,
    // in either order: every turn once, never two of one complex in a slot,
    // 128 / 4 slots, each led by the first turn left in the order.
    const std::vector<ProcessorPlace> server = machine(2, 4, 8, 2, true);
    for (bool alternate : {false, true}) {
        const std::vector<int32_t> order = orderOf(server, alternate);
        const std::vector<std::vector<int32_t>> slots = slotsOf(server, order, 4);
        EXPECT_EQ(slots.size(), 32u) << alternate;
        std::set<int32_t> seen, led;
        for (const std::vector<int32_t>& slot : slots) {
            std::set<int32_t> complexes;
            for (int32_t ordinal : slot) {
                EXPECT_TRUE(seen.insert(ordinal).second) << ordinal << " twice";
                EXPECT_TRUE(complexes.insert(server[static_cast<size_t>(ordinal)].complex).second)
                    << "two of complex " << server[static_cast<size_t>(ordinal)].complex;
            }
            // Its lead is the first turn of the order not in an earlier slot.
            for (int32_t ordinal : order)
                if (!led.count(ordinal)) {
                    EXPECT_EQ(slot[0], ordinal) << alternate;
                    break;
                }
            led.insert(slot.begin(), slot.end());
        }
        EXPECT_EQ(seen.size(), server.size());
    }
}

}  // namespace
