// One iteration of a pair of lanes, shared by the lane engine and the
// benchmark's ceiling loop so that both run exactly the same instructions.
// Internal linkage on purpose: only files built for SSE4.1 include it.
#pragma once

#include <emmintrin.h>

// The scalar reference's operations in its order, on two lanes at once:
// xx = x*x, yy = y*y, y = (2*y)*x + ci, x = (xx - yy) + cr; returns m = xx + yy,
// the squared magnitude of the value the step started from. Written out so
// that x and y and two temporaries are all the registers a step needs, with
// cr, ci and 2.0 read from memory: in the 32-bit build's eight registers the
// compiler's own scheduling of the intrinsics spilled far more, and ran slower.
static inline __attribute__((always_inline)) __m128d stepPair(__m128d& x, __m128d& y, const __m128d& cr,
                                                             const __m128d& ci, const __m128d& two) {
    __m128d xx, yy;
    asm("movapd %[x], %[xx]\n\t"
        "mulpd  %[x], %[xx]\n\t"
        "movapd %[y], %[yy]\n\t"
        "mulpd  %[y], %[yy]\n\t"
        "mulpd  %[two], %[y]\n\t"
        "mulpd  %[x], %[y]\n\t"
        "addpd  %[ci], %[y]\n\t"
        "movapd %[xx], %[x]\n\t"
        "subpd  %[yy], %[x]\n\t"
        "addpd  %[cr], %[x]\n\t"
        "addpd  %[yy], %[xx]"
        : [x] "+x"(x), [y] "+x"(y), [xx] "=&x"(xx), [yy] "=&x"(yy)
        : [cr] "m"(cr), [ci] "m"(ci), [two] "m"(two));
    return xx;
}
