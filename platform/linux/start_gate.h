// The one start gate of the Linux pool's parked workers: a futex word whose
// openings wake every waiting worker with one call, so that no worker that
// starts can preempt the main thread before the rest are woken.
#pragma once

#include <atomic>
#include <cstdint>

// The openings the gate has had so far, as a worker reads it.
uint32_t gateOpenings();
// Whether the gate opened since `openings` and that opening called `worker`;
// `openings` becomes the count seen.
bool gateCalled(uint32_t& openings, int worker);
// Whether the gate opened again after `seen` openings before `untilNs`
// (nowNs), watched without sleeping.
bool gateOpenedBy(uint32_t seen, uint64_t untilNs);
// Parks the calling worker until the gate opens after `openings` openings;
// returns at once if it already has. A spurious return is possible.
void gateSleep(uint32_t openings);

// Main thread: whether a resume waits for the gate's next opening.
bool gateToOpen();
// Main thread: worker `worker` resumed for the next opening. True where the
// opening calls it (workers 0, 1, ... resumed in that order); otherwise the
// caller starts it aside, and the opening still wakes it.
bool gateCall(int worker);
// Main thread: how many workers the next opening calls.
int gateCallCount();
// Main thread: opens the gate where a resume waits for it, first adding the
// workers it calls to `pending`; `mainRuns`: worker 0's run is the calling
// main thread's own and the opening does not call it.
void gateOpen(bool mainRuns, std::atomic<int>& pending);
