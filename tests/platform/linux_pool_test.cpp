// The Linux worker pool for real: workers held until resumed, the wait for
// all of them with its frames, real-time levels, who watches the gate and
// where the main thread waits, the slots, a worker's times, the view's span,
// and one view rendered by the schedule on real threads.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "result_check.h"
#include "schedule.h"
#include "present.h"
#include "services.h"
#include "platform.h"
#include "known_sums.h"
#include "linux_cpus.h"

namespace {

constexpr int testWorkers = 64;
std::atomic<int> started[testWorkers];
std::atomic<int> ended[testWorkers];
std::atomic<int> presents;
std::atomic<int> watched;  // workers countPresent looks at
std::atomic<bool> lastPresentAfterAllEnded;

void clearFlags() {
    for (int i = 0; i < testWorkers; ++i) started[i] = ended[i] = 0;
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

// The calling thread's processors as one number a test can compare:
// processor p is bit p (this machine's are below 64).
uint64_t ownMask() {
    uint64_t mask = 0;
    for (int cpu : ownCpus())
        if (cpu < 64) mask |= uint64_t{1} << cpu;
    return mask;
}

// Bit of the k-th processor of `mask`.
uint64_t kthOf(uint64_t mask, int k) {
    for (; mask != 0; mask &= mask - 1)
        if (k-- == 0) return mask & -mask;
    return 0;
}

void markStarted(int w) {
    started[w] = 1;
    ended[w] = 1;
}

TEST(Threads, NothingRunsUntilResumed) {
    clearFlags();
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(workerCreateSuspended(markStarted, i));
    sleepMs(50);  // time enough for a thread that was not held to run
    for (int i = 0; i < 4; ++i) EXPECT_EQ(started[i].load(), 0) << "worker " << i << " ran before its resume";
    workerResume(2);
    workerWaitAll(4);  // only worker 2 was resumed: the wait is for it
    EXPECT_EQ(started[2].load(), 1);
    EXPECT_EQ(started[0].load() + started[1].load() + started[3].load(), 0);
    for (int i : {0, 1, 3}) workerResume(i);
    workerWaitAll(4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(started[i].load(), 1) << "worker " << i;
        workerClose(i);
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
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(workerCreateSuspended(endWhenPresented, i));
    for (int i = 0; i < 3; ++i) workerResume(i);
    workerWaitAll(3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ended[i].load(), 1) << "wait returned before worker " << i << " ended";
    EXPECT_TRUE(sawFrames.load()) << "no frames presented while a worker ran";
    EXPECT_GE(presents.load(), 4);
    EXPECT_TRUE(lastPresentAfterAllEnded.load()) << "no frame presented after the last worker ended";
    for (int i = 0; i < 3; ++i) workerClose(i);
    setFramePresenter(nullptr);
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
        workerCreateSuspended(recordLevel, 0);
        workerSetTimeCritical(0);
        workerResume(0);
        workerWaitAll(1);
        workerClose(0);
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
    const int cpu = ownCpus().back();
    std::thread([&] {
        pinSelfTo(cpu);
        processRaisePriority();
        workersPrepare(0);  // the processors as the stand-in has them
        for (int i = 0; i < 2; ++i) {
            workerCreateSuspended(yieldUntilWorker1, i);
            workerSetTimeCritical(i);
            workerPin(i, 0);
        }
        for (int i = 0; i < 2; ++i) workerResume(i);
        workerWaitAll(2);
        for (int i = 0; i < 2; ++i) workerClose(i);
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
std::atomic<uint64_t> maskInRun[2];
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
std::atomic<pid_t> standInTid;
template <typename Views>
void onMainStandIn(bool shown, Views views) {
    std::thread([&] {
        standInTid = static_cast<pid_t>(gettid());
        processRaisePriority();
        workersPrepare(0);  // the processors as the stand-in has them
        setFramePresenter(shown ? noPicture : nullptr);
        views();
        setFramePresenter(nullptr);
    }).join();
}

// One view; `whileWatching` runs just after its end.
template <typename Look>
void viewOfTwo(bool pinned, Look whileWatching) {
    worker0Done = false;
    for (int i = 0; i < 2; ++i) {
        workerCreateSuspended(endInTurn, i);
        workerSetTimeCritical(i);
        // An ordinal past the process's processors: all of them.
        workerPin(i, pinned ? i : maxWorkers);
    }
    for (int i = 0; i < 2; ++i) workerResume(i);
    workerWaitAll(2);
    whileWatching();
    for (int i = 0; i < 2; ++i) workerClose(i);
}

struct AfterView {
    double worker0Ms, worker1Ms;
    bool worker0OnMain;            // worker 0's run was the stand-in's own
    int mainPolicy, mainPriority;  // the stand-in's level while worker 1 watches
    uint64_t mainMask;             // and its processors
};
// The CPU time each worker's thread takes from the end of its run until 50 ms
// after the view's end, and what the main thread's stand-in ran at meanwhile.
AfterView cpuMsAfterView(bool pinned) {
    AfterView used = {-1, -1, false, -1, -1, 0};
    onMainStandIn(false, [&] {
        viewOfTwo(pinned, [&] {
            const Level level = ownLevel();
            used.mainPolicy = level.policy;
            used.mainPriority = level.priority;
            used.mainMask = ownMask();
            sleepMs(50);
            used.worker0Ms = cpuMs(workerClocks[0]) - cpuMsAtEnd[0];
            used.worker1Ms = cpuMs(workerClocks[1]) - cpuMsAtEnd[1];
            used.worker0OnMain = workerTids[0] == standInTid;
        });
    });
    return used;
}

// Off-screen, the main thread makes worker 0's run itself, pinned to worker
// 0's processor below the workers, and then sees the others' end without
// being woken; where the workers share processors, worker 0 is a thread of
// its own, which sleeps at once.
TEST(Threads, RealTimeWorkersWatchTheGateForAWhileWhereEachHasAProcessor) {
    if (!fifoAllowed()) GTEST_SKIP() << "needs SCHED_FIFO (root)";
    if (ownCpus().size() < 2) GTEST_SKIP() << "needs two processors, one for each worker";
    const uint64_t processMask = ownMask();
    const AfterView own = cpuMsAfterView(true);
    EXPECT_TRUE(own.worker0OnMain) << "worker 0 ran on a thread of its own";
    EXPECT_GE(own.worker0Ms, 1.0) << "the main thread slept after worker 0's run rather than watch";
    EXPECT_GE(own.worker1Ms, 1.0) << "worker 1 slept at once";
    EXPECT_LE(own.worker1Ms, 10.0) << "worker 1 did not go to sleep";
    EXPECT_EQ(own.mainPolicy, SCHED_FIFO);
    EXPECT_EQ(own.mainPriority, mainSpinPriority);
    EXPECT_LT(mainSpinPriority, workerPriority) << "the main thread must wait below the workers";
    EXPECT_EQ(own.mainMask, kthOf(processMask, 0)) << "the main thread is not beside worker 0";
    const AfterView sharing = cpuMsAfterView(false);
    EXPECT_FALSE(sharing.worker0OnMain) << "the main thread made worker 0's run where it is not pinned beside it";
    EXPECT_LT(sharing.worker0Ms, 0.5) << "a worker without a processor of its own watched the gate";
    EXPECT_LT(sharing.worker1Ms, 0.5) << "a worker without a processor of its own watched the gate";
    EXPECT_EQ(sharing.mainPriority, mainThreadPriority) << "the main thread stayed below workers that do not watch";
    EXPECT_EQ(sharing.mainMask, processMask) << "the main thread stayed pinned";
}

// With a picture shown, the first worker to end other than worker 0 watches at
// SCHED_IDLE, leaving its processor to the window system, and the main thread
// waits beside worker 0. The next view runs the lowered worker real-time again
// and still pins each worker to its own processor of the process, although the
// main thread's own processors are now only worker 0's.
TEST(Threads, WithAPictureOneWorkerWatchesAtTheLowestLevelAndTheNextViewIsAsBefore) {
    if (!fifoAllowed()) GTEST_SKIP() << "needs SCHED_FIFO (root)";
    const uint64_t processMask = ownMask();
    if (ownCpus().size() < 2) GTEST_SKIP() << "needs two processors, one for each worker";
    int watching[2] = {-1, -1};
    uint64_t mainMask = 0;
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
    EXPECT_EQ(mainMask, kthOf(processMask, 0)) << "the main thread is not beside worker 0";
    for (int w = 0; w < 2; ++w) {
        EXPECT_EQ(policyInRun[w].load(), SCHED_FIFO) << "worker " << w << " ran below real time";
        EXPECT_EQ(maskInRun[w].load(), kthOf(processMask, w)) << "worker " << w;
    }
}

// The ordinal each worker's run was held to: its pin's where the pin held one
// processor, none for an ordinal past the process's processors (pinned to
// all of them), and worker 0's where the main thread made its run beside it.
std::atomic<int> cpuInRun[2];
void noteCpu(int w) { cpuInRun[w] = sched_getcpu(); }

TEST(Threads, WorkerRanOnIsTheOrdinalItsPinHeld) {
    const std::vector<int> cpus = ownCpus();
    if (cpus.size() < 2) GTEST_SKIP() << "needs two processors, one for each worker";
    const struct {
        int ordinal[2];
        int ranOn[2];
    } cases[] = {
        {{1, 0}, {1, 0}},
        {{0, maxWorkers}, {0, -1}},
        {{maxWorkers, maxWorkers}, {-1, -1}},
    };
    for (const auto& c : cases) {
        int ranOn[2] = {-2, -2};
        onMainStandIn(false, [&] {
            for (int i = 0; i < 2; ++i) {
                ASSERT_TRUE(workerCreateSuspended(noteCpu, i));
                workerSetTimeCritical(i);
                workerPin(i, c.ordinal[i]);
            }
            for (int i = 0; i < 2; ++i) workerResume(i);
            EXPECT_TRUE(workerWaitAll(2));
            for (int i = 0; i < 2; ++i) {
                ranOn[i] = workerRanOn(i);
                workerClose(i);
            }
        });
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(ranOn[i], c.ranOn[i]) << "worker " << i << " pinned to ordinal " << c.ordinal[i];
            if (c.ranOn[i] >= 0) {
                EXPECT_EQ(cpuInRun[i].load(), cpus[static_cast<size_t>(c.ranOn[i])]) << "worker " << i;
            }
        }
    }
}

std::atomic<int> runs;
void countRun(int) { ++runs; }

// More workers than the Windows program's 32, numbers reused after their
// close, and none past the pool or twice at once.
TEST(Threads, SlotsReusedAfterCloseAndNoNumberTwice) {
    runs = 0;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < testWorkers; ++i) ASSERT_TRUE(workerCreateSuspended(countRun, i)) << "round " << round;
        EXPECT_FALSE(workerCreateSuspended(countRun, 5)) << "worker 5 made twice";
        EXPECT_FALSE(workerCreateSuspended(countRun, maxWorkers)) << "a worker past the pool";
        EXPECT_FALSE(workerCreateSuspended(countRun, -1));
        for (int i = 0; i < testWorkers; ++i) workerResume(i);
        workerWaitAll(testWorkers);
        for (int i = 0; i < testWorkers; ++i) workerClose(i);
    }
    EXPECT_EQ(runs.load(), 3 * testWorkers);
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
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(workerCreateSuspended(busyOrSleeping, i));
    const uint64_t before = clockNanos();
    for (int i = 0; i < 2; ++i) workerResume(i);
    workerWaitAll(2);
    const uint64_t after = clockNanos();
    uint64_t cpu[2], run[2];
    for (int i = 0; i < 2; ++i) workerTimes(i, &cpu[i], &run[i]);
    // The view's span: its first start and last end, on the platform's clock, within the wait.
    uint64_t firstStart = 0, lastEnd = 0;
    workerViewSpan(&firstStart, &lastEnd);
    EXPECT_GT(firstStart, before);
    EXPECT_GE(lastEnd, firstStart + 30000000u) << "worker 1 slept 30 ms";
    EXPECT_LT(lastEnd, after);
    EXPECT_GE(cpu[0], 20000u);
    EXPECT_GE(run[0], cpu[0]) << "the span holds the CPU time spent in it";
    EXPECT_GE(run[1], 30000u);
    EXPECT_LT(cpu[1], run[1] / 2) << "a sleeping worker is not counted as computing";
    for (int i = 0; i < 2; ++i) workerClose(i);

    uint64_t c = 1, r = 1;
    workerTimes(0, &c, &r);
    EXPECT_EQ(c, 0u) << "a closed worker has no times";
    EXPECT_EQ(r, 0u);
}

// Views of a millisecond, back to back, each worker watching the gate
// between them: a window is left open (times 0) until it is some 10 ms
// long, and the one that closes holds every run since the last.
void busyOneMs(int) {
    const uint64_t start = threadCpuMicros();
    while (threadCpuMicros() - start < 1000) {
    }
}

TEST(Threads, AWorkerThatKeepsItsProcessorSpansShortViewsWithOneWindow) {
    if (!fifoAllowed()) GTEST_SKIP() << "needs SCHED_FIFO (root)";
    if (ownCpus().size() < 2) GTEST_SKIP() << "needs two processors, one for each worker";
    constexpr int views = 40;
    uint64_t cpu[views][2] = {}, run[views][2] = {};
    onMainStandIn(false, [&] {
        for (int v = 0; v < views; ++v) {
            for (int i = 0; i < 2; ++i) {
                workerCreateSuspended(busyOneMs, i);
                workerSetTimeCritical(i);
                workerPin(i, i);
            }
            for (int i = 0; i < 2; ++i) workerResume(i);
            workerWaitAll(2);
            for (int i = 0; i < 2; ++i) workerTimes(i, &cpu[v][i], &run[v][i]);
            for (int i = 0; i < 2; ++i) workerClose(i);
        }
    });
    for (int w = 0; w < 2; ++w) {
        SCOPED_TRACE(testing::Message() << "worker " << w);
        int open = 0, spanning = 0;
        for (int v = 0; v < views; ++v) {
            if (run[v][w] == 0) {
                EXPECT_EQ(cpu[v][w], 0u) << "view " << v;
                ++open;
                continue;
            }
            EXPECT_GE(run[v][w], cpu[v][w]) << "view " << v;
            // Closed once 10 ms long, at the end of a run of 1 ms.
            EXPECT_LT(run[v][w], 30000u) << "view " << v << ": a window left open too long";
            if (run[v][w] >= 10000 && cpu[v][w] >= 5000) ++spanning;
        }
        EXPECT_GT(open, views / 2) << "windows closed after most views";
        EXPECT_GE(spanning, 1) << "no window held the runs of several views";
    }
}

// A worker that slept between views is weighed from its run's start: the
// time between views is not counted as time it was denied its processor.
// Worker 1 is weighed: worker 0's run may be the main thread's own, whose
// window runs on over the driver's time between views.
void busyTwentyMs(int) {
    const uint64_t start = threadCpuMicros();
    while (threadCpuMicros() - start < 20000) {
    }
}

TEST(Threads, WorkerTimesLeaveOutTheSleepBetweenViews) {
    uint64_t cpu = 0, run = 0;
    for (int view = 0; view < 2; ++view) {
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(workerCreateSuspended(busyTwentyMs, i));
        for (int i = 0; i < 2; ++i) workerResume(i);
        workerWaitAll(2);
        workerTimes(1, &cpu, &run);
        for (int i = 0; i < 2; ++i) workerClose(i);
        if (view == 0) sleepMs(60);  // past any watch of the gate: the worker sleeps
    }
    EXPECT_GE(cpu, 20000u);
    EXPECT_GE(run, cpu);
    EXPECT_LT(run, 50000u) << "the 60 ms between the views were counted";
}

// View 6 is cheap enough for the sanitizer builds.
uint32_t surface[screenWidth * screenHeight];

TEST(Threads, ScheduleRendersAViewOnRealThreads) {
    buildPalette();
    const uint32_t cpus = static_cast<uint32_t>(ownCpus().size());
    // And more workers than processors or the Windows program's 32.
    for (uint32_t cores : {1u, 4u, cpus, 40u}) {
        runCheck = RunCheck{};
        // Views of some milliseconds, until a worker's window has closed:
        // one that keeps its processor leaves it open for 10 ms.
        const uint64_t until = clockNanos() + 100 * 1000 * 1000;
        for (int view = 0; view == 0 || (runCheck.workerRunMicros == 0 && clockNanos() < until); ++view) {
            for (uint32_t& pixel : surface) pixel = 0xFFFFFFFFu;
            runState = RunState{};
            runState.viewIndex = 6;
            runState.coreCount = cores;
            frameTarget = {reinterpret_cast<uint8_t*>(surface), screenWidth * 4};
            runView(RunPlan{});
            EXPECT_EQ(runState.passTotal, knownViewSum[6]) << cores << " workers";
            EXPECT_TRUE(runCheck.valid) << cores << " workers: view sum " << runCheck.countedSum;
            EXPECT_EQ(runCheck.workersRan, cores);
            EXPECT_EQ(runState.nextRow, static_cast<int32_t>(599 + cores));
            int unwritten = 0;
            for (int row = 0; row < viewSize; ++row)
                for (int col = 100; col < 700; ++col) unwritten += surface[row * screenWidth + col] == 0xFFFFFFFFu;
            EXPECT_EQ(unwritten, 0) << cores << " workers";
        }
        EXPECT_GT(runCheck.workerRunMicros, 0u) << "the workers' times reach the check";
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
            workerCreateSuspended(spinFiftyMs, 0);
            workerSetTimeCritical(0);
            workerResume(0);
            workerWaitAll(1);
            workerClose(0);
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

// Where the run plan asks that every run be made by a worker thread (the
// screening modes), the main thread makes no worker's run even where it would
// off-screen, so that a hang in a run leaves it free to see the deadline.
// Run in a process of its own: the request holds for the rest of the process.
TEST(ThreadsOnPool, TheMainThreadMakesNoRunOnceAsked) {
    if (!fifoAllowed()) GTEST_SKIP() << "needs SCHED_FIFO (root)";
    if (ownCpus().size() < 2) GTEST_SKIP() << "needs two processors, one for each worker";
    EXPECT_TRUE(cpuMsAfterView(true).worker0OnMain) << "off-screen the main thread makes worker 0's run";
    workersRunOnPool();
    EXPECT_FALSE(cpuMsAfterView(true).worker0OnMain) << "the main thread made worker 0's run after workersRunOnPool";
    EXPECT_FALSE(cpuMsAfterView(true).worker0OnMain) << "a second view's worker 0 ran on the main thread";
}
