// The recording fake platform of the tests: every call of platform/platform.h
// is logged with the run state it saw, workers run for real on the calling
// thread when they are waited for, and the display is an off-screen buffer;
// the screening services (screening_services.h) answer what the test sets.
#pragma once

#include <cstdint>

#include "platform.h"
#include "screening_services.h"

enum class FakeCallKind : uint8_t {
    workerCreate,
    workerTimeCritical,
    workerPin,
    workerResume,
    workerWaitAll,
    workerClose,
    processStart,
    workerTimes,
    processorCount,
    clockNanos,
    workerViewSpan,
    workersPrepare,
    processCpuQuota,
    processRaisePriority,
    tickCount,
    messageBox,
    processExit,
    displayOpen,
    displayLock,
    displayClose,
    messageBoxOnly,
    errorIsTerminal,
    progressLine,
    interruptAsksStop,
    workerEnded,
    workerRanOn,
    processCpuNanos,
};

struct FakeCall {
    FakeCallKind kind;
    int32_t worker;       // the worker concerned, -1 for other calls
    uint32_t value;       // 1 for a worker created, ordinal, wait count, tick, exit code, quota, processors; the watched palette
                          // entry for displayOpen and displayLock, to see when it was built
    int32_t nextRow;      // the watched nextRow when the call came (0 if none)
    int32_t viewIndex;    // the watched viewIndex when the call came (0 if none)
};

constexpr int fakeCallCapacity = 32768;
constexpr int fakeHungCapacity = 64;
constexpr int fakeFramePitch = (screenWidth + 16) * 4;  // padded rows
constexpr uint32_t fakeUnwritten = 0xFFFFFFFFu;         // in no palette entry

// processExit throws this so that the test gets control back.
struct FakeExit {};

struct FakePlatform {
    // What the fake answers; set by the test after fakeReset.
    int processors;          // what processorCount answers
    uint32_t tickStart;      // the first tick; each later one is tickStep more
    uint32_t tickStep;
    bool scoreFromTicks;     // what scoreFromTicks answers
    uint64_t nanosStart;     // the first clockNanos; each later one is nanosStep more
    uint64_t nanosStep;
    // Where spanStep is set, the k-th wait's view (from 0) began at
    // spanStart + k x spanStep and ended spanLength later; else not measured.
    uint64_t spanStart;
    uint64_t spanStep;
    uint64_t spanLength;
    bool runWorkers;         // false: waited workers end without running
    bool failCreate[64];     // by creation call, counted from fakeReset
    bool errorTerminal;      // what errorIsTerminal answers
    WorkerEntry entryOverride;  // run by waited workers instead of their entry where set
    uint64_t workerCpuMicros[maxWorkers];  // what workerTimes answers, by worker number
    uint64_t workerRunMicros[maxWorkers];
    uint32_t cpuQuotaMilli;  // what processCpuQuota answers
    uint64_t processCpuStep;  // the k-th processCpuNanos (from 1) answers k x this; 0: not measured
    int stopAfterWaits;      // stopAsked turns true after this many waits; 0 never
    const char* stopSignal;  // what stopSignalName answers then; nullptr for "SIGINT"
    int processorBase;       // processorNumber(k) answers processorBase + k
    bool finerUnits;         // what finerWorkUnits answers
    bool hung[fakeHungCapacity];  // by worker number: never runs nor ends once resumed; the wait answers false
    int hungFromWait;             // the wait (from 1) from which `hung` holds; 0 for every wait
    bool refusePin[fakeHungCapacity];  // by worker number: its pins refused, so that it ran on no ordinal

    // What it saw.
    FakeCall calls[fakeCallCapacity];
    int callCount;           // may exceed the capacity; only the first are kept
    int createCalls;
    int tickCalls;
    int nanosCalls;
    int processCpuCalls;
    int waits;
    int workersRun;          // workers ended by a wait (whether or not they ran)
    int misuse;              // calls the contract does not allow
    const char* firstMisuse;
    char messageText[512];
    char messageCaption[128];
    char boxText[1024];      // the last messageBoxOnly
    char boxCaption[128];
    int progressLines;       // progressLine calls, "" included
    char progress[128];      // the last progress line
    uint32_t frame[fakeFramePitch / 4 * screenHeight];

    // The machine's own reports: what machineChecksRead answers for every
    // processor, but where risingSet, each read of processor risingProcessor
    // answers risingBy more than its read before; what processorSensorsRead
    // answers (the n-th read, from 0, each shown reading n * sensorsRiseBy
    // more) and the reads so far.
    MachineChecks machineChecks;
    bool risingSet;
    int risingProcessor;
    MachineChecks risingBy;
    int risingReads;
    int machineCheckReads;
    ProcessorSensors sensors;
    int64_t sensorsRiseBy;
    int sensorReads;
    // What processorPlaces answers: the places by ordinal and what is shown
    // (none by fakeReset, every place -1).
    TopologyShown topology;
    ProcessorPlace places[maxWorkers];
    // The log: the lines it holds when opened, each ended by a line break;
    // whether opening it fails; the lines appended, each ended by one; from
    // which append (from 1) on each fails: where a stop was asked, as a
    // write that never returned, else as a full disk (0: none fails).
    char logHeld[8192];
    bool logRefused;
    char bootId[40];  // what bootIdentity answers ("" by fakeReset: not known)
    char logAppended[32768];
    int logFailsFrom;
    int logAppends;
    // The files replaced whole: where replaceRefusal is set, replaceCheck and
    // replaceFile refuse with it as their reason; else the last replaceFile's
    // path and text are kept (a text longer than the record is refused), and
    // the replacements made counted. What sameFile answers.
    const char* replaceRefusal;
    char replacedPath[256];
    char replacedText[65536];
    int replacements;
    bool sameFiles;
};

extern FakePlatform fake;

// Clears the log, answers one processor, ticks 0, 1, 2 ... and the score
// from them, clock nanoseconds 0, 10^6, 2 x 10^6 ..., creates every worker,
// runs them, answers worker times and view spans of 0 (not measured) and no
// CPU quota, and fills the frame with fakeUnwritten.
void fakeReset();
// What every call records besides its own values: the run state's nextRow
// and viewIndex, and for the display calls a palette entry. The fake knows
// nothing of the kernel; the tests point it at the words. Kept over fakeReset.
void fakeWatch(const int32_t* nextRow, const int32_t* viewIndex, const uint32_t* paletteEntry);
