// The state shared by the driver and the workers for the whole run, and the
// surface the workers draw into.
#pragma once

#include <cstdint>

#include "kernel.h"

// The most workers a view can have: one per processor up to the Linux
// kernel's limit (the Windows program has 32 at most).
constexpr int maxWorkers = 8192;
constexpr int32_t passCount = 10;

// Its default values are the run as the program starts: view 7 first, ten
// passes to go, rows 600 wide, nothing counted yet.
struct RunState {
    int32_t nextRow = 0;                 // row-claim counter, set to the worker count - 1 before each view
    int32_t viewIndex = viewCount - 1;   // the view being rendered, 7 down to 0
    uint32_t passesLeft = passCount;
    uint32_t coreCount = 0;              // the workers per view: one per logical processor, or as asked
    int32_t rowWidth = viewSize;         // 600, the divisor of a view's width
    uint32_t startTick = 0;
    uint32_t passTotal = 0;              // escape indices of the current pass, added to atomically
    uint32_t runTotal = 0;               // sum over the passes of passTotal >> 3
    int32_t firstOrdinal = 0;            // the processor ordinal of worker 0; worker w is on firstOrdinal + w
    const int32_t* ordinals = nullptr;   // where set, worker w is on ordinals[w] instead (the run's plan keeps them)
    const int16_t* rowOrder = nullptr;   // where set, the view's k-th row handed out is rowOrder[k] instead of row k
};

// What became of one row of the view being rendered: the sum of its escape
// indices and the worker that rendered it, so that a row that miscomputed
// names its processor. The row worker writes every row's record each view;
// with work units they are gathered from the units' records.
struct RowRecord {
    uint32_t sum;
    int32_t worker;  // -1: not rendered; -2: in parts, by several workers
};

extern RunState runState;

// The row that the k-th claim of the view (0 <= k < viewSize, worker w's
// unclaimed first one being k = w) hands out.
inline int32_t rowOfClaim(int32_t k) { return runState.rowOrder != nullptr ? runState.rowOrder[k] : k; }
// The processor ordinal worker `w` is pinned to in the run going.
inline int32_t workerOrdinal(int w) { return runState.ordinals != nullptr ? runState.ordinals[w] : runState.firstOrdinal + w; }
extern RowRecord rowRecords[viewSize];
extern FrameTarget frameTarget;
