// The lane engine's instructions: the iteration step of a pair and the group
// loop, written out in assembly so that every build keeps all six lane vectors
// in registers (the 32-bit build has eight, and the compiler's own allocation
// of the loop kept two pairs in memory across its back edge).
//
// The group loop is used by the engine and by the benchmark's ceiling, which
// therefore run the same instructions; the step alone is used by the tail and
// by the benchmark's register-only loop. Internal linkage only: nothing here
// can become a shared out-of-line copy. The group loop holds the one SSE4.1
// instruction (PTEST); only files built for SSE4.1 may call it.
#pragma once

#include <emmintrin.h>

#include <cstddef>

#include "lane_engine.h"

// One iteration of a pair as assembly text, the scalar reference's operations
// in its order on two lanes at once: m = x*x, t = y*y, y = (2*y)*x + ci,
// x = (m - t) + cr, m = m + t. x, y, m and t name register operands (m ends as
// the squared magnitude of the value the step started from, t is scratch);
// cr, ci and two are memory operands, so that a step needs four registers.
#define LANE_STEP_ASM(x, y, m, t, cr, ci, two) \
    "movapd %[" x "], %[" m "]\n\t"           \
    "mulpd  %[" x "], %[" m "]\n\t"           \
    "movapd %[" y "], %[" t "]\n\t"           \
    "mulpd  %[" y "], %[" t "]\n\t"           \
    "mulpd  " two ", %[" y "]\n\t"            \
    "mulpd  %[" x "], %[" y "]\n\t"           \
    "addpd  " ci ", %[" y "]\n\t"             \
    "movapd %[" m "], %[" x "]\n\t"           \
    "subpd  %[" t "], %[" x "]\n\t"           \
    "addpd  " cr ", %[" x "]\n\t"             \
    "addpd  %[" t "], %[" m "]\n\t"

// One step of a pair; returns m, the squared magnitude before the step.
static inline __attribute__((always_inline)) __m128d stepPair(__m128d& x, __m128d& y, const __m128d& cr,
                                                             const __m128d& ci, const __m128d& two) {
    __m128d m, t;
    asm(LANE_STEP_ASM("x", "y", "m", "t", "%[cr]", "%[ci]", "%[two]")
        : [x] "+x"(x), [y] "+x"(y), [m] "=&x"(m), [t] "=&x"(t)
        : [cr] "m"(cr), [ci] "m"(ci), [two] "m"(two));
    return m;
}

// The packed constants of the group loop, each a pair of doubles (sign: the
// sign bits of both elements).
struct alignas(16) GroupConstants {
    __m128d ci;
    __m128d two;
    __m128d four;
    __m128i sign;
};

// The group test of one pair as assembly text (its contract is stated in lane_engine.h):
// the word pays for the group, m becomes m4 - 4.0, PTEST sets the carry when
// the sign bits of both elements are set; jumps to `fired` when the carry is
// clear or a half of the word is exhausted.
#define LANE_GROUP_TEST_ASM(m, word, fired)     \
    "subl   %[groupBudget], %[" word "]\n\t"    \
    "subpd  %[four], %[" m "]\n\t"              \
    "ptest  %[sign], %[" m "]\n\t"              \
    "jnc    " fired "\n\t"                      \
    "testl  %[exhaustedBits], %[" word "]\n\t"  \
    "jnz    " fired "\n\t"

// The 64-bit build has registers to spare for the constants; the 32-bit
// build's eight hold the lanes and the step's two, and the constants are read
// from memory. The assembly text is the same for both.
#if defined(__x86_64__)
#define LANE_CONSTANT "x"
#else
#define LANE_CONSTANT "m"
#endif

// The pairs' real parts are read, and their snapshots stored, at fixed
// offsets from lanes.cr.
static_assert(offsetof(LaneState, snapshot) == offsetof(LaneState, cr) + sizeof(LaneState::cr));

