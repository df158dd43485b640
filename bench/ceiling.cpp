// The ceiling of the lane engine: its group loop, snapshots and tests with
// nothing else, on six points inside the main cardioid, which never escape.
// Built for SSE4.1 like the engine itself.
#include <smmintrin.h>

#include "workloads.h"
#include "lane_step.h"

namespace {

#define CEILING_INLINE inline __attribute__((always_inline))

// Iteration 4 and the test of one pair; a budget that runs out starts afresh,
// as a refilled lane would. Returns 1 when a point escaped (it must not).
CEILING_INLINE int fourthAndTest(__m128d& x, __m128d& y, const __m128d& cr, const __m128d& ci, const __m128d& two,
                                 __m128d four,
                                 __m128i sign, uint32_t& budget) {
    const __m128d m4 = stepPair(x, y, cr, ci, two);
    budget -= 0x00040004;
    if (__builtin_expect(_mm_testc_si128(_mm_castpd_si128(_mm_sub_pd(m4, four)), sign) && !(budget & 0x80008000), 1))
        return 0;
    const int escaped = !_mm_testc_si128(_mm_castpd_si128(_mm_sub_pd(m4, four)), sign);
    budget = 0x095F095F;
    return escaped;
}

// What the engine keeps in memory: the snapshots, the real parts, ci and 2.0.
struct alignas(64) CeilingState {
    double m[3][6];
    __m128d cr[3];
    __m128d ci;
    __m128d two;
};

}  // namespace

uint64_t ceilingLoop(int64_t groups) {
    const __m128d four = _mm_set1_pd(4.0);
    const __m128i sign = _mm_set1_epi64x(static_cast<long long>(0x8000000000000000ULL));
    CeilingState state;
    CeilingState* s = &state;
    asm("" : "+r"(s));  // the snapshot stores must happen, as the engine's do
    s->two = _mm_set1_pd(2.0);
    s->ci = _mm_set1_pd(0.125);
    s->cr[0] = _mm_set_pd(-0.10, -0.20);
    s->cr[1] = _mm_set_pd(0.05, -0.30);
    s->cr[2] = _mm_set_pd(0.15, -0.40);
    __m128d x0 = s->cr[0], x1 = s->cr[1], x2 = s->cr[2], y0 = s->ci, y1 = s->ci, y2 = s->ci;
    uint32_t b0 = 0x095F095F, b1 = b0, b2 = b0;
    int escaped = 0;
    for (int64_t g = 0; g < groups; ++g) {
#pragma GCC unroll 3
        for (int i = 0; i < 3; ++i) {
            _mm_store_pd(&s->m[i][0], stepPair(x0, y0, s->cr[0], s->ci, s->two));
            _mm_store_pd(&s->m[i][2], stepPair(x1, y1, s->cr[1], s->ci, s->two));
            _mm_store_pd(&s->m[i][4], stepPair(x2, y2, s->cr[2], s->ci, s->two));
        }
        escaped |= fourthAndTest(x0, y0, s->cr[0], s->ci, s->two, four, sign, b0);
        escaped |= fourthAndTest(x1, y1, s->cr[1], s->ci, s->two, four, sign, b1);
        escaped |= fourthAndTest(x2, y2, s->cr[2], s->ci, s->two, four, sign, b2);
    }
    asm volatile("" : : "r"(s) : "memory");
    // Six lanes, four iterations each per group; an escape would mean the
    // points were badly chosen, and then the figure is no ceiling.
    return escaped ? 0 : static_cast<uint64_t>(groups) * 24;
}
