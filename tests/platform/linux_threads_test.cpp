// The Linux thread and process services for real: workers held until resumed,
// the wait for all of them with its frames, pinning, real-time levels, the 32
// slots, a worker's times, the cgroup quota, and one view rendered by the
// schedule on real threads.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "result_check.h"
#include "schedule.h"
#include "present.h"
#include "services.h"
#include "platform.h"
#include "known_sums.h"

namespace {

std::atomic<int> started[maxWorkers];
std::atomic<int> ended[maxWorkers];
std::atomic<int> presents;
std::atomic<int> watched;  // workers countPresent looks at
std::atomic<bool> lastPresentAfterAllEnded;

void clearFlags() {
    for (int i = 0; i < maxWorkers; ++i) started[i] = ended[i] = 0;
    presents = 0;
    watched = 0;
    lastPresentAfterAllEnded = false;
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Waits, for ten seconds at most, until countPresent has run `count` times.
bool awaitPresents(int count) {
    for (int i = 0; i < 10000 && presents.load() < count; ++i) sleepMs(1);
    return presents.load() >= count;
}

uint32_t ownMask() {
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof(set), &set);
    uint32_t mask = 0;
    for (int cpu = 0; cpu < 32; ++cpu)
        if (CPU_ISSET(cpu, &set)) mask |= 1u << cpu;
    return mask;
}

void markStarted(int w) {
    started[w] = 1;
    ended[w] = 1;
}

TEST(Threads, NothingRunsUntilResumed) {
    clearFlags();
    WorkerHandle handles[4];
    for (int i = 0; i < 4; ++i) {
        handles[i] = workerCreateSuspended(markStarted, i);
        ASSERT_NE(handles[i], 0u);
    }
    sleepMs(50);  // time enough for a thread that was not held to run
    for (int i = 0; i < 4; ++i) EXPECT_EQ(started[i].load(), 0) << "worker " << i << " ran before its resume";
    workerResume(handles[2]);
    workerWaitAll(1, &handles[2]);
    EXPECT_EQ(started[2].load(), 1);
    EXPECT_EQ(started[0].load() + started[1].load() + started[3].load(), 0);
    for (int i : {0, 1, 3}) workerResume(handles[i]);
    workerWaitAll(4, handles);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(started[i].load(), 1) << "worker " << i;
        workerClose(handles[i]);
    }
}

// Worker 1 ends only once it has seen frames presented while it ran.
std::atomic<bool> sawFrames;
void endWhenPresented(int w) {
    if (w == 1) sawFrames = awaitPresents(3);
    if (w == 2) sleepMs(30);
    ended[w] = 1;
}

// The display's present, counted; it notes whether every watched worker had ended.
void countPresent() {
    bool all = true;
    for (int i = 0; i < watched.load(); ++i) all = all && ended[i].load() == 1;
    lastPresentAfterAllEnded = all;
    ++presents;
}

TEST(Threads, WaitReturnsOnlyWhenAllHaveEndedAndPresentsMeanwhile) {
    clearFlags();
    setFramePresenter(countPresent);
    watched = 3;
    WorkerHandle handles[3];
    for (int i = 0; i < 3; ++i) handles[i] = workerCreateSuspended(endWhenPresented, i);
    for (WorkerHandle h : handles) workerResume(h);
    workerWaitAll(3, handles);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ended[i].load(), 1) << "wait returned before worker " << i << " ended";
    EXPECT_TRUE(sawFrames.load()) << "no frames presented while a worker ran";
    EXPECT_GE(presents.load(), 4);
    EXPECT_TRUE(lastPresentAfterAllEnded.load()) << "no frame presented after the last worker ended";
    for (WorkerHandle h : handles) workerClose(h);
    setFramePresenter(nullptr);
}

std::atomic<uint32_t> workerMask[maxWorkers];
void recordMask(int w) { workerMask[w] = ownMask(); }

void setOwnMask(uint32_t mask) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu = 0; cpu < 32; ++cpu)
        if ((mask >> cpu) & 1) CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof(set), &set);
}

// The processor that bit i of a worker's mask names: the i-th of the process's.
uint32_t ithProcessor(uint32_t processMask, int i) {
    for (; processMask != 0; processMask &= processMask - 1)
        if (i-- == 0) return processMask & -processMask;
    return 0;
}

