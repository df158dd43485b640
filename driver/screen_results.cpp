// The long screen's figures, order, text and JSON: pure functions of its
// turns' records.
#include <cmath>

#include "processor_screen.h"

bool turnFailed(const ScreenTurn& turn) {
    return !turn.fault.valid || (turn.rise.exceptions != notShown && turn.rise.exceptions > 0) ||
           (turn.rise.deferred != notShown && turn.rise.deferred > 0);
}

uint32_t turnSpeed(const ScreenTurn& turn) {
    if (turn.runNanos == 0) return 0;
    return static_cast<uint32_t>(
        std::nearbyint(static_cast<double>(turn.iterations) * 1e6 / static_cast<double>(turn.runNanos)));
}

void screenOrder(int count, bool alternate, int32_t* order) {
    const int half = (count + 1) / 2;
    for (int i = 0; i < count; ++i) order[i] = !alternate ? i : (i % 2 == 0 ? i / 2 : half + i / 2);
}
