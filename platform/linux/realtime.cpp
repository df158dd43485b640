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
    plan.watch = plan.realTime && facts.eachAlone && facts.mainRealTime;
    plan.mainBeside = plan.watch;
    // Off-screen the main thread waits on worker 0's processor below the
    // workers: it runs only once worker 0 has ended, and then sees the last
    // worker's end at once instead of being woken tens of microseconds later.
    // With a picture shown it sleeps there instead, above the workers, so
    // that the window system keeps the processor the first worker leaves.
    plan.mainSpins = plan.watch && !facts.pictureShown;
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
