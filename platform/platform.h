// The services the driver needs from the operating system. Each platform
// folder defines every function here; the build links exactly one of them
// (win32/, linux/, or the recording fake of the tests). Only the main thread
// calls these; workers call none.
#pragma once

#include <cstdint>

#include "run_state.h"

// A worker thread, opaque to the driver; 0 means none. The run state keeps
// the handles of a view's workers.
typedef uintptr_t WorkerHandle;
// Where a worker starts: the kernel's renderWorker, given the worker number.
typedef void (*WorkerEntry)(int worker);

// --- Threads and process ---------------------------------------------------

// The program's first call: claims what a run needs before anything else is
// touched; where another benchmark already runs, says so and ends (exit 1).
void processStart();

// A thread that will run entry(worker) but runs nothing until resumed.
// Returns 0 when no thread can be created.
WorkerHandle workerCreateSuspended(WorkerEntry entry, int worker);
// Highest priority for a worker; ignored where the system refuses it. On Linux
// real-time only while the run fits the kernel's real-time budget, the highest
// normal priority after that.
void workerSetTimeCritical(WorkerHandle worker);
// Pins the worker to the processors in `mask`; a mask outside the process's
// is refused by the system and the worker runs wherever it is put. On Linux
// bit i names the i-th processor the process may use, not processor i.
void workerSetAffinity(WorkerHandle worker, uint32_t mask);
// Lets a suspended worker start. On Linux the resumed workers start together,
// with one wake, when the main thread next waits for them (or closes them).
void workerResume(WorkerHandle worker);
// Returns only once every one of the `count` workers has ended.
void workerWaitAll(int count, const WorkerHandle* workers);
// Releases a worker that has ended.
void workerClose(WorkerHandle worker);
// A worker's own CPU time, and the time from its resume until the wait saw
// every worker of the view ended, in microseconds; called after the wait and
// before the close. Both 0 where the platform cannot measure them.
void workerTimes(WorkerHandle worker, uint64_t* cpuMicros, uint64_t* runMicros);

// The processors this process may run on (low 32 bits) and those the system has.
void processAffinity(uint32_t* processMask, uint32_t* systemMask);
// The CPU time the process may use per second of real time, in thousandths of
// a processor (2000: two processors' worth); 0 where nothing limits it.
uint32_t processCpuQuota();
// Raises the whole process to the real-time class where it may; else nothing.
void processRaisePriority();
// Milliseconds from a monotonic clock, wrapping modulo 2^32.
uint32_t tickCount();
// A modal box with `text` (lines broken at carriage returns) titled `caption`;
// returns when it is closed.
void messageBox(const char* text, const char* caption);
// Ends the process with `exitCode`: 0 for a run that ended as it should.
[[noreturn]] void processExit(int exitCode);
// What the program was built for, in a few words (e.g. "64-bit Linux").
const char* platformName();

// --- Command-line programs -----------------------------------------------------

// The box of messageBox on the screen only, printing nothing; returns at once
// where there is no screen to show it on.
void messageBoxOnly(const char* text, const char* caption);
// True when standard error is a terminal, where a line can be rewritten in place.
bool errorIsTerminal();
// Writes `line` on standard error over the one written last; "" erases it.
void progressLine(const char* line);

// --- Display -----------------------------------------------------------------

// Creates the window, takes the 800 x 600 x 32 mode, creates the primary surface.
void displayOpen();
// Locks the surface for the whole run and returns where to draw. Where no
// surface can be had, returns an off-screen 800 x 600 buffer instead.
FrameTarget displayLock();
// Gives everything back: pointer shown, surface unlocked and released, previous
// mode restored, window destroyed.
void displayClose();