// Worker i asks for bit i: the i-th processor of the process, or all of the
// process's where it has fewer than i + 1.
void checkPins(uint32_t processMask) {
    WorkerHandle handles[maxWorkers];
    for (int i = 0; i < maxWorkers; ++i) {
        handles[i] = workerCreateSuspended(recordMask, i);
        ASSERT_NE(handles[i], 0u) << "worker " << i;
        workerSetAffinity(handles[i], 1u << i);
    }
    for (WorkerHandle h : handles) workerResume(h);
    workerWaitAll(maxWorkers, handles);
    for (int i = 0; i < maxWorkers; ++i) {
        const uint32_t ith = ithProcessor(processMask, i);
        const uint32_t want = ith != 0 ? ith : processMask;
        EXPECT_EQ(workerMask[i].load(), want) << "worker " << i << ", process mask " << std::hex << processMask;
        workerClose(handles[i]);
    }
}

TEST(Threads, PinsWorkerKToTheKthProcessorOfTheProcess) {
    // The whole mask, then as under `taskset -c 0`, `taskset -c 0,2` and
    // `taskset -c 1-14` (worker 0 on processor 1), with processors of the
    // machine left out of the process.
    const uint32_t whole = ownMask();
    uint32_t everyOther = 0;
    for (uint32_t rest = whole, n = 0; rest != 0; rest &= rest - 1, ++n)
        if (n % 2 == 0) everyOther |= rest & -rest;
    const uint32_t allButFirst = whole & (whole - 1) ? whole & (whole - 1) : whole;
    for (uint32_t mask : {whole, whole & -whole, everyOther, allButFirst}) {
        setOwnMask(mask);
        ASSERT_EQ(ownMask(), mask);
        checkPins(mask);
    }
    setOwnMask(whole);
}

// Whether this process may use SCHED_FIFO at all, tried on a thread of its own.
bool fifoAllowed() {
    bool allowed = false;
    std::thread([&] {
        sched_param param = {};
        param.sched_priority = workerPriority;
        allowed = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
    }).join();
    return allowed;
}

void pinSelfTo(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof(set), &set);
}

struct Level {
    int policy;
    int priority;
};
// The calling thread's policy and priority as the kernel holds them.
Level ownLevel() {
    sched_param param = {};
    sched_getparam(0, &param);
    return {sched_getscheduler(0), param.sched_priority};
}

std::atomic<int> workerPolicy, workerLevel;
void recordLevel(int) {
    const Level level = ownLevel();
    workerPolicy = level.policy;
    workerLevel = level.priority;
}

TEST(Threads, RealTimeLevelsPutTheMainThreadAboveTheWorkersWhereAllowed) {
    const bool fifo = fifoAllowed();

    // The raise and the workers on a thread standing in for the main thread.
    Level mainLevel = {}, before = {};
    std::thread([&] {
        before = ownLevel();
        processRaisePriority();
        mainLevel = ownLevel();
        WorkerHandle h = workerCreateSuspended(recordLevel, 0);
        workerSetTimeCritical(h);
        workerResume(h);
        workerWaitAll(1, &h);
        workerClose(h);
    }).join();

    if (fifo) {
        EXPECT_EQ(mainLevel.policy, SCHED_FIFO);
        EXPECT_EQ(mainLevel.priority, mainThreadPriority);
        EXPECT_EQ(workerPolicy.load(), SCHED_FIFO);
        EXPECT_EQ(workerLevel.load(), workerPriority);
        EXPECT_GT(mainThreadPriority, workerPriority);
        EXPECT_GT(workerPriority, presenterPriority);
    } else {
        EXPECT_EQ(mainLevel.policy, before.policy);
        EXPECT_EQ(workerPolicy.load(), before.policy);
    }
}

// Worker 0 yields until worker 1 has started. All on one processor: a worker
// woken alone, were it above the main thread, would take the processor from it
// before it wakes worker 1, and yielding gives it only to worker 1, so worker
// 0 would wait in vain.
std::atomic<bool> sawWorker1;
void yieldUntilWorker1(int w) {
    if (w == 1) {
        started[1] = 1;
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    // Well within the kernel's real-time budget, after which the main thread would run.
    while (started[1].load() == 0 && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500))
        sched_yield();
    sawWorker1 = started[1].load() == 1;
}

