// The progress line: where a run is, shown before each view.
#include "progress.h"

#include <cstdio>

#include "platform.h"
#include "run_state.h"

void showProgress(const Progress& progress, uint32_t passes) {
    // Fixed size: the longest line, "run 4294967295/4294967295  pass 10/10
    // view 7  4294967.2 s", fits with room to spare.
    static char line[96];
    const uint32_t elapsed = tickCount() - runState.startTick;
    const uint32_t pass = passes - runState.passesLeft + 1;
    int length = 0;
    if (progress.runs > 1) length = std::snprintf(line, sizeof line, "run %u/%u  ", progress.run, progress.runs);
    std::snprintf(line + length, sizeof line - length, "pass %u/%u  view %d  %u.%u s", pass, passes,
                  runState.viewIndex, elapsed / 1000, elapsed / 100 % 10);
    progressLine(line);
}
