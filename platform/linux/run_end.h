// How a Linux run ends early: a signal that ends a run (SIGINT, SIGTERM,
// SIGHUP, SIGXCPU) or a display that failed is only noted where it happens;
// the main thread ends the run at its next wait, once the view's workers have
// ended: the display given back in order, then the process ended by that
// signal (so the shell sees 128 + N) or with exit code 1 and one line.
#pragma once

#include <signal.h>

// Catches the signals that end a run, except those ignored at start (nohup):
// from now on each only notes that the run is to end.
void signalsCatch();
// Blocks those signals in the calling thread and returns the mask it had, so
// that a thread it creates meanwhile starts with them blocked.
sigset_t signalsBlock();
// The calling thread's mask back as signalsBlock found it.
void signalsRestore(const sigset_t& mask);
// Child processes: the signals back at their default actions, unblocked.
void signalsDefault();

// Notes a failed display, from any thread; `line` (copied) is printed as the
// process ends with exit code 1. The first failure wins.
void runFailed(const char* line);
// True once a signal or a failure has been noted.
bool runEndAsked();
// Where a signal or failure has been noted, gives the display back and ends
// the process; otherwise returns at once. Main thread only.
void endRunIfAsked();
// Where a SIGTERM or SIGHUP asked a mode to stop (interruptAsksStop), gives
// the display back and ends the process by that signal, standard output
// flushed; otherwise returns at once. For an end that would be exit code 0.
void endIfStopSignalled();

// The display's clean-up, run by endRunIfAsked before the process ends:
// pointer, mode, window. nullptr (the start): nothing to give back.
void setDisplayGiveBack(void (*giveBack)());
