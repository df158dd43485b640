// The AVX2 lane engine: registers of four doubles, the wide engines' body
// (wide_lanes.h) over 256-bit instructions.
//
// This is the only file built for AVX2, and it runs only in workers, after
// the gate has found AVX2 and the kernel's saving of the AVX state. It is
// built with -ffp-contract=off and without -mfma: a fused multiply-add rounds
// once where the step rounds twice, which changes escape indices.
#include <immintrin.h>

#include "wide_lanes.h"

namespace {

struct Avx2Lanes {
    using V = __m256d;
    static constexpr int width = 4;
    static WIDE_INLINE V load(const double* p) { return _mm256_load_pd(p); }
    static WIDE_INLINE void store(double* p, V v) { _mm256_store_pd(p, v); }
    static WIDE_INLINE V set1(double d) { return _mm256_set1_pd(d); }
    static WIDE_INLINE V mul(V a, V b) { return _mm256_mul_pd(a, b); }
    static WIDE_INLINE V add(V a, V b) { return _mm256_add_pd(a, b); }
    static WIDE_INLINE V sub(V a, V b) { return _mm256_sub_pd(a, b); }
    static WIDE_INLINE unsigned escaped(V m) {
        return static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(m, _mm256_set1_pd(4.0), _CMP_GE_OQ)));
    }
};

}  // namespace

void renderFeedAvx2(LaneFeed& feed, int chains) { renderFeedWith<Avx2Lanes>(feed, chains); }
