// A worker thread's CPU-time window: the thread's CPU time against the real
// time, from where the window opened to its close after a run, which tells
// what share of its time the worker really ran.
#pragma once

#include <pthread.h>

#include <cstdint>

// The least real time of a window left open across views.
constexpr uint64_t windowSpanNs = 10 * 1000 * 1000;

struct CpuWindow {
    // Over the window closed after the last run: the CPU time of the thread
    // that made it, and the real time; 0 if left open.
    uint64_t cpuMicros;
    uint64_t windowMicros;
    // Where that thread's clocks read as its window opened, in ns.
    uint64_t cpuMark;
    uint64_t wallMark;
    pthread_t markThread;
    bool marked;
};

// Before a run on the calling thread: the window opens with this run unless
// `held`, the thread has held its processor since the window it ran on
// closed or was left open.
void windowOpen(CpuWindow& window, bool held);
// After a run that ended at `runEndNs` (nowNs): the window closed and its
// times given, or, where the thread keeps its processor until its next run
// and the window is shorter than windowSpanNs, left open and both times 0.
void windowClose(CpuWindow& window, uint64_t runEndNs, bool keepsProcessor);
