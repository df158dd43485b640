// Processor sets and pinning on Linux: the map from ordinal to processor for
// sets of any size and numbering, the count the driver gets, and worker k
// pinned to the k-th processor of the process under sparse sets.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "linux_cpus.h"
#include "processors.h"
#include "platform.h"

namespace {

TEST(Processors, MapGivesTheKthProcessorOfSetsOfAnySizeAndNumbering) {
    const std::vector<std::vector<int>> sets = {
        {0}, {5}, {0, 1, 2, 3}, {1, 3}, {31, 32, 33}, {63, 64}, {1023, 1024, 4095, 8191},
        {40, 41, 42, 43, 44, 45, 46, 47},  // as under taskset -c 40-47
    };
    static ProcessorMap map;
    for (const std::vector<int>& cpus : sets) {
        ProcessorSet set = {};
        for (int cpu : cpus) addToSet(set, cpu);
        EXPECT_EQ(setCount(set), static_cast<int>(cpus.size()));
        mapProcessors(set, map);
        ASSERT_EQ(map.count, static_cast<int>(cpus.size()));
        for (size_t k = 0; k < cpus.size(); ++k) {
            EXPECT_EQ(processorOfOrdinal(map, static_cast<int>(k)), cpus[k]) << "ordinal " << k;
            EXPECT_TRUE(inSet(set, cpus[k]));
        }
        EXPECT_EQ(processorOfOrdinal(map, static_cast<int>(cpus.size())), -1) << "past the set";
        EXPECT_EQ(processorOfOrdinal(map, -1), -1);
    }
    // Every processor the kernel can have.
    ProcessorSet all = {};
    for (int cpu = 0; cpu < maxProcessors; ++cpu) addToSet(all, cpu);
    mapProcessors(all, map);
    EXPECT_EQ(map.count, maxProcessors);
    EXPECT_EQ(processorOfOrdinal(map, maxProcessors - 1), maxProcessors - 1);
    EXPECT_FALSE(inSet(all, maxProcessors)) << "a processor past the limit is in no set";
}

std::atomic<int> workerCpus[64][4];  // each worker's processors, -1 after the last
void recordCpus(int w) {
    const std::vector<int> cpus = ownCpus();
    for (int i = 0; i < 4; ++i) workerCpus[w][i] = i < static_cast<int>(cpus.size()) ? cpus[i] : -1;
}

// Worker k pinned to ordinal k: the k-th processor of the process, or all of
// the process's where it has fewer than k + 1; the count is the process's.
void checkPins(const std::vector<int>& process) {
    EXPECT_EQ(processorCount(), static_cast<int>(process.size()));
    for (size_t k = 0; k < process.size(); ++k) EXPECT_EQ(processorNumber(static_cast<int>(k)), process[k]);
    EXPECT_EQ(processorNumber(static_cast<int>(process.size())), -1);
    const int workers = static_cast<int>(process.size()) + 2;
    // As the program starts, so that the pins are by the set as it is now; a
    // set changed in mid-run is seen while the next view runs.
    workersPrepare(workers);
    for (int i = 0; i < workers; ++i) {
        ASSERT_TRUE(workerCreateSuspended(recordCpus, i)) << "worker " << i;
        workerPin(i, i);
    }
    for (int i = 0; i < workers; ++i) workerResume(i);
    workerWaitAll(workers);
    for (int i = 0; i < workers; ++i) {
        std::vector<int> want = i < static_cast<int>(process.size()) ? std::vector<int>{process[i]} : process;
        want.resize(4, -1);
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(workerCpus[i][j].load(), want[j]) << "worker " << i << " of " << process.size() << " processors";
        workerClose(i);
    }
}

TEST(Processors, PinsWorkerKToTheKthProcessorOfTheProcess) {
    // The whole set, then as under `taskset -c 0`, every other processor, and
    // `taskset -c 1-14` (worker 0 on processor 1).
    const std::vector<int> whole = ownCpus();
    std::vector<int> everyOther, allButFirst(whole.begin() + (whole.size() > 1 ? 1 : 0), whole.end());
    for (size_t i = 0; i < whole.size(); i += 2) everyOther.push_back(whole[i]);
    for (const std::vector<int>& cpus : {whole, std::vector<int>{whole[0]}, everyOther, allButFirst}) {
        setOwnCpus(cpus);
        ASSERT_EQ(ownCpus(), cpus);
        checkPins(cpus);
    }
    setOwnCpus(whole);
}

}  // namespace
