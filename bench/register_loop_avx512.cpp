// The register-only loop at the AVX-512F engine's width, eight doubles a register; the only
// bench file built for AVX-512F, and never for FMA, as its engine.
#include <immintrin.h>

#include "wide_loops.h"
#include "wide_register_loop.h"

namespace {

struct Avx512Lanes {
    using V = __m512d;
    static constexpr int width = 8;
    static inline V load(const double* p) { return _mm512_load_pd(p); }
    static inline V set1(double d) { return _mm512_set1_pd(d); }
    static inline V mul(V a, V b) { return _mm512_mul_pd(a, b); }
    static inline V add(V a, V b) { return _mm512_add_pd(a, b); }
    static inline V sub(V a, V b) { return _mm512_sub_pd(a, b); }
    static inline unsigned escaped(V m) { return _mm512_cmp_pd_mask(m, _mm512_set1_pd(4.0), _CMP_GE_OQ); }
};

}  // namespace

// Its engine computes m only at a group's fourth value, replaying the first three on an escape.
uint64_t registerLoopAvx512(int64_t groups, int chains) { return registerLoopChains<Avx512Lanes, false>(groups, chains); }
