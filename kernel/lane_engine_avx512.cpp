// The AVX-512F lane engine: registers of eight doubles, the wide engines'
// body (wide_lanes.h) over 512-bit instructions; the escape test is one
// compare into a mask register.
//
// This is the only file built for AVX-512F, and it runs only in workers,
// after the gate has found AVX-512F and the kernel's saving of its state. It
// is built with -ffp-contract=off, and AVX-512F's own fused multiply-adds are
// never asked for: a fused multiply-add rounds once where the step rounds
// twice, which changes escape indices.
#include <immintrin.h>

#include "wide_lanes.h"

namespace {

struct Avx512Lanes {
    using V = __m512d;
    static constexpr int width = 8;
    static WIDE_INLINE V load(const double* p) { return _mm512_load_pd(p); }
    static WIDE_INLINE void store(double* p, V v) { _mm512_store_pd(p, v); }
    static WIDE_INLINE V set1(double d) { return _mm512_set1_pd(d); }
    static WIDE_INLINE V mul(V a, V b) { return _mm512_mul_pd(a, b); }
    static WIDE_INLINE V add(V a, V b) { return _mm512_add_pd(a, b); }
    static WIDE_INLINE V sub(V a, V b) { return _mm512_sub_pd(a, b); }
    static WIDE_INLINE unsigned escaped(V m) {
        return _mm512_cmp_pd_mask(m, _mm512_set1_pd(4.0), _CMP_GE_OQ);
    }
};

}  // namespace

void renderFeedAvx512(LaneFeed& feed, int chains) { renderFeedWith<Avx512Lanes>(feed, chains); }
