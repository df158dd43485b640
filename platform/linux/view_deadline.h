// How long the Linux pool waits for a view's workers before it calls the view
// stuck (a hung processor, a thread that never runs again): plain functions
// of the wait's running time, so that a test can ask without threads or time.
//
// The wait counts its time in slices between its wakes (one a frame
// interval); a slice counts at most countedSliceNs, so that a stop of the
// whole process (SIGSTOP, a frozen cgroup, a paused machine) adds next to
// nothing: only time in which the process ran and the worker did not end
// counts toward the deadline.
#pragma once

#include <cstdint>

// The least a view is waited for, in counted time.
constexpr uint64_t stuckFloorNs = 10ull * 1000 * 1000 * 1000;
// And the least as a multiple of the slowest sound view of the process, and
// of the time by which the view's other workers had ended.
constexpr uint64_t stuckTimes = 20;
constexpr uint64_t countedSliceNs = 50 * 1000 * 1000;

// The part of a slice of `sliceNs` between two wakes that counts.
uint64_t countedSlice(uint64_t sliceNs);
// The counted time after which a view is stuck: the floor, or `stuckTimes`
// the longest sound view yet, or the time into this view's wait when the
// last of its workers that ended so far ended, whichever is longest.
uint64_t stuckAfterNs(uint64_t longestViewNs, uint64_t lastEndNs);
