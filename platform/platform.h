// The services the driver needs from the operating system. Each platform
// folder defines every function here; the build links exactly one of them
// (win32/, linux/, or the recording fake of the tests). Only the main thread
// calls these; workers call none.
#pragma once

#include <cstdint>

#include "run_state.h"

// Where a worker starts: the kernel's renderWorker, given the worker number.
typedef void (*WorkerEntry)(int worker);

// --- Threads and process ---------------------------------------------------

// The program's first call: claims what a run needs before anything else is
// touched; where another benchmark already runs, says so and ends (exit 1).
void processStart();

// The platform keeps a view's workers in a pool of its own, numbered 0 to
// count - 1 without gaps; a number names the same worker from its creation
// to its close.

// The processors this process may use, and the most workers a view can have:
// on Windows the set bits among bits 0-31 of the process's affinity mask, on
// Linux every processor of its affinity set.
int processorCount();
// Whether a view's workers take parts of rows, units sized to end the view
// together on many processors (the Linux program), or whole rows (the
// Windows program, as designed).
bool finerWorkUnits();
// For runs compared with each other (a stability test, each processor in
// turn): no real time at all, whose budget lasts only the process's first
// runs, so that every run has the same level; nothing where there is no such budget.
void workersKeepOneLevel();
// For runs in which a hang is the failure to report (the screening modes):
// every worker's run made by a worker thread, never by the main thread, so
// that the main thread always waits for the view with its deadline; nothing
// where the main thread makes no worker's run (Windows).
void workersRunOnPool();
// Before the run is timed: whatever the platform can make ready for `count`
// workers ahead of their first view (on Linux the pool's threads, their
// levels and pins, so that none of it is timed); nothing on Windows, whose
// threads are made for every view.
void workersPrepare(int count);
// Worker `worker` made to run entry(worker) once resumed, running nothing
// until then. False when no thread can be had for it.
bool workerCreateSuspended(WorkerEntry entry, int worker);
// Highest priority for a worker; ignored where the system refuses it. On Linux
// real-time only while the run fits the kernel's real-time budget, the highest
// normal priority after that.
void workerSetTimeCritical(int worker);
// Pins the worker to one processor: on Windows logical processor `ordinal`,
// whatever the process's mask; on Linux the ordinal-th (from 0) of the
// processors the process may use. Where that processor is not the process's
// the system refuses it and the worker runs wherever it is put.
void workerPin(int worker, int ordinal);
// Lets a suspended worker start. On Linux the resumed workers start together,
// with one wake, when the main thread next waits for them (or closes them).
void workerResume(int worker);
// Returns true once every one of workers 0 to count - 1 has ended. False
// where one has not ended long after the slowest view could (a hung
// processor, a thread that never runs again): on Linux once the wait has
// run for 10 s and 20 times the process's slowest view and the time the
// view's other workers took, a stop of the whole process not counted;
// workerEnded then names it. Windows waits as long as it takes.
bool workerWaitAll(int count);
// After the wait: whether worker `worker`'s run of the view has ended (true
// for a worker not resumed). One that has not is never closed, and the run
// must end: the process may end without it.
bool workerEnded(int worker);
// After the wait and before the close: the ordinal (the k-th processor of
// the process, as workerPin takes it) that worker `worker`'s run of the view
// was held to; -1 where it was held to none: its pin refused or never asked,
// or its run made by a thread not pinned there. A report names no other.
int workerRanOn(int worker);
// Releases a worker that has ended; where a worker resumed but never waited
// for does not end (as workerWaitAll has it), returns with it unreleased.
void workerClose(int worker);
// A worker's own CPU time, and the real time it is weighed against, in
// microseconds, over a window that ends after its run of the view: from its
// resume, or where its thread held its processor since its last window, from
// that window's end. Called after the wait and before the close. Both 0 where
// the platform cannot measure them, or leaves the window open to close it
// after a later view: a thread that keeps its processor between views may
// span some milliseconds of views with one window. A window left open is
// never dropped: where its thread sleeps first, it closes there and is given
// with the times of that worker's next run.
void workerTimes(int worker, uint64_t* cpuMicros, uint64_t* runMicros);
// The CPU time of the whole process, all its threads, in nanoseconds; the
// run's share is weighed with it, whatever falls between the windows above
// (a stop of the process between views). 0 where not measured (Windows).
uint64_t processCpuNanos();
// The view last waited for, on clockNanos' clock: when its first worker began
// its run and when its last one ended it. Both 0 where not measured.
void workerViewSpan(uint64_t* firstStartNanos, uint64_t* lastEndNanos);

// The CPU time the process may use per second of real time, in thousandths of
// a processor (2000: two processors' worth); 0 where nothing limits it.
uint32_t processCpuQuota();
// Raises the whole process to the real-time class where it may; else nothing.
void processRaisePriority();
// Milliseconds from a monotonic clock, wrapping modulo 2^32.
uint32_t tickCount();
// Nanoseconds from a monotonic clock (on Windows its performance counter).
uint64_t clockNanos();
// True where the score keeps the millisecond tick's arithmetic (the Windows
// program); elsewhere it is taken from clockNanos.
bool scoreFromTicks();
// A modal box with `text` (lines broken at carriage returns) titled `caption`;
// returns when it is closed.
void messageBox(const char* text, const char* caption);
// Ends the process with `exitCode`: 0 for a run that ended as it should.
// Where a SIGTERM or SIGHUP asked the runs to stop (interruptAsksStop) and
// `exitCode` is 0, the process ends by that signal instead, its output
// flushed, so that whoever sent it (a batch scheduler) sees it do so.
[[noreturn]] void processExit(int exitCode);
// What the program was built for, in a few words (e.g. "64-bit Linux").
const char* platformName();

// --- Command-line programs -----------------------------------------------------

// The box of messageBox on the screen only, printing nothing; returns at once
// where there is no screen to show it on.
void messageBoxOnly(const char* text, const char* caption);
// True when standard error is a terminal, where a line can be rewritten in place.
bool errorIsTerminal();
// True where standard output was closed when the program started: what is
// written there (the platform put /dev/null in its place) reaches nobody.
bool outputClosedAtStart();
// Writes `line` on standard error over the one written last; "" erases it.
void progressLine(const char* line);
// From now on the first interrupt (Ctrl+C), SIGTERM or SIGHUP only asks the
// runs to stop, which stopAsked tells, for a mode that ends with its summary;
// a second one ends the run at once as before. Where there are no such
// signals, nothing.
void interruptAsksStop();
// True once one of them asked the runs to stop.
bool stopAsked();
// Which asked it, for the summary: "SIGINT", "SIGTERM" or "SIGHUP"; nullptr
// where none did.
const char* stopSignalName();
// The number the system gives the processor of ordinal `ordinal` (the k-th
// the process may use), for reports; -1 where the process has no such one,
// and always on Windows, whose report names no processor.
int processorNumber(int ordinal);

// --- Display -----------------------------------------------------------------

// The title of the program's window on both builds (the boxes are titled
// with the product's caption, which the driver names).
constexpr char windowTitle[] = "ZRT Benchmark";

// Creates the window titled windowTitle, takes the 800 x 600 x 32 mode,
// creates the primary surface.
void displayOpen();
// Locks the surface for the whole run and returns where to draw. Where no
// surface can be had, returns an off-screen 800 x 600 buffer instead.
FrameTarget displayLock();
// Gives everything back: pointer shown, surface unlocked and released, previous
// mode restored, window destroyed.
void displayClose();
