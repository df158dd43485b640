// One iteration of a pair of lanes, shared by the lane engine and the
// benchmark's ceiling loop so that both run exactly the same arithmetic.
// Internal linkage on purpose: only files built for SSE4.1 include it.
#pragma once

#include <emmintrin.h>

// The scalar reference's operations in its order, on two lanes at once:
// xx = x*x, yy = y*y, y = (2*y)*x + ci, x = (xx - yy) + cr; returns m = xx + yy,
// the squared magnitude of the value the step started from.
static inline __attribute__((always_inline)) __m128d stepPair(__m128d& x, __m128d& y, __m128d cr, __m128d ci,
                                                             __m128d two) {
    const __m128d xx = _mm_mul_pd(x, x);
    const __m128d yy = _mm_mul_pd(y, y);
    y = _mm_add_pd(_mm_mul_pd(_mm_mul_pd(two, y), x), ci);
    x = _mm_add_pd(_mm_sub_pd(xx, yy), cr);
    return _mm_add_pd(xx, yy);
}
