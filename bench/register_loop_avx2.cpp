// The register-only loop at the AVX2 engine's width, four doubles a register; the only
// bench file built for AVX2, and never for FMA, as its engine.
#include <immintrin.h>

#include "wide_loops.h"
#include "wide_register_loop.h"

namespace {

struct Avx2Lanes {
    using V = __m256d;
    static constexpr int width = 4;
    static inline V load(const double* p) { return _mm256_load_pd(p); }
    static inline V set1(double d) { return _mm256_set1_pd(d); }
    static inline V mul(V a, V b) { return _mm256_mul_pd(a, b); }
    static inline V add(V a, V b) { return _mm256_add_pd(a, b); }
    static inline V sub(V a, V b) { return _mm256_sub_pd(a, b); }
    static inline unsigned escaped(V m) { return static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(m, _mm256_set1_pd(4.0), _CMP_GE_OQ))); }
};

}  // namespace

// Its engine tests m at the fourth value only and replays a group on an escape.
uint64_t registerLoopAvx2(int64_t groups, int chains) { return registerLoopChains<Avx2Lanes, false>(groups, chains); }
