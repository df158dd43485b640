// The recording fake platform of the tests: every call of platform/platform.h
// is logged with the run state it saw, workers run for real on the calling
// thread when they are waited for, and the display is an off-screen buffer.
#pragma once

#include <cstdint>

#include "platform.h"

enum class FakeCallKind : uint8_t {
    workerCreate,
    workerTimeCritical,
    workerAffinity,
    workerResume,
    workerWaitAll,
    workerClose,
    processStart,
    processAffinity,
    processRaisePriority,
    tickCount,
    messageBox,
    processExit,
    displayOpen,
    displayLock,
    displayClose,
};

struct FakeCall {
    FakeCallKind kind;
    WorkerHandle handle;  // the worker concerned, 0 for other calls
    uint32_t value;       // worker number, mask, wait count, tick, exit code; the watched palette
                          // entry for displayOpen and displayLock, to see when it was built
    int32_t nextRow;      // the watched nextRow when the call came (0 if none)
    int32_t viewIndex;    // the watched viewIndex when the call came (0 if none)
};

constexpr int fakeCallCapacity = 16384;
constexpr int fakeFramePitch = (screenWidth + 16) * 4;  // padded rows
constexpr uint32_t fakeUnwritten = 0xFFFFFFFFu;         // in no palette entry

// processExit throws this so that the test gets control back.
struct FakeExit {};

struct FakePlatform {
    // What the fake answers; set by the test after fakeReset.
    uint32_t processMask;
    uint32_t systemMask;
    uint32_t tickStart;      // the first tick; each later one is tickStep more
    uint32_t tickStep;
    bool runWorkers;         // false: waited workers end without running
    bool failCreate[64];     // by creation call, counted from fakeReset

    // What it saw.
    FakeCall calls[fakeCallCapacity];
    int callCount;           // may exceed the capacity; only the first are kept
    int createCalls;
    int tickCalls;
    int workersRun;          // workers ended by a wait (whether or not they ran)
    int misuse;              // calls the contract does not allow
    const char* firstMisuse;
    char messageText[256];
    char messageCaption[128];
    uint32_t frame[fakeFramePitch / 4 * screenHeight];
};

extern FakePlatform fake;

// Clears the log, answers a process mask of 0x1 and ticks 0, 1, 2 ..., creates
// every worker, runs them, and fills the frame with fakeUnwritten.
void fakeReset();
// What every call records besides its own values: the run state's nextRow
// and viewIndex, and for the display calls a palette entry. The fake knows
// nothing of the kernel; the tests point it at the words. Kept over fakeReset.
void fakeWatch(const int32_t* nextRow, const int32_t* viewIndex, const uint32_t* paletteEntry);
