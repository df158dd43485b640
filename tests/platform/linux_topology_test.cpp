// The topology reader on sysfs trees the tests build: a two-package machine
// whose core siblings are n and n + 16 (as qemu numbers them), one whose
// siblings are neighbours with an L3 per four cores, one with no L3 shown
// (its dies stand for the complexes), one with no topology at all, a process
// held to a few processors, and lists that are not the kernel's.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "machine_reports.h"

namespace {

TEST(ProcessorList, ReadsTheKernelsListsAndNothingElse) {
    struct Case {
        const char* text;
        bool valid;
        std::vector<int> processors;
    };
    const Case cases[] = {
        {"0-3,8,10-11\n", true, {0, 1, 2, 3, 8, 10, 11}},
        {"5\n", true, {5}},
        {"7", true, {7}},
        {"0,16\n", true, {0, 16}},
        {"\n", true, {}},
        {"8191\n", true, {8191}},
        {"8192\n", false, {}},
        {"3-1\n", false, {}},
        {"1,,2\n", false, {}},
        {"1-\n", false, {}},
        {"0-3 \n", false, {}},
        {"-1\n", false, {}},
        {"x\n", false, {}},
        {"", false, {}},
        {"1\n2\n", false, {}},
        {"99999999999999999999\n", false, {}},
    };
    for (const Case& c : cases) {
        ProcessorSet set;
        EXPECT_EQ(parseProcessorList(c.text, &set), c.valid) << '"' << c.text << '"';
        if (!c.valid) continue;
        std::vector<int> got;
        for (int p = 0; p < maxProcessors; ++p)
            if (inSet(set, p)) got.push_back(p);
        EXPECT_EQ(got, c.processors) << '"' << c.text << '"';
    }
}

// One processor's files as a test writes them; nullptr leaves a file out.
struct FakeCpu {
    int number;
    const char* package;
    const char* die;
    const char* siblings;
    const char* l3;  // cache/index3/shared_cpu_list, with levels 1 and 2 at index0 to 2
};

class Tree {
public:
    Tree() {
        char name[] = "/tmp/zrt-topology.XXXXXX";
        root_ = mkdtemp(name) != nullptr ? name : "";
    }
    ~Tree() {
        std::error_code ignored;
        if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
    }
    void write(const std::string& relative, const char* text) {
        if (text == nullptr) return;
        const std::string path = root_ + "/" + relative;
        std::filesystem::create_directories(path.substr(0, path.rfind('/')));
        std::ofstream(path) << text;
    }
    void add(const FakeCpu& cpu) {
        const std::string base = "devices/system/cpu/cpu" + std::to_string(cpu.number) + "/";
        write(base + "topology/physical_package_id", cpu.package);
        write(base + "topology/die_id", cpu.die);
        write(base + "topology/thread_siblings_list", cpu.siblings);
        write(base + "topology/core_id", "0\n");
        if (cpu.l3 == nullptr) return;
        for (int index = 0; index < 3; ++index)
            write(base + "cache/index" + std::to_string(index) + "/level", index == 0 ? "1\n" : index == 1 ? "1\n" : "2\n");
        write(base + "cache/index3/level", "3\n");
        write(base + "cache/index3/shared_cpu_list", cpu.l3);
    }
    const char* root() const { return root_.c_str(); }

private:
    std::string root_;
};

// A machine of two packages of eight cores, two threads each, one L3 a
// package, siblings numbered n and n + 16 (processors 0-7 and 16-23 in
// package 0); the tree's texts are what qemu's guest shows for
// -smp 32,sockets=2,cores=8,threads=2.
void twoPackages(Tree& tree) {
    tree.write("devices/system/cpu/online", "0-31\n");
    static std::string texts[32][3];
    for (int p = 0; p < 32; ++p) {
        const int core = p % 16;
        const int package = core / 8;
        texts[p][0] = std::to_string(package) + "\n";
        texts[p][1] = std::to_string(core) + "," + std::to_string(core + 16) + "\n";
        texts[p][2] = package == 0 ? "0-7,16-23\n" : "8-15,24-31\n";
        tree.add({p, texts[p][0].c_str(), "0\n", texts[p][1].c_str(), texts[p][2].c_str()});
    }
}

std::string placeText(const ProcessorPlace& place) {
    return "core " + std::to_string(place.core) + " thread " + std::to_string(place.thread) + " complex " +
           std::to_string(place.complex) + " package " + std::to_string(place.package);
}

struct PlaceCase {
    int processor;
    ProcessorPlace want;  // core, thread, complex, package
};

void expectPlaces(const Tree& tree, const std::vector<PlaceCase>& cases, TopologyShown shown, const char* what) {
    std::vector<int> processors;
    for (const PlaceCase& c : cases) processors.push_back(c.processor);
    std::vector<ProcessorPlace> got(cases.size());
    EXPECT_EQ(readTopology(tree.root(), processors.data(), static_cast<int>(processors.size()), got.data()), shown)
        << what;
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(placeText(got[i]), placeText(cases[i].want)) << what << ": processor " << cases[i].processor;
}

TEST(Topology, SiblingsFarApartInNumber) {
    Tree tree;
    twoPackages(tree);
    expectPlaces(tree,
                 {{0, {0, 0, 0, 0}},
                  {16, {0, 1, 0, 0}},
                  {7, {7, 0, 0, 0}},
                  {23, {7, 1, 0, 0}},
                  {8, {8, 0, 1, 1}},
                  {24, {8, 1, 1, 1}},
                  {31, {15, 1, 1, 1}}},
                 TopologyShown::caches, "siblings n and n + 16");
}

// Held to processors 24 and 9 (taskset): the cores and complexes keep the
// whole machine's numbers.
TEST(Topology, AFewProcessorsNamedAsTheWholeMachineNamesThem) {
    Tree tree;
    twoPackages(tree);
    expectPlaces(tree, {{24, {8, 1, 1, 1}}, {9, {9, 0, 1, 1}}}, TopologyShown::caches, "held to 24 and 9");
}

TEST(Topology, NeighbouringSiblingsAndFourCoresAComplex) {
    Tree tree;
    tree.write("devices/system/cpu/online", "0-15\n");
    static std::string texts[16][2];
    for (int p = 0; p < 16; ++p) {
        const int first = p & ~1;
        texts[p][0] = std::to_string(first) + "-" + std::to_string(first + 1) + "\n";
        texts[p][1] = p < 8 ? "0-7\n" : "8-15\n";
        tree.add({p, "0\n", "0\n", texts[p][0].c_str(), texts[p][1].c_str()});
    }
    expectPlaces(tree, {{0, {0, 0, 0, 0}}, {1, {0, 1, 0, 0}}, {6, {3, 0, 0, 0}}, {9, {4, 1, 1, 0}}, {15, {7, 1, 1, 0}}},
                 TopologyShown::caches, "neighbouring siblings");
}

// No cache folders: each package's dies are the complexes, numbered over the
// machine; a single-thread core is its own sibling.
TEST(Topology, DiesWhereNoL3IsShown) {
    Tree tree;
    tree.write("devices/system/cpu/online", "0-5\n");
    const char* dies[] = {"0\n", "0\n", "1\n", "1\n", "0\n", "0\n"};
    const char* packages[] = {"0\n", "0\n", "0\n", "0\n", "1\n", "1\n"};
    const char* siblings[] = {"0\n", "1\n", "2\n", "3\n", "4\n", "5\n"};
    for (int p = 0; p < 6; ++p) tree.add({p, packages[p], dies[p], siblings[p], nullptr});
    expectPlaces(tree, {{0, {0, 0, 0, 0}}, {3, {3, 0, 1, 0}}, {4, {4, 0, 2, 1}}, {5, {5, 0, 2, 1}}},
                 TopologyShown::dies, "no L3");
}

// What is not the kernel's topology: nothing at all; a processor of the
// machine without its siblings; a siblings list that leaves the processor
// out; a package that is not a number. Every place is then -1.
TEST(Topology, NoneWhereTheTreeShowsNoSoundTopology) {
    struct Case {
        const char* what;
        FakeCpu cpus[2];
    };
    const Case cases[] = {
        {"no topology", {{0, nullptr, nullptr, nullptr, nullptr}, {1, nullptr, nullptr, nullptr, nullptr}}},
        {"processor 1 without siblings", {{0, "0\n", "0\n", "0\n", "0-1\n"}, {1, "0\n", "0\n", nullptr, "0-1\n"}}},
        {"siblings without the processor", {{0, "0\n", "0\n", "1\n", "0-1\n"}, {1, "0\n", "0\n", "1\n", "0-1\n"}}},
        {"siblings garbage", {{0, "0\n", "0\n", "0-x\n", "0-1\n"}, {1, "0\n", "0\n", "1\n", "0-1\n"}}},
        {"package not a number", {{0, "zero\n", "0\n", "0\n", "0-1\n"}, {1, "0\n", "0\n", "1\n", "0-1\n"}}},
    };
    for (const Case& c : cases) {
        Tree tree;
        tree.write("devices/system/cpu/online", "0-1\n");
        tree.write("devices/system/cpu/cpu0/online", "1\n");
        for (const FakeCpu& cpu : c.cpus) tree.add(cpu);
        expectPlaces(tree, {{0, {-1, -1, -1, -1}}, {1, {-1, -1, -1, -1}}}, TopologyShown::none, c.what);
    }
}

}  // namespace