TEST(Threads, AViewsWorkersAreAllWokenBeforeAnyCanTakeTheMainThreadsProcessor) {
    if (!fifoAllowed()) GTEST_SKIP() << "needs SCHED_FIFO (root)";
    clearFlags();
    sawWorker1 = false;
    const int cpu = 31 - __builtin_clz(ownMask());
    std::thread([&] {
        pinSelfTo(cpu);
        processRaisePriority();
        WorkerHandle handles[2];
        for (int i = 0; i < 2; ++i) {
            handles[i] = workerCreateSuspended(yieldUntilWorker1, i);
            workerSetTimeCritical(handles[i]);
            workerSetAffinity(handles[i], 1);
        }
        for (WorkerHandle h : handles) workerResume(h);
        workerWaitAll(2, handles);
        for (WorkerHandle h : handles) workerClose(h);
    }).join();
    EXPECT_TRUE(sawWorker1.load()) << "worker 1 was not woken while worker 0 ran";
}

// A real-time worker watches the gate for a while after its run, so that the
// next view starts it without waking a sleeping processor, and then sleeps;
// workers that share processors sleep at once. Seen in the workers' CPU time
// after their view has ended.
double cpuMs(clockid_t clock) {
    timespec t;
    clock_gettime(clock, &t);
    return t.tv_sec * 1e3 + t.tv_nsec * 1e-6;
}

std::atomic<clockid_t> workerClocks[2];
std::atomic<double> cpuMsAtEnd[2];
std::atomic<pid_t> workerTids[2];
std::atomic<int> policyInRun[2];
std::atomic<uint32_t> maskInRun[2];
std::atomic<bool> worker0Done;
// Worker 0 ends at once; worker 1 some milliseconds after worker 0, sleeping
// meanwhile, so that worker 0 is the first to end even where the two share a
// processor. Each notes its thread, its level and processors in the run, and
// its CPU time as the run ends.
void endInTurn(int w) {
    clockid_t clock;
    pthread_getcpuclockid(pthread_self(), &clock);
    workerClocks[w] = clock;
    workerTids[w] = static_cast<pid_t>(gettid());
    policyInRun[w] = sched_getscheduler(0);
    maskInRun[w] = ownMask();
    if (w == 1) {
        while (!worker0Done.load()) sleepMs(1);
        sleepMs(5);
    }
    cpuMsAtEnd[w] = cpuMs(clock);
    worker0Done = true;
}

void noPicture() {}

// Views of the two workers of endInTurn on a thread standing in for the main
// thread, real-time where allowed: `views` calls viewOfTwo there.
template <typename Views>
void onMainStandIn(bool shown, Views views) {
    std::thread([&] {
        processRaisePriority();
        setFramePresenter(shown ? noPicture : nullptr);
        views();
        setFramePresenter(nullptr);
    }).join();
}

// One view; `whileWatching` runs just after its end.
template <typename Look>
void viewOfTwo(bool pinned, Look whileWatching) {
    worker0Done = false;
    WorkerHandle handles[2];
    for (int i = 0; i < 2; ++i) {
        handles[i] = workerCreateSuspended(endInTurn, i);
        workerSetTimeCritical(handles[i]);
        // Bit 31 is past the process's processors: all of them.
        workerSetAffinity(handles[i], pinned ? 1u << i : 1u << 31);
    }
    for (WorkerHandle h : handles) workerResume(h);
    workerWaitAll(2, handles);
    whileWatching();
    for (WorkerHandle h : handles) workerClose(h);
}

struct AfterView {
    double worker0Ms, worker1Ms;
};
// The CPU time each worker's thread takes from the end of its run until 50 ms
// after the view's end.
AfterView cpuMsAfterView(bool pinned) {
    AfterView used = {-1, -1};
    onMainStandIn(false, [&] {
        viewOfTwo(pinned, [&] {
            sleepMs(50);
            used = {cpuMs(workerClocks[0]) - cpuMsAtEnd[0], cpuMs(workerClocks[1]) - cpuMsAtEnd[1]};
        });
    });
    return used;
}

TEST(Threads, RealTimeWorkersWatchTheGateForAWhileWhereEachHasAProcessor) {
    if (!fifoAllowed()) GTEST_SKIP() << "needs SCHED_FIFO (root)";
    if (__builtin_popcount(ownMask()) < 2) GTEST_SKIP() << "needs two processors, one for each worker";
    const AfterView own = cpuMsAfterView(true);
    for (double ms : {own.worker0Ms, own.worker1Ms}) {
        EXPECT_GE(ms, 1.0) << "a worker slept at once";
        EXPECT_LE(ms, 10.0) << "a worker did not go to sleep";
    }
    const AfterView sharing = cpuMsAfterView(false);
    EXPECT_LT(sharing.worker0Ms, 0.5) << "a worker without a processor of its own watched the gate";
    EXPECT_LT(sharing.worker1Ms, 0.5) << "a worker without a processor of its own watched the gate";
}

