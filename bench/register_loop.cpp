// The reference for the engine's speed: the six lanes' arithmetic and nothing
// else. Three independent pairs, four iterations per loop trip, no stores, no
// tests: one assembly block, so the compiler can neither merge the pairs nor
// keep any lane in memory.
#include <emmintrin.h>

#include "workloads.h"
#include "lane_step.h"

namespace {

// The points of the ceiling loop, inside the main cardioid: never escape.
struct alignas(16) RegisterLoopInputs {
    __m128d cr[3];
    __m128d ci;
    __m128d two;
};

}  // namespace

uint64_t registerLoop(int64_t groups) {
    RegisterLoopInputs in;
    in.cr[0] = _mm_set_pd(-0.10, -0.20);
    in.cr[1] = _mm_set_pd(0.05, -0.30);
    in.cr[2] = _mm_set_pd(0.15, -0.40);
    in.ci = _mm_set1_pd(0.125);
    in.two = _mm_set1_pd(2.0);
    __m128d x0 = in.cr[0], x1 = in.cr[1], x2 = in.cr[2], y0 = in.ci, y1 = in.ci, y2 = in.ci, m, t;
    for (int64_t left = groups; left > 0;) {
        uint32_t trips = left > 1000000 ? 1000000 : static_cast<uint32_t>(left);
        left -= trips;
        asm volatile(
            "1:\n\t"
            LANE_STEP_ASM("x0", "y0", "m", "t", "%[cr0]", "%[ci]", "%[two]")
            LANE_STEP_ASM("x1", "y1", "m", "t", "%[cr1]", "%[ci]", "%[two]")
            LANE_STEP_ASM("x2", "y2", "m", "t", "%[cr2]", "%[ci]", "%[two]")
            LANE_STEP_ASM("x0", "y0", "m", "t", "%[cr0]", "%[ci]", "%[two]")
            LANE_STEP_ASM("x1", "y1", "m", "t", "%[cr1]", "%[ci]", "%[two]")
            LANE_STEP_ASM("x2", "y2", "m", "t", "%[cr2]", "%[ci]", "%[two]")
            LANE_STEP_ASM("x0", "y0", "m", "t", "%[cr0]", "%[ci]", "%[two]")
            LANE_STEP_ASM("x1", "y1", "m", "t", "%[cr1]", "%[ci]", "%[two]")
            LANE_STEP_ASM("x2", "y2", "m", "t", "%[cr2]", "%[ci]", "%[two]")
            LANE_STEP_ASM("x0", "y0", "m", "t", "%[cr0]", "%[ci]", "%[two]")
            LANE_STEP_ASM("x1", "y1", "m", "t", "%[cr1]", "%[ci]", "%[two]")
            LANE_STEP_ASM("x2", "y2", "m", "t", "%[cr2]", "%[ci]", "%[two]")
            "decl   %[trips]\n\t"
            "jnz    1b"
            : [x0] "+x"(x0), [y0] "+x"(y0), [x1] "+x"(x1), [y1] "+x"(y1), [x2] "+x"(x2), [y2] "+x"(y2),
              [m] "=&x"(m), [t] "=&x"(t), [trips] "+r"(trips)
            : [cr0] "m"(in.cr[0]), [cr1] "m"(in.cr[1]), [cr2] "m"(in.cr[2]), [ci] "m"(in.ci), [two] "m"(in.two)
            : "cc");
    }
    // Every lane must still be inside the bound, or the points were badly
    // chosen and the figure is no reference.
    const __m128d four = _mm_set1_pd(4.0);
    const __m128d m0 = _mm_add_pd(_mm_mul_pd(x0, x0), _mm_mul_pd(y0, y0));
    const __m128d m1 = _mm_add_pd(_mm_mul_pd(x1, x1), _mm_mul_pd(y1, y1));
    const __m128d m2 = _mm_add_pd(_mm_mul_pd(x2, x2), _mm_mul_pd(y2, y2));
    const int inside = _mm_movemask_pd(_mm_cmplt_pd(m0, four)) & _mm_movemask_pd(_mm_cmplt_pd(m1, four)) &
                       _mm_movemask_pd(_mm_cmplt_pd(m2, four));
    return inside == 3 ? static_cast<uint64_t>(groups) * 24 : 0;
}
