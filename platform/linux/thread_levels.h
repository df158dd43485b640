// The levels the Linux pool's threads run at: workers SCHED_FIFO while the run
// fits the kernel's real-time budget, the highest normal priority after that;
// the main thread lowered below them while it watches for a view's end.
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <cstdint>

enum class Level : uint8_t { asCreated, realTime, topNormal };

// Gives thread `thread` (kernel id `tid`) `level`; refused without the
// privilege, and then nothing changes.
void setLevel(pthread_t thread, pid_t tid, Level level);
// Main thread, between a worker's runs: the level the run wants, set only
// where it differs from `applied`, so that a view costs no call for it.
void chooseLevel(pthread_t thread, pid_t tid, Level& applied);

// Whether the run keeps its workers at one normal level (workersKeepOneLevel).
bool keepsOneLevel();
// Main thread, as a view's workers are started: whether the view runs
// real-time (false before any worker's level was chosen).
bool viewStartsRealTime();
// After a view's wait: whether the next one may still run real-time.
void viewEndsRealTime();

// The main thread's level while it watches for a view's end below the
// workers (`spin`), or above them again.
void setMainSpinLevel(bool spin);
// The calling thread is the main thread from now on, at its level as it stands.
void forgetMainSpinLevel();
