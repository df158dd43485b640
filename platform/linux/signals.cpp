// The signals that end a run, and the early end itself. A handler only notes
// the signal: SDL and Xlib are not safe in one, so the main thread acts on it
// in its wait, between two views.
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "run_end.h"

namespace {

constexpr int endingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGXCPU};

// The signal noted, or 0; lock-free, so a handler may store it.
std::atomic<int> endSignal;
bool caught[sizeof endingSignals / sizeof endingSignals[0]];
std::atomic<bool> failed;
std::atomic<bool> failureClaimed;
char failureLine[256];
void (*displayGiveBack)();

// Where a mode ends with its summary, the first SIGINT, SIGTERM or SIGHUP
// only asks it to stop; which one is kept for the summary and the end.
std::atomic<bool> interruptStops;
std::atomic<bool> stopNoted;
std::atomic<int> stopSignal;

bool asksStop(int signal) { return signal == SIGINT || signal == SIGTERM || signal == SIGHUP; }

void noteSignal(int signal) {
    if (asksStop(signal) && interruptStops.load() && !stopNoted.exchange(true)) {
        stopSignal.store(signal);
        return;
    }
    int none = 0;
    endSignal.compare_exchange_strong(none, signal);
}

// The signal's default action, unblocked, raised: the shell is to see it end us.
[[noreturn]] void endBy(int signal) {
    ::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    raise(signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    _exit(128 + signal);  // not reached: every one of these signals ends the process
}

sigset_t endingSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : endingSignals) sigaddset(&set, signal);
    return set;
}

}  // namespace

void signalsCatch() {
    for (unsigned i = 0; i < sizeof endingSignals / sizeof endingSignals[0]; ++i) {
        const int signal = endingSignals[i];
        struct sigaction old = {};
        sigaction(signal, nullptr, &old);
        // Ignored by whoever started us (nohup, a background job): left so.
        if (old.sa_handler == SIG_IGN) continue;
        caught[i] = true;
        struct sigaction action = {};
        action.sa_handler = noteSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(signal, &action, nullptr);
    }
}

sigset_t signalsBlock() {
    const sigset_t set = endingSet();
    sigset_t old;
    pthread_sigmask(SIG_BLOCK, &set, &old);
    return old;
}

void signalsRestore(const sigset_t& mask) { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }

void signalsDefault() {
    for (unsigned i = 0; i < sizeof endingSignals / sizeof endingSignals[0]; ++i)
        if (caught[i]) ::signal(endingSignals[i], SIG_DFL);
    const sigset_t set = endingSet();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void runFailed(const char* line) {
    bool unclaimed = false;
    if (!failureClaimed.compare_exchange_strong(unclaimed, true)) return;
    std::snprintf(failureLine, sizeof failureLine, "%s", line);
    failed.store(true, std::memory_order_release);
}

bool runEndAsked() { return endSignal.load() != 0 || failed.load(std::memory_order_acquire); }

void setDisplayGiveBack(void (*giveBack)()) { displayGiveBack = giveBack; }

void interruptAsksStop() { interruptStops.store(true); }

bool stopAsked() { return stopNoted.load(); }

const char* stopSignalName() {
    switch (stopSignal.load()) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        default: return nullptr;
    }
}

void endIfStopSignalled() {
    const int signal = stopSignal.load();
    if (signal != SIGTERM && signal != SIGHUP) return;
    const sigset_t set = endingSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    if (displayGiveBack != nullptr) displayGiveBack();
    displayGiveBack = nullptr;
    std::fflush(stdout);
    endBy(signal);
}

void endRunIfAsked() {
    if (!runEndAsked()) return;
    // Whatever else arrives from now on waits: the clean-up runs once.
    const sigset_t set = endingSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    if (displayGiveBack != nullptr) displayGiveBack();
    displayGiveBack = nullptr;
    if (failed.load(std::memory_order_acquire)) {
        std::fprintf(stderr, "zrtbench: %s\n", failureLine);
        std::fflush(stdout);
        _exit(1);
    }
    const int signal = endSignal.load();
    // The shell is to see this signal end us: its default action, unblocked.
    // A core of a run that ended as asked would tell nothing.
    if (signal == SIGXCPU) {
        const rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
    }
    endBy(signal);
}
