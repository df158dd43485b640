// The state shared by the driver and the workers for the whole run, and the
// surface the workers draw into.
#pragma once

#include <cstdint>

#include "kernel.h"

constexpr int maxWorkers = 32;
constexpr int32_t passCount = 10;

// Its default values are the run as the program starts: view 7 first, ten
// passes to go, rows 600 wide, nothing counted yet.
struct RunState {
    int32_t nextRow = 0;                 // row-claim counter, set to the worker count - 1 before each view
    int32_t nextUnit = 0;                // work-unit claim counter (Linux), set to the worker count - 1 before each view
    int32_t viewIndex = viewCount - 1;   // the view being rendered, 7 down to 0
    uint32_t passesLeft = passCount;
    uint32_t coreCount = 0;              // logical processors, and workers per view
    int32_t rowWidth = viewSize;         // 600, the divisor of a view's width
    uint32_t startTick = 0;
    uint32_t passTotal = 0;              // escape indices of the current pass, added to atomically
    uint32_t runTotal = 0;               // sum over the passes of passTotal >> 3
    uintptr_t workers[maxWorkers] = {};  // the platform's handles of the view's workers; 0 means none
    uint32_t processMask = 0;
    uint32_t systemMask = 0;
};

extern RunState runState;
extern FrameTarget frameTarget;
