// The real-time policy of a view: plain functions of what the pool knows.
#include "realtime.h"

#include <cstdlib>

ViewPlan planView(const ViewFacts& facts) {
    ViewPlan plan = {};
    plan.realTime = facts.realTimeLeft;
    // A sleeping processor of a virtual machine takes tens of microseconds to
    // wake, and every view's start waited for the slowest; watching helps only
    // where no worker waits for a processor that another watches, and where
    // the main thread, real-time too, can take a processor back.
    // A run kept at one normal level (views of a millisecond or so, for
    // hours) watches too: its workers' wakes were a fifth of a short view.
    plan.watch = (plan.realTime || facts.oneLevel) && facts.eachAlone && facts.mainRealTime;
    // Beside a worker the main thread sleeps on a processor that is awake,
    // so the last worker's end wakes it in microseconds, not tens of them.
    plan.mainBeside = plan.watch;
    // Off-screen the main thread waits on worker 0's processor below the
    // real-time workers: it runs only once worker 0 has ended, and then sees
    // the last worker's end at once instead of being woken tens of
    // microseconds later. With a picture shown, or normal workers (which a
    // real-time main thread spinning there would starve), it sleeps there
    // instead, above the workers, so that the window system keeps the
    // processor the first worker leaves.
    plan.mainSpins = plan.watch && plan.realTime && !facts.pictureShown;
    // Normal workers off-screen: worker 0's end wakes the main thread on its
    // own processor, at once, and it watches there for the others' end.
    plan.mainAfter0 = plan.watch && !plan.realTime && !facts.pictureShown;
    return plan;
}

bool workerWatches(const ViewPlan& plan, int worker) { return plan.watch && !(plan.mainSpins && worker == 0); }

bool workerLowers(const ViewPlan& plan, bool pictureShown, int worker, int viewWorkers, bool firstToEnd) {
    return plan.watch && pictureShown && (worker != 0 || viewWorkers == 1) && firstToEnd;
}

bool realTimeFits(long long realTimeSoFarNs, long long longestViewNs, long long budgetNs) {
    return budgetNs < 0 || realTimeSoFarNs + longestViewNs < budgetNs;
}

long long budgetFromText(const char* text) {
    char* end = nullptr;
    const long long runtime = std::strtoll(text, &end, 10);
    if (end == text || runtime < 0) return -1;
    return runtime * 1000;
}
