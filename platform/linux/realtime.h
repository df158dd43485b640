// How a view runs on Linux, decided from plain facts so that a test can ask
// without root or timing: real time or not, whether ended workers watch the
// gate or sleep, and where the main thread waits for the view's end.
#pragma once

struct ViewFacts {
    bool realTimeLeft;  // the run still fits the kernel's real-time budget
    bool eachAlone;     // every worker of the view is pinned to a processor no other has
    bool mainRealTime;  // the main thread runs SCHED_FIFO
    bool pictureShown;  // a window shows the surface
    bool oneLevel;      // the run keeps its workers at the highest normal priority throughout (the screens)
};

struct ViewPlan {
    bool realTime;    // the workers run SCHED_FIFO
    bool watch;       // ended workers watch the gate for a while before they sleep
    bool mainBeside;  // the main thread is pinned to worker 0's processor
    bool mainSpins;   // and makes worker 0's run itself there, then watches for the view's end
    bool mainAfter0;  // or sleeps there until worker 0's end wakes it, then watches for the others'
};

ViewPlan planView(const ViewFacts& facts);

// Whether worker `worker` watches the gate after its run: not worker 0 where
// the main thread watches for the end on its processor.
bool workerWatches(const ViewPlan& plan, int worker);
// Whether, with a picture shown, the worker watches at the lowest priority
// (SCHED_IDLE), leaving its processor to the window system: the first of the
// view to end, other than worker 0 unless it is alone.
bool workerLowers(const ViewPlan& plan, bool pictureShown, int worker, int viewWorkers, bool firstToEnd);

// Whether a real-time view may still start: the real-time time so far and the
// longest view yet together below the budget; a budget below 0 is none.
bool realTimeFits(long long realTimeSoFarNs, long long longestViewNs, long long budgetNs);
// The budget from the text of /proc/sys/kernel/sched_rt_runtime_us, in ns;
// -1 for none ("-1", or text that is not a number).
long long budgetFromText(const char* text);
