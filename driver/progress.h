// What a run shows of itself while it goes: one line before each view.
#pragma once

#include <cstdint>

// Nothing (the program's own run) unless `shown` is set; `run` of `runs`
// names the run where there are several.
struct Progress {
    bool shown = false;
    uint32_t run = 1;
    uint32_t runs = 1;
};

// The progress line before each view of a run of `passes` passes: the run,
// the pass, the view and the seconds since the start tick, through progressLine.
void showProgress(const Progress& progress, uint32_t passes);