// With a picture shown, the first worker to end other than worker 0 watches at
// SCHED_IDLE, leaving its processor to the window system, and the main thread
// waits beside worker 0. The next view runs the lowered worker real-time again
// and still pins each worker to its own processor of the process, although the
// main thread's own processors are now only worker 0's.
TEST(Threads, WithAPictureOneWorkerWatchesAtTheLowestLevelAndTheNextViewIsAsBefore) {
    if (!fifoAllowed()) GTEST_SKIP() << "needs SCHED_FIFO (root)";
    const uint32_t processMask = ownMask();
    if (__builtin_popcount(processMask) < 2) GTEST_SKIP() << "needs two processors, one for each worker";
    int watching[2] = {-1, -1};
    uint32_t mainMask = 0;
    onMainStandIn(true, [&] {
        viewOfTwo(true, [&] {
            sleepMs(1);  // within the watch
            for (int w = 0; w < 2; ++w) watching[w] = sched_getscheduler(workerTids[w]);
            mainMask = ownMask();
        });
        viewOfTwo(true, [] {});
    });
    EXPECT_EQ(watching[0], SCHED_FIFO) << "worker 0 lowered itself";
    EXPECT_EQ(watching[1], SCHED_IDLE) << "the first other worker to end did not lower itself";
    EXPECT_EQ(mainMask, ithProcessor(processMask, 0)) << "the main thread is not beside worker 0";
    for (int w = 0; w < 2; ++w) {
        EXPECT_EQ(policyInRun[w].load(), SCHED_FIFO) << "worker " << w << " ran below real time";
        EXPECT_EQ(maskInRun[w].load(), ithProcessor(processMask, w)) << "worker " << w;
    }
}

std::atomic<int> runs;
void countRun(int) { ++runs; }

TEST(Threads, ThirtyTwoSlotsReusedAfterCloseAndNoMore) {
    runs = 0;
    for (int round = 0; round < 3; ++round) {
        WorkerHandle handles[maxWorkers];
        for (int i = 0; i < maxWorkers; ++i) {
            handles[i] = workerCreateSuspended(countRun, i);
            ASSERT_NE(handles[i], 0u) << "round " << round << " worker " << i;
            for (int j = 0; j < i; ++j) ASSERT_NE(handles[i], handles[j]);
        }
        EXPECT_EQ(workerCreateSuspended(countRun, maxWorkers), 0u) << "a 33rd worker alive at once";
        for (WorkerHandle h : handles) workerResume(h);
        workerWaitAll(maxWorkers, handles);
        for (WorkerHandle h : handles) workerClose(h);
    }
    EXPECT_EQ(runs.load(), 3 * maxWorkers);
}

uint64_t threadCpuMicros() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000000u + static_cast<uint64_t>(t.tv_nsec) / 1000u;
}

// Worker 0 computes for 20 ms of its own CPU time; worker 1 sleeps 30 ms.
void busyOrSleeping(int w) {
    if (w == 1) {
        sleepMs(30);
        return;
    }
    const uint64_t start = threadCpuMicros();
    while (threadCpuMicros() - start < 20000) {
    }
}

TEST(Threads, WorkerTimesAreItsOwnCpuTimeAndItsSpan) {
    WorkerHandle handles[2];
    for (int i = 0; i < 2; ++i) handles[i] = workerCreateSuspended(busyOrSleeping, i);
    ASSERT_NE(handles[0], 0u);
    ASSERT_NE(handles[1], 0u);
    for (WorkerHandle h : handles) workerResume(h);
    workerWaitAll(2, handles);
    uint64_t cpu[2], run[2];
    for (int i = 0; i < 2; ++i) workerTimes(handles[i], &cpu[i], &run[i]);
    EXPECT_GE(cpu[0], 20000u);
    EXPECT_GE(run[0], cpu[0]) << "the span holds the CPU time spent in it";
    EXPECT_GE(run[1], 30000u);
    EXPECT_LT(cpu[1], run[1] / 2) << "a sleeping worker is not counted as computing";
    for (WorkerHandle h : handles) workerClose(h);

    uint64_t c = 1, r = 1;
    workerTimes(handles[0], &c, &r);
    EXPECT_EQ(c, 0u) << "a closed worker has no times";
    EXPECT_EQ(r, 0u);
}

