// What the Linux service files share with each other and with the display.
#pragma once

// Real-time levels standing in for the Windows real-time class and
// time-critical workers: the lowest two SCHED_FIFO priorities, workers above
// the main thread and every system real-time thread above both.
constexpr int mainThreadPriority = 1;
constexpr int workerPriority = 2;

// Prints a message box to standard output: the caption on the first line,
// then the text, each carriage return a line break.
void printMessage(const char* text, const char* caption);
