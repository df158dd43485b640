// The lane tail: finishes, one lane at a time and with scalar arithmetic, the
// pixels still in flight when the engine ran out of columns.
#include <cmath>

#include "lane_engine.h"

void laneTail(LaneState& s, IndexRow& row) {
    for (int k = 0; k < laneCount; ++k) {
        if (s.retiredMask & (1u << k)) continue;
        const uint32_t word = s.budget[k / 2];
        int32_t budget = static_cast<int32_t>((k & 1) ? word >> 16 : word & 0xFFFF);
        double x = s.x[k];
        double y = s.y[k];
        const double cr = s.cr[k];
        const double ci = s.ci;
        for (;;) {
            const double xx = x * x;
            const double yy = y * y;
            const double m = xx + yy;
            y = (2.0 * y) * x + ci;
            x = (xx - yy) + cr;
            --budget;
            // The escape test comes first, so the value tested with the last
            // unit of budget (the pixel's 2400th) still reports its escape.
            if (!std::signbit(m - 4.0)) {
                int32_t e = (iterationBudget - 1) - budget;
                for (int i = 0; i < 3; ++i) e -= !std::signbit(s.snapshot[i][k] - 4.0);
                row.index[s.column[k]] = e;
                break;
            }
            if (budget < 0) break;
        }
    }
}