// The cgroup quota over a hierarchy of the test's own: a v2 mount and a v1
// cpu mount in a temporary folder, the process in v2's /a/b and v1's /x/y.
struct QuotaFile {
    const char* path;  // below the temporary folder
    const char* text;
};
struct QuotaCase {
    const char* name;
    QuotaFile files[4];
    const char* v1Options;  // the v1 mount's super options
    const char* v2Root;     // the v2 mount's root within its hierarchy
    uint32_t milli;
};

void writeText(const std::string& path, const char* text) {
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    std::fputs(text, f);
    std::fclose(f);
}

TEST(Process, CgroupQuotaIsTheLowestLimitOnTheProcessAndItsParents) {
    const QuotaCase cases[] = {
        {"v2 own limit", {{"v2/a/b/cpu.max", "200000 100000\n"}}, "rw,cpu", "/", 2000},
        {"v2 parent's lower limit", {{"v2/a/b/cpu.max", "max 100000\n"}, {"v2/a/cpu.max", "150000 100000\n"}},
         "rw,cpu", "/", 1500},
        {"v2 none", {{"v2/a/b/cpu.max", "max 100000\n"}, {"v2/cpu.max", "max 100000\n"}}, "rw,cpu", "/", 0},
        {"v1 own limit", {{"v1/x/y/cpu.cfs_quota_us", "50000\n"}, {"v1/x/y/cpu.cfs_period_us", "100000\n"}},
         "rw,cpu,cpuacct", "/", 500},
        {"v1 none", {{"v1/x/y/cpu.cfs_quota_us", "-1\n"}, {"v1/x/y/cpu.cfs_period_us", "100000\n"}}, "rw,cpu",
         "/", 0},
        {"v1 hierarchy without the cpu controller",
         {{"v1/x/y/cpu.cfs_quota_us", "50000\n"}, {"v1/x/y/cpu.cfs_period_us", "100000\n"}}, "rw,cpuacct", "/", 0},
        {"the lower of v1 and v2",
         {{"v2/a/b/cpu.max", "200000 100000\n"},
          {"v1/x/cpu.cfs_quota_us", "100000\n"},
          {"v1/x/cpu.cfs_period_us", "100000\n"}},
         "rw,cpu", "/", 1000},
        {"a quota too small to show is still one", {{"v2/a/b/cpu.max", "1 1000000\n"}}, "rw,cpu", "/", 1},
        {"v2 mounted from within its hierarchy", {{"v2/b/cpu.max", "300000 100000\n"}}, "rw,cpu", "/a", 3000},
        {"not numbers", {{"v2/a/b/cpu.max", "abc 100000\n"}, {"v1/x/y/cpu.cfs_quota_us", "\n"}}, "rw,cpu", "/", 0},
        {"no period", {{"v2/a/b/cpu.max", "200000\n"}}, "rw,cpu", "/", 0},
        {"period 0", {{"v2/a/b/cpu.max", "200000 0\n"}}, "rw,cpu", "/", 0},
        {"a number past 2^62", {{"v2/a/b/cpu.max", "99999999999999999999999 100000\n"}}, "rw,cpu", "/", 0},
        {"empty file", {{"v2/a/b/cpu.max", ""}}, "rw,cpu", "/", 0},
    };
    for (const QuotaCase& c : cases) {
        char dirTemplate[] = "/tmp/zrt-quota-XXXXXX";
        ASSERT_NE(mkdtemp(dirTemplate), nullptr);
        const std::string dir = dirTemplate;
        for (const char* folder : {"/v2", "/v2/a", "/v2/a/b", "/v2/b", "/v1", "/v1/x", "/v1/x/y"})
            ASSERT_EQ(mkdir((dir + folder).c_str(), 0755), 0) << folder;
        for (const QuotaFile& f : c.files)
            if (f.path != nullptr) writeText(dir + "/" + f.path, f.text);
        const std::string mountInfo = "22 1 0:21 / /proc rw - proc proc rw\n"
                                      "30 1 0:26 " + std::string(c.v2Root) + " " + dir +
                                      "/v2 rw,relatime - cgroup2 cgroup2 rw\n"
                                      "31 1 0:27 / " + dir + "/v1 rw,relatime - cgroup cgroup " + c.v1Options + "\n";
        const std::string cgroups = "4:memory:/m\n3:cpu,cpuacct:/x/y\n0::/a/b\n";
        EXPECT_EQ(cgroupCpuQuota(mountInfo.c_str(), cgroups.c_str()), c.milli) << c.name;
        std::system(("rm -rf " + dir).c_str());
    }
    // Texts with no cgroup lines or mounts at all.
    EXPECT_EQ(cgroupCpuQuota("", ""), 0u);
    EXPECT_EQ(cgroupCpuQuota("garbage without fields", "0::"), 0u);
}

