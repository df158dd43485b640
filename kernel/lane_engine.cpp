// The six-lane engine: three interleaved pairs of SSE2 doubles, four
// iterations per escape test, lanes refilled from the row as pixels end.
//
// This is the only file built for SSE4.1 (PTEST), and it runs only in
// workers, after the processor gate. It includes no header that defines inline
// functions of external linkage, so the linker cannot pick an SSE4.1 copy of
// shared code for the rest of the program.
#include <smmintrin.h>

#include "lane_engine.h"
#include "lane_step.h"

#define ENGINE_INLINE inline __attribute__((always_inline))

namespace {

constexpr uint32_t groupBudget = 0x00040004;   // four values from each half
constexpr uint32_t partialBudget = 0x00030003;  // three values, at a hand-over
constexpr uint32_t exhaustedBits = 0x80008000;
constexpr uint32_t borrowUnit = 0x00010000;
constexpr uint32_t freshHalf = 0x095F;

// Turns m into m - 4.0 and tells whether both lanes' are negative: the sign
// bits of both against the sign mask, one PTEST (its carry). Written out, as
// the step is, so that the two constants are read from memory.
ENGINE_INLINE bool bothInside(__m128d& m, const __m128d& four, const __m128i& signBoth) {
    bool inside;
    asm("subpd %[four], %[m]\n\t"
        "ptest %[sign], %[m]"
        : [m] "+x"(m), "=@ccc"(inside)
        : [four] "m"(four), [sign] "m"(signBoth));
    return inside;
}

struct Constants {
    __m128d two;
    __m128d four;
    __m128i signBoth;
    __m128d ci;
};

// The row as the engine hands it out: where its columns come from and how far.
struct RowContext {
    int32_t* index;
    double xStart;
    double step;
    int32_t columnCursor;
    uint32_t retiredMask;
};

// How many of lane k's snapshots had already reached the bound.
ENGINE_INLINE int snapshotsOutside(const LaneState& s, int k, __m128d four) {
    int outside = 0;
    for (int i = 0; i < 3; ++i)
        outside += !(_mm_movemask_pd(_mm_sub_pd(_mm_load_pd(&s.snapshot[i][k & ~1]), four)) & (1 << (k & 1)));
    return outside;
}

// Finishes lane `half` of a pair: the next column of the row, or retirement
// when there is none. Returns false when the lane retired.
ENGINE_INLINE bool refillLane(int half, int k, __m128d& x, __m128d& y, __m128d& cr, const Constants& c,
                              LaneState& s, RowContext& rc) {
    if (++rc.columnCursor >= viewSize) {
        rc.retiredMask |= 1u << k;
        return false;
    }
    s.column[k] = rc.columnCursor;
    const __m128d real = _mm_set_sd(rc.step * static_cast<double>(rc.columnCursor) + rc.xStart);
    if (half == 0) {
        x = _mm_move_sd(x, real);
        cr = _mm_move_sd(cr, real);
        y = _mm_move_sd(y, c.ci);
    } else {
        x = _mm_unpacklo_pd(x, real);
        cr = _mm_unpacklo_pd(cr, real);
        y = _mm_unpacklo_pd(y, c.ci);
    }
    return true;
}

// A pair's test fired. Writes the lanes that escaped and finishes escaped and
// exhausted lanes; the even lane comes first, so the odd lane reads its budget
// after the unit its partner borrowed is back. Returns the new BudgetWord.
ENGINE_INLINE uint32_t handlePair(int p, __m128d d4, __m128d& x, __m128d& y, __m128d& cr, uint32_t word,
                                  const Constants& c, LaneState& s, RowContext& rc) {
    const int inside = _mm_movemask_pd(d4);  // bit set: the sign of m4 - 4.0 is set
    for (int half = 0; half < 2; ++half) {
        const int k = 2 * p + half;
        const int shift = 16 * half;
        const bool escaped = !(inside & (1 << half));
        const bool exhausted = (word >> shift) & 0x8000;
        if (!escaped && !exhausted) continue;
        if (escaped) {
            const int32_t budget = exhausted ? -1 : static_cast<int32_t>((word >> shift) & 0xFFFF);
            rc.index[s.column[k]] = (iterationBudget - 1) - budget - snapshotsOutside(s, k, c.four);
        }
        if (half == 0 && exhausted) word += borrowUnit;  // give back what the low half borrowed
        if (refillLane(half, k, x, y, cr, c, s, rc))
            word = half == 0 ? (word & 0xFFFF0000u) + freshHalf : (word & 0x0000FFFFu) + (freshHalf << 16);
    }
    return word;
}

// Iteration 4 of pair p and its test; when the test fires, the handling.
// Returns true when the handling retired a lane: time for the hand-over.
ENGINE_INLINE bool fourthAndTest(int p, __m128d& x, __m128d& y, __m128d& cr, uint32_t& budgetWord,
                                 const Constants& c, LaneState& s, RowContext& rc) {
    __m128d d4 = stepPair(x, y, cr, c.ci, c.two);
    budgetWord -= groupBudget;
    if (__builtin_expect(bothInside(d4, c.four, c.signBoth) && !(budgetWord & exhaustedBits), 1))
        return false;
    budgetWord = handlePair(p, d4, x, y, cr, budgetWord, c, s, rc);
    return rc.retiredMask != 0;
}

ENGINE_INLINE void storePair(LaneState& s, int p, __m128d x, __m128d y) {
    _mm_store_pd(&s.x[2 * p], x);
    _mm_store_pd(&s.y[2 * p], y);
}

}  // namespace

