// The Linux pool's deadline for a view's workers.
#include "view_deadline.h"

uint64_t countedSlice(uint64_t sliceNs) { return sliceNs < countedSliceNs ? sliceNs : countedSliceNs; }

// With both times at 0.5 s or less the 10 s floor stands; a longest view of 2 s raises the result
// to 40 s.
uint64_t stuckAfterNs(uint64_t longestViewNs, uint64_t lastEndNs) {
    uint64_t after = stuckFloorNs;
    if (longestViewNs * stuckTimes > after) after = longestViewNs * stuckTimes;
    if (lastEndNs * stuckTimes > after) after = lastEndNs * stuckTimes;
    return after;
}
