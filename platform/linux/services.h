// What the Linux service files share with each other and with the display.
#pragma once

// Real-time levels standing in for the Windows real-time class and
// time-critical workers: the lowest two SCHED_FIFO priorities, workers above
// the main thread and every system real-time thread above both.
constexpr int mainThreadPriority = 1;
constexpr int workerPriority = 2;

// Prints a message box to standard output: the caption on the first line,
// then the text, each carriage return a line break. False where it could not
// be written all (errno says why).
bool printMessage(const char* text, const char* caption);

// True where fd 1 was closed when the program started (now on /dev/null):
// the report then has nowhere to go.
extern bool stdoutClosedAtStart;
// True where RLIMIT_RTTIME is set: real time could end the run, so the
// process and its workers keep their normal scheduling.
bool realTimeLimited();