// Groups of four iterations on the three pairs until a pair's group test
// fires. `pair` on entry: 0 to begin a group, 1 or 2 to go on with the fourth
// iteration of that pair in the group under way; on return, the pair whose
// test fired, its m4 - 4.0 returned. Iterations 1-3 store each pair's m in
// lanes.snapshot; lanes.cr is read, nothing else of `lanes` is touched.
static inline __attribute__((always_inline)) __m128d runGroups(__m128d& x0, __m128d& y0, __m128d& x1, __m128d& y1,
                                                              __m128d& x2, __m128d& y2, uint32_t& b0, uint32_t& b1,
                                                              uint32_t& b2, int& pair, LaneState& lanes,
                                                              const GroupConstants& k) {
    __m128d m, t;
    asm volatile(
        "cmpl   $1, %[pair]\n\t"
        "je     21f\n\t"
        "jg     22f\n\t"
        ".p2align 4\n"
        "10:\n\t"
        // Iterations 1-3: each pair's m into its snapshot (cr + 48 + 48 i + 16 p).
        LANE_STEP_ASM("x0", "y0", "m", "t", "(%[cr])", "%[ci]", "%[two]")
        "movapd %[m], 48(%[cr])\n\t"
        LANE_STEP_ASM("x1", "y1", "m", "t", "16(%[cr])", "%[ci]", "%[two]")
        "movapd %[m], 64(%[cr])\n\t"
        LANE_STEP_ASM("x2", "y2", "m", "t", "32(%[cr])", "%[ci]", "%[two]")
        "movapd %[m], 80(%[cr])\n\t"
        LANE_STEP_ASM("x0", "y0", "m", "t", "(%[cr])", "%[ci]", "%[two]")
        "movapd %[m], 96(%[cr])\n\t"
        LANE_STEP_ASM("x1", "y1", "m", "t", "16(%[cr])", "%[ci]", "%[two]")
        "movapd %[m], 112(%[cr])\n\t"
        LANE_STEP_ASM("x2", "y2", "m", "t", "32(%[cr])", "%[ci]", "%[two]")
        "movapd %[m], 128(%[cr])\n\t"
        LANE_STEP_ASM("x0", "y0", "m", "t", "(%[cr])", "%[ci]", "%[two]")
        "movapd %[m], 144(%[cr])\n\t"
        LANE_STEP_ASM("x1", "y1", "m", "t", "16(%[cr])", "%[ci]", "%[two]")
        "movapd %[m], 160(%[cr])\n\t"
        LANE_STEP_ASM("x2", "y2", "m", "t", "32(%[cr])", "%[ci]", "%[two]")
        "movapd %[m], 176(%[cr])\n\t"
        // Iteration 4 and the test, pair by pair.
        LANE_STEP_ASM("x0", "y0", "m", "t", "(%[cr])", "%[ci]", "%[two]")
        LANE_GROUP_TEST_ASM("m", "b0", "30f")
        "21:\n\t"
        LANE_STEP_ASM("x1", "y1", "m", "t", "16(%[cr])", "%[ci]", "%[two]")
        LANE_GROUP_TEST_ASM("m", "b1", "31f")
        "22:\n\t"
        LANE_STEP_ASM("x2", "y2", "m", "t", "32(%[cr])", "%[ci]", "%[two]")
        LANE_GROUP_TEST_ASM("m", "b2", "32f")
        "jmp    10b\n"
        "30:\n\t"
        "movl   $0, %[pair]\n\t"
        "jmp    39f\n"
        "31:\n\t"
        "movl   $1, %[pair]\n\t"
        "jmp    39f\n"
        "32:\n\t"
        "movl   $2, %[pair]\n"
        "39:"
        : [x0] "+x"(x0), [y0] "+x"(y0), [x1] "+x"(x1), [y1] "+x"(y1), [x2] "+x"(x2), [y2] "+x"(y2), [m] "=&x"(m),
          [t] "=&x"(t), [b0] "+r"(b0), [b1] "+r"(b1), [b2] "+r"(b2), [pair] "+r"(pair)
        : [cr] "r"(lanes.cr), [ci] LANE_CONSTANT(k.ci), [two] LANE_CONSTANT(k.two), [four] LANE_CONSTANT(k.four),
          [sign] LANE_CONSTANT(k.sign),
          [groupBudget] "i"(groupBudget), [exhaustedBits] "i"(exhaustedBits)
        : "cc", "memory");
    return m;
}
