// A worker thread's CPU-time window: the thread's CPU time against the real
// time, from where the window opened to its close, which tells what share of
// its time the worker really ran. A window is never dropped: one left open
// after a run closes where its thread next parks (sleeps), and is given with
// the times of the thread's next run.
#pragma once

#include <pthread.h>

#include <cstdint>

// The least real time of a window left open across views.
constexpr uint64_t windowSpanNs = 10 * 1000 * 1000;

struct CpuWindow {
    // Over the windows closed since the run before and at this run's end: the
    // CPU time of the threads that made them, and the real time; 0 where none
    // closed.
    uint32_t cpuMicros;
    uint32_t windowMicros;
    // Closed where the thread parked, not yet given.
    uint32_t parkedCpuMicros;
    uint32_t parkedWindowMicros;
    // Where that thread's clocks read as its window opened, in ns.
    uint64_t cpuMark;
    uint64_t wallMark;
    pthread_t markThread;
    bool marked;
    bool leftOpen;  // after a run, the window goes on while the thread holds its processor
};

// Before a run on the calling thread: the window opens with this run unless
// `held`, the thread has held its processor since the window it ran on
// closed or was left open.
void windowOpen(CpuWindow& window, bool held);
// After a run that ended at `runEndNs` (nowNs): the window closed and its
// times given (with those of a window closed where the thread parked), or,
// where the thread keeps its processor until its next run and the window is
// shorter than windowSpanNs, left open and only those earlier times given.
void windowClose(CpuWindow& window, uint64_t runEndNs, bool keepsProcessor);
// The calling thread is about to sleep: a window it left open closes here.
void windowPark(CpuWindow& window);