void renderRowIndices(LaneState& s, IndexRow& row, double xStart, double step, double ciValue) {
    const Constants c = {_mm_set1_pd(2.0), _mm_set1_pd(4.0),
                         _mm_set1_epi64x(static_cast<long long>(0x8000000000000000ULL)),
                         _mm_set1_pd(ciValue)};

    // Columns 0-5 by additions on pairs, as the geometry defines them.
    const __m128d d = _mm_set1_pd(step + step);
    // The pairs' real parts stay in the lane state, read from memory by each step.
    __m128d* crp = reinterpret_cast<__m128d*>(s.cr);
    crp[0] = _mm_set_pd(xStart + step, xStart);
    crp[1] = _mm_add_pd(crp[0], d);
    crp[2] = _mm_add_pd(crp[1], d);
    __m128d x0 = crp[0], x1 = crp[1], x2 = crp[2];
    __m128d y0 = c.ci, y1 = c.ci, y2 = c.ci;
    uint32_t b0 = freshBudgetWord, b1 = freshBudgetWord, b2 = freshBudgetWord;
    for (int lane = 0; lane < laneCount; ++lane) s.column[lane] = lane;
    RowContext rc = {row.index, xStart, step, laneCount - 1, 0};

    int handover;
    for (;;) {
#pragma GCC unroll 3
        for (int i = 0; i < 3; ++i) {
            _mm_store_pd(&s.snapshot[i][0], stepPair(x0, y0, crp[0], c.ci, c.two));
            _mm_store_pd(&s.snapshot[i][2], stepPair(x1, y1, crp[1], c.ci, c.two));
            _mm_store_pd(&s.snapshot[i][4], stepPair(x2, y2, crp[2], c.ci, c.two));
        }
        if (fourthAndTest(0, x0, y0, crp[0], b0, c, s, rc)) {
            handover = 0;
            break;
        }
        if (fourthAndTest(1, x1, y1, crp[1], b1, c, s, rc)) {
            handover = 1;
            break;
        }
        if (fourthAndTest(2, x2, y2, crp[2], b2, c, s, rc)) {
            handover = 2;
            break;
        }
    }

    // Pairs after the one that retired have used three values of this group
    // and keep their snapshots; the others completed it, so theirs no longer apply.
    if (handover < 1) b1 -= partialBudget;
    if (handover < 2) b2 -= partialBudget;
    for (int p = 0; p <= handover; ++p)
        for (int i = 0; i < 3; ++i) _mm_store_pd(&s.snapshot[i][2 * p], _mm_setzero_pd());
    storePair(s, 0, x0, y0);
    storePair(s, 1, x1, y1);
    storePair(s, 2, x2, y2);
    s.budget[0] = b0;
    s.budget[1] = b1;
    s.budget[2] = b2;
    s.ci = ciValue;
    s.retiredMask = rc.retiredMask;
    s.handoverPair = handover;
    laneTail(s, row);
}
