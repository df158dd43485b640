// How a Linux run ends early, on real threads and real signals: the view's
// workers end first, then the display is given back, then the process ends
// by the signal itself (or with exit code 1 for a failed display); the
// workers never see the signals; a signal ignored at start stays ignored.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "run_end.h"
#include "platform.h"

namespace {

int signalToSend;
pthread_t mainThread;

void sayGivenBack() { std::fputs("display given back\n", stderr); }

// Worker 0 sends the signal to the process, then both go on for a while:
// the run must not end before they have.
void signalThenWork(int worker) {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    const bool blocked = sigismember(&mask, SIGINT) && sigismember(&mask, SIGTERM) && sigismember(&mask, SIGHUP) &&
                         sigismember(&mask, SIGXCPU);
    // To the main thread itself once it waits: TSan holds back a signal for a
    // thread that is between two of the calls it intercepts (here, resuming
    // the other worker) until a later one, which a one-view run never makes.
    if (worker == 0) {
        usleep(50 * 1000);
        pthread_kill(mainThread, signalToSend);
    }
    // The view goes on until the handler has noted the signal, and a while after.
    for (int i = 0; i < 5000 && !runEndAsked(); ++i) usleep(1000);
    usleep(100 * 1000);
    std::fprintf(stderr, "worker %d ended, signals %s\n", worker, blocked ? "blocked" : "open");
}

void runOneView() {
    for (int i = 0; i < 2; ++i) workerCreateSuspended(signalThenWork, i);
    for (int i = 0; i < 2; ++i) workerResume(i);
    workerWaitAll(2);
    std::fputs("the wait returned\n", stderr);
}

class EndingSignal : public ::testing::TestWithParam<int> {};

TEST_P(EndingSignal, EndsTheRunAfterTheViewWithTheDisplayGivenBackAndThenByTheSignal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    signalToSend = GetParam();
    EXPECT_EXIT(
        {
            signalsCatch();
            setDisplayGiveBack(sayGivenBack);
            mainThread = pthread_self();
            runOneView();
            std::exit(0);
        },
        ::testing::KilledBySignal(GetParam()),
        "worker [01] ended, signals blocked\nworker [01] ended, signals blocked\ndisplay given back\n$");
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGXCPU),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

TEST(RunEnd, AFailedDisplayEndsTheRunWithOneLineAndExitCodeOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            signalsCatch();
            setDisplayGiveBack(sayGivenBack);
            runFailed("the window is gone");
            runFailed("a second failure is not told");
            endRunIfAsked();
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "^display given back\nzrtbench: the window is gone\n$");
}

TEST(RunEnd, NothingNotedReturnsAndASignalIgnoredAtStartStaysIgnored) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            signal(SIGHUP, SIG_IGN);
            signalsCatch();
            setDisplayGiveBack(sayGivenBack);
            endRunIfAsked();
            raise(SIGHUP);
            endRunIfAsked();
            std::fputs("still running\n", stderr);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "^still running\n$");
}

// For a mode that ends with its summary: the first interrupt, SIGTERM or
// SIGHUP only asks the runs to stop and the view ends as it would; a second
// one ends the run by that signal after the view, as without it; SIGXCPU ends
// it at once as ever.
TEST(RunEnd, AFirstStopSignalAsksToStopAndASecondEndsTheRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        int signal;
        const char* name;
    } cases[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                signalsCatch();
                setDisplayGiveBack(sayGivenBack);
                interruptAsksStop();
                if (stopAsked() || stopSignalName() != nullptr) std::exit(10);
                raise(c.signal);
                endRunIfAsked();
                std::fprintf(stderr, "after one: stop asked %d by %s, end asked %d\n", stopAsked(), stopSignalName(),
                             runEndAsked());
                raise(c.signal);
                std::fprintf(stderr, "after two: end asked %d\n", runEndAsked());
                endRunIfAsked();
                std::exit(0);
            },
            ::testing::KilledBySignal(c.signal),
            std::string("^after one: stop asked 1 by ") + c.name + ", end asked 0\nafter two: end asked 1\ndisplay given back\n$")
            << c.name;
    }
    EXPECT_EXIT(
        {
            signalsCatch();
            interruptAsksStop();
            raise(SIGXCPU);
            endRunIfAsked();
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGXCPU), "");
}

// After a mode's summary: a stop asked by SIGTERM or SIGHUP ends the process
// by that signal where it would end with exit 0, the summary written out
// first; Ctrl+C's end keeps its exit code, as does any other exit code.
TEST(RunEnd, AStopAskedBySigtermOrSighupEndsTheProcessByIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int signal : {SIGTERM, SIGHUP}) {
        EXPECT_EXIT(
            {
                signalsCatch();
                interruptAsksStop();
                raise(signal);
                std::fputs("summary\n", stdout);
                processExit(0);
            },
            ::testing::KilledBySignal(signal), "")
            << signal;
        EXPECT_EXIT(
            {
                signalsCatch();
                interruptAsksStop();
                raise(signal);
                processExit(3);
            },
            ::testing::ExitedWithCode(3), "")
            << signal;
    }
    EXPECT_EXIT(
        {
            signalsCatch();
            interruptAsksStop();
            raise(SIGINT);
            processExit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
