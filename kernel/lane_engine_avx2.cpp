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

// Per 4-bit lane mask m: the 32-bit element indices that move reals 0, 1, ...
// into the lanes of m in order (an expand, which AVX2 lacks), and the mask
// as whole lanes of ones for a blend.
struct LaneTables {
    alignas(32) int32_t expand[16][8];
    alignas(32) int64_t lanes[16][4];
    alignas(32) int64_t first[16][4];  // the first popcount(m) lanes as ones, for a masked load
};
constexpr LaneTables makeLaneTables() {
    LaneTables t{};
    for (int m = 0; m < 16; ++m) {
        int next = 0;
        for (int l = 0; l < 4; ++l) {
            const bool in = (m >> l & 1) != 0;
            const int from = in ? next++ : 0;
            t.expand[m][2 * l] = 2 * from;
            t.expand[m][2 * l + 1] = 2 * from + 1;
            t.lanes[m][l] = in ? -1 : 0;
            t.first[m][l] = l < __builtin_popcount(m) ? -1 : 0;
        }
    }
    return t;
}
constexpr LaneTables laneTables = makeLaneTables();

struct Avx2Lanes {
    using V = __m256d;
    static constexpr int width = 4;
    static WIDE_INLINE V load(const double* p) { return _mm256_load_pd(p); }
    static WIDE_INLINE void store(double* p, V v) { _mm256_store_pd(p, v); }
    static WIDE_INLINE V set1(double d) { return _mm256_set1_pd(d); }
    static WIDE_INLINE V mul(V a, V b) { return _mm256_mul_pd(a, b); }
    static WIDE_INLINE V add(V a, V b) { return _mm256_add_pd(a, b); }
    static WIDE_INLINE V sub(V a, V b) { return _mm256_sub_pd(a, b); }
    static WIDE_INLINE V inLanes(unsigned mask) {
        return _mm256_castsi256_pd(_mm256_load_si256(reinterpret_cast<const __m256i*>(laneTables.lanes[mask])));
    }
    // v with the lanes of mask holding p[0], p[1], ... in order; reads
    // only as many reals as mask has lanes.
    static WIDE_INLINE V expandInto(V v, unsigned mask, const double* p) {
        const __m256i order = _mm256_load_si256(reinterpret_cast<const __m256i*>(laneTables.expand[mask]));
        const __m256i first = _mm256_load_si256(reinterpret_cast<const __m256i*>(laneTables.first[mask]));
        const V spread = _mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(_mm256_maskload_pd(p, first)), order));
        return _mm256_blendv_pd(v, spread, inLanes(mask));
    }
    // v with the lanes of mask holding d.
    static WIDE_INLINE V setInto(V v, unsigned mask, double d) {
        return _mm256_blendv_pd(v, _mm256_set1_pd(d), inLanes(mask));
    }
    // Indices being counted, one a lane (int64).
    using Count = __m256i;
    static WIDE_INLINE Count loadCount(const int64_t* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }
    static WIDE_INLINE void storeCount(int64_t* p, Count e) { _mm256_store_si256(reinterpret_cast<__m256i*>(p), e); }
    // e less one in each lane whose m is at or beyond 4.0 (as escaped tests it).
    static WIDE_INLINE Count countDownBeyond(Count e, V m) {
        const __m256i belowFour = _mm256_set1_epi64x(0x400FFFFFFFFFFFFF);
        return _mm256_add_epi64(e, _mm256_cmpgt_epi64(_mm256_castpd_si256(m), belowFour));
    }
    // m >= 4.0 as integers: for the m a live lane tests (a finite square
    // sum, never negative or NaN) the bits of m order as m does, and 4.0 is
    // 0x4010000000000000. An integer compare leaves the adds' pipes, which
    // the step fills, to the arithmetic.
    static WIDE_INLINE unsigned escaped(V m) {
        const __m256i belowFour = _mm256_set1_epi64x(0x400FFFFFFFFFFFFF);
        return static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpgt_epi64(_mm256_castpd_si256(m), belowFour))));
    }
};

}  // namespace

void renderFeedAvx2(LaneFeed& feed, int chains) { renderFeedWith<Avx2Lanes>(feed, chains); }
