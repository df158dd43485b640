// The scalar escape index: the definition every faster path must equal.
#include <cmath>

#include "kernel.h"

int32_t escapeIndex(double cr, double ci) {
    double x = cr;
    double y = ci;
    for (int32_t k = 1;; ++k) {
        const double xx = x * x;
        const double yy = y * y;
        const double m = xx + yy;
        if (!std::signbit(m - 4.0)) return k;
        if (k == iterationBudget) return iterationBudget;
        y = (2.0 * y) * x + ci;
        x = (xx - yy) + cr;
    }
}
