// The state shared by the driver and the workers for the whole run.
#pragma once

#include <cstdint>

#include "kernel/kernel.h"

constexpr int maxWorkers = 32;
constexpr int32_t passCount = 10;

typedef uintptr_t WorkerHandle;  // opaque to the driver; 0 means none

struct RunState {
    int32_t nextRow;      // row-claim counter, set to coreCount - 1 before each view
    int32_t viewIndex;    // the view being rendered, 7 down to 0
    uint32_t passesLeft;
    uint32_t coreCount;   // logical processors, and workers per view
    int32_t rowWidth;     // 600, the divisor of a view's width
    uint32_t startTick;
    uint32_t passTotal;   // escape indices of the current pass, added to atomically
    uint32_t runTotal;    // sum over the passes of passTotal >> 3
    WorkerHandle workers[maxWorkers];
    uint32_t processMask;
    uint32_t systemMask;
};

extern RunState runState;
extern FrameTarget frameTarget;
