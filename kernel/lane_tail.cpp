// The lane tail: finishes the pixels still in flight when the engine ran out
// of columns. The live lanes advance together, one value per round, each pair
// of lanes with one packed step: every lane performs exactly the scalar
// reference's operations in its order (the packed operations round each
// element on its own), so each lane's values are bit for bit those of a lane
// run alone, and the row waits for its longest lane instead of for the sum.
#include <emmintrin.h>

#include <cmath>

#include "lane_engine.h"
#include "lane_step.h"

namespace {

// Bit set for each lane of the pair whose m - 4.0 has its sign bit set (still
// inside the bound); m is consumed. Written out so that the constant is read
// from memory and the loop needs no register beyond the lanes and the step's two.
inline __attribute__((always_inline)) int insideBits(__m128d m, const __m128d& four) {
    int bits;
    asm("subpd    %[four], %[m]\n\t"
        "movmskpd %[m], %[bits]"
        : [m] "+x"(m), [bits] "=r"(bits)
        : [four] "m"(four));
    return bits;
}

struct alignas(16) TailConstants {
    __m128d cr[laneCount / 2];
    __m128d ci;
    __m128d two;
    __m128d four;
};

}  // namespace

void laneTail(const LaneState& s, IndexRow& row) {
    uint32_t live = ~s.retiredMask & ((1u << laneCount) - 1);
    if (live == 0) return;

    // Per live lane: e = base + round if it escapes at `round`, and the round
    // after which its budget is used up. The group's snapshots at or beyond the
    // bound correct e as at a group test.
    int32_t base[laneCount];
    int32_t lastRound[laneCount];
    int32_t nextOut = iterationBudget + 1;
    for (int k = 0; k < laneCount; ++k) {
        if (!(live & (1u << k))) continue;
        const int32_t budget = laneBudget(s.budget[k / 2], k);
        int32_t outside = 0;
        for (int i = 0; i < 3; ++i) outside += !std::signbit(s.snapshot[i][k] - 4.0);
        base[k] = static_cast<int32_t>(freshBudget) - budget - outside;
        lastRound[k] = budget + 1;
        if (lastRound[k] < nextOut) nextOut = lastRound[k];
    }

    // Retired lanes are computed from 0, where they stay, so they cost no
    // more than a live lane and never reach an unusual value.
    alignas(16) double x[laneCount], y[laneCount];
    TailConstants c;
    double* cr = reinterpret_cast<double*>(c.cr);
    for (int k = 0; k < laneCount; ++k) {
        const bool on = live & (1u << k);
        x[k] = on ? s.x[k] : 0.0;
        y[k] = on ? s.y[k] : 0.0;
        cr[k] = on ? s.cr[k] : 0.0;
    }
    c.ci = _mm_set1_pd(s.ci);
    c.two = _mm_set1_pd(2.0);
    c.four = _mm_set1_pd(4.0);

    __m128d x0 = _mm_load_pd(&x[0]), x1 = _mm_load_pd(&x[2]), x2 = _mm_load_pd(&x[4]);
    __m128d y0 = _mm_load_pd(&y[0]), y1 = _mm_load_pd(&y[2]), y2 = _mm_load_pd(&y[4]);
    for (int32_t round = 1;; ++round) {
        const int inside = insideBits(stepPair(x0, y0, c.cr[0], c.ci, c.two), c.four) |
                           insideBits(stepPair(x1, y1, c.cr[1], c.ci, c.two), c.four) << 2 |
                           insideBits(stepPair(x2, y2, c.cr[2], c.ci, c.two), c.four) << 4;
        const uint32_t escaped = ~static_cast<uint32_t>(inside) & live;
        if (__builtin_expect(escaped == 0 && round != nextOut, 1)) continue;

        // A lane ends here: its escape comes first, then its budget.
        _mm_store_pd(&x[0], x0), _mm_store_pd(&x[2], x1), _mm_store_pd(&x[4], x2);
        _mm_store_pd(&y[0], y0), _mm_store_pd(&y[2], y1), _mm_store_pd(&y[4], y2);
        nextOut = iterationBudget + 1;
        for (int k = 0; k < laneCount; ++k) {
            if (!(live & (1u << k))) continue;
            if (escaped & (1u << k)) {
                row.index[s.column[k]] = base[k] + round;
            } else if (round < lastRound[k]) {
                if (lastRound[k] < nextOut) nextOut = lastRound[k];
                continue;
            }
            live &= ~(1u << k);
            x[k] = y[k] = cr[k] = 0.0;
        }
        if (live == 0) return;
        x0 = _mm_load_pd(&x[0]), x1 = _mm_load_pd(&x[2]), x2 = _mm_load_pd(&x[4]);
        y0 = _mm_load_pd(&y[0]), y1 = _mm_load_pd(&y[2]), y2 = _mm_load_pd(&y[4]);
    }
}