// View 6 is cheap enough for the sanitizer builds.
uint32_t surface[screenWidth * screenHeight];

TEST(Threads, ScheduleRendersAViewOnRealThreads) {
    buildPalette();
    const uint32_t cpus = static_cast<uint32_t>(__builtin_popcount(ownMask()));
    for (uint32_t cores : {1u, 4u, cpus < 32 ? cpus : 32u}) {
        for (uint32_t& pixel : surface) pixel = 0xFFFFFFFFu;
        runState = RunState{};
        runCheck = RunCheck{};
        runState.viewIndex = 6;
        runState.coreCount = cores;
        frameTarget = {reinterpret_cast<uint8_t*>(surface), screenWidth * 4};
        runView();
        EXPECT_EQ(runState.passTotal, knownViewSum[6]) << cores << " workers";
        EXPECT_TRUE(runCheck.valid) << cores << " workers: view sum " << runCheck.countedSum;
        EXPECT_EQ(runCheck.workersRan, cores);
        EXPECT_GT(runCheck.workerRunMicros, 0u) << "the workers' times reach the check";
        EXPECT_EQ(runState.nextRow, static_cast<int32_t>(599 + cores));
        int unwritten = 0;
        for (int row = 0; row < viewSize; ++row)
            for (int col = 100; col < 700; ++col) unwritten += surface[row * screenWidth + col] == 0xFFFFFFFFu;
        EXPECT_EQ(unwritten, 0) << cores << " workers";
    }
}

// Run by its own ctest entry, in a process of its own: the budget is counted
// from the process's first real-time view. Views of 50 ms on one worker until
// the worker is no longer real-time: it must leave SCHED_FIFO before the
// real-time views together reach the kernel's budget, take the highest normal
// priority, and not come back.
std::atomic<int> viewPolicy, viewNice;
void spinFiftyMs(int) {
    viewPolicy = sched_getscheduler(0);
    errno = 0;
    viewNice = getpriority(PRIO_PROCESS, 0);
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(50)) {
    }
}

long long budgetUs() {
    long long runtime = -1;
    if (FILE* file = std::fopen("/proc/sys/kernel/sched_rt_runtime_us", "r")) {
        if (std::fscanf(file, "%lld", &runtime) != 1) runtime = -1;
        std::fclose(file);
    }
    return runtime;
}

TEST(ThreadsBudget, RealTimeOnlyWhileTheRunFitsTheKernelsBudget) {
    const long long budget = budgetUs();
    if (!fifoAllowed()) GTEST_SKIP() << "needs SCHED_FIFO (root)";
    if (budget < 0) GTEST_SKIP() << "the kernel sets no real-time budget";
    const auto budgetTime = std::chrono::microseconds(budget);
    std::chrono::steady_clock::duration realTimeSpan{}, lastRealTimeEnd{};
    int fifoViews = 0, normalViews = 0, fifoAfterNormal = 0, topNice = 0;
    std::thread([&] {
        processRaisePriority();
        const auto first = std::chrono::steady_clock::now();
        while (normalViews < 3 && std::chrono::steady_clock::now() - first < 3 * budgetTime) {
            WorkerHandle h = workerCreateSuspended(spinFiftyMs, 0);
            workerSetTimeCritical(h);
            workerResume(h);
            workerWaitAll(1, &h);
            workerClose(h);
            if (viewPolicy.load() == SCHED_FIFO) {
                ++fifoViews;
                fifoAfterNormal += normalViews > 0;
                lastRealTimeEnd = std::chrono::steady_clock::now() - first;
            } else {
                ++normalViews;
                topNice += viewPolicy.load() == SCHED_OTHER && viewNice.load() == -20;
            }
        }
        realTimeSpan = lastRealTimeEnd;
    }).join();
    EXPECT_GT(fifoViews, 0) << "never real-time";
    EXPECT_EQ(normalViews, 3) << "still real-time after " << fifoViews << " views";
    EXPECT_EQ(topNice, normalViews) << "after the budget: SCHED_OTHER at nice -20";
    EXPECT_EQ(fifoAfterNormal, 0);
    EXPECT_LT(realTimeSpan, budgetTime) << "the real-time views went past the budget";
}

}  // namespace
