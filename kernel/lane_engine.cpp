// The six-lane engine: three interleaved pairs of SSE2 doubles, four
// iterations per escape test, lanes refilled from the row as pixels end.
//
// This is the only file built for SSE4.1 (PTEST), and it runs only in
// workers, after the processor gate. It includes nothing that defines inline
// functions, so no SSE4.1 copy of shared code can be picked by the linker.
#include <smmintrin.h>

#include "kernel/lane_engine.h"

#define ENGINE_INLINE inline __attribute__((always_inline))

namespace {

constexpr uint32_t groupBudget = 0x00040004;   // four values from each half
constexpr uint32_t partialBudget = 0x00030003;  // three values, at a hand-over
constexpr uint32_t exhaustedBits = 0x80008000;
constexpr uint32_t borrowUnit = 0x00010000;
constexpr uint32_t freshHalf = 0x095F;

// One iteration of a pair, the scalar reference's operations in its order;
// returns the squared magnitude of the value it started from.
ENGINE_INLINE __m128d stepPair(__m128d& x, __m128d& y, __m128d cr, __m128d ci, __m128d two) {
    const __m128d xx = _mm_mul_pd(x, x);
    const __m128d yy = _mm_mul_pd(y, y);
    const __m128d m = _mm_add_pd(xx, yy);
    y = _mm_add_pd(_mm_mul_pd(_mm_mul_pd(two, y), x), ci);
    x = _mm_add_pd(_mm_sub_pd(xx, yy), cr);
    return m;
}

// True while both lanes' m - 4.0 are negative: the sign bits of both, one PTEST.
ENGINE_INLINE bool bothInside(__m128d m, __m128d four, __m128i signBoth) {
    return _mm_testc_si128(_mm_castpd_si128(_mm_sub_pd(m, four)), signBoth);
}

// How many of lane k's snapshots had already reached the bound.
int snapshotsOutside(const LaneState& s, int k) {
    const __m128i signLow = _mm_set_epi64x(0, static_cast<long long>(0x8000000000000000ULL));
    const __m128d four = _mm_set_sd(4.0);
    int outside = 0;
    for (int i = 0; i < 3; ++i) {
        const __m128d d = _mm_sub_sd(_mm_load_sd(&s.snapshot[i][k]), four);
        outside += _mm_testz_si128(_mm_castpd_si128(d), signLow);
    }
    return outside;
}

struct RowContext {
    IndexRow* row;
    double xStart;
    double step;
    double ci;
    int32_t columnCursor;
    uint32_t retiredMask;
};

// A pair's test fired (`sign`: the sign bits of its m4 - 4.0). Writes the
// lanes that escaped, finishes escaped and exhausted lanes, refilling them from
// the row; the even lane comes first, so the odd lane reads its budget after
// the borrowed unit is back. Works on the pair as stored in `s`; returns the
// new BudgetWord.
__attribute__((noinline)) uint32_t handlePair(int p, int sign, uint32_t word, LaneState& s,
                                              RowContext& rc) {
    for (int half = 0; half < 2; ++half) {
        const int k = 2 * p + half;
        const int shift = 16 * half;
        const bool escaped = !(sign & (1 << half));
        const bool exhausted = (word >> shift) & 0x8000;
        if (!escaped && !exhausted) continue;
        if (escaped) {
            const int32_t budget = exhausted ? -1 : static_cast<int32_t>((word >> shift) & 0xFFFF);
            rc.row->index[s.column[k]] = (iterationBudget - 1) - budget - snapshotsOutside(s, k);
        }
        if (half == 0 && exhausted) word += borrowUnit;  // give back what the low half borrowed
        if (++rc.columnCursor >= viewSize) {
            rc.retiredMask |= 1u << k;
            continue;
        }
        const int32_t column = rc.columnCursor;
        const double c = rc.step * static_cast<double>(column) + rc.xStart;
        s.column[k] = column;
        s.x[k] = c;
        s.cr[k] = c;
        s.y[k] = rc.ci;
        word = half == 0 ? (word & 0xFFFF0000u) + freshHalf : (word & 0x0000FFFFu) + (freshHalf << 16);
    }
    return word;
}

ENGINE_INLINE void storePair(LaneState& s, int p, __m128d x, __m128d y, __m128d cr) {
    _mm_store_pd(&s.x[2 * p], x);
    _mm_store_pd(&s.y[2 * p], y);
    _mm_store_pd(&s.cr[2 * p], cr);
}

ENGINE_INLINE void loadPair(const LaneState& s, int p, __m128d& x, __m128d& y, __m128d& cr) {
    x = _mm_load_pd(&s.x[2 * p]);
    y = _mm_load_pd(&s.y[2 * p]);
    cr = _mm_load_pd(&s.cr[2 * p]);
}

struct Constants {
    __m128d two;
    __m128d four;
    __m128i signBoth;
    __m128d ci;
};

// Iteration 4 of pair p and its test; when the test fires, the handling.
// Returns true when the handling retired a lane: time for the hand-over.
ENGINE_INLINE bool fourthAndTest(int p, __m128d& x, __m128d& y, __m128d& cr, uint32_t& budgetWord,
                                 const Constants& k, LaneState& s, RowContext& rc) {
    const __m128d m4 = stepPair(x, y, cr, k.ci, k.two);
    budgetWord -= groupBudget;
    if (__builtin_expect(bothInside(m4, k.four, k.signBoth) && !(budgetWord & exhaustedBits), 1))
        return false;
    storePair(s, p, x, y, cr);
    budgetWord = handlePair(p, _mm_movemask_pd(_mm_sub_pd(m4, k.four)), budgetWord, s, rc);
    loadPair(s, p, x, y, cr);
    return rc.retiredMask != 0;
}

}  // namespace

void renderRowIndices(LaneState& s, IndexRow& row, double xStart, double step, double ciValue) {
    const Constants k = {_mm_set1_pd(2.0), _mm_set1_pd(4.0),
                         _mm_set1_epi64x(static_cast<long long>(0x8000000000000000ULL)),
                         _mm_set1_pd(ciValue)};
    const __m128d ci = k.ci;
    const __m128d two = k.two;

    // Columns 0-5 by additions on pairs, as the geometry defines them.
    const __m128d d = _mm_set1_pd(step + step);
    __m128d cr0 = _mm_set_pd(xStart + step, xStart);
    __m128d cr1 = _mm_add_pd(cr0, d);
    __m128d cr2 = _mm_add_pd(cr1, d);
    __m128d x0 = cr0, x1 = cr1, x2 = cr2;
    __m128d y0 = ci, y1 = ci, y2 = ci;
    uint32_t b0 = freshBudgetWord, b1 = freshBudgetWord, b2 = freshBudgetWord;
    for (int lane = 0; lane < laneCount; ++lane) s.column[lane] = lane;
    RowContext rc = {&row, xStart, step, ciValue, laneCount - 1, 0};

    int handover;
    for (;;) {
        for (int i = 0; i < 3; ++i) {
            _mm_store_pd(&s.snapshot[i][0], stepPair(x0, y0, cr0, ci, two));
            _mm_store_pd(&s.snapshot[i][2], stepPair(x1, y1, cr1, ci, two));
            _mm_store_pd(&s.snapshot[i][4], stepPair(x2, y2, cr2, ci, two));
        }
        if (fourthAndTest(0, x0, y0, cr0, b0, k, s, rc)) {
            handover = 0;
            break;
        }
        if (fourthAndTest(1, x1, y1, cr1, b1, k, s, rc)) {
            handover = 1;
            break;
        }
        if (fourthAndTest(2, x2, y2, cr2, b2, k, s, rc)) {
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
    storePair(s, 0, x0, y0, cr0);
    storePair(s, 1, x1, y1, cr1);
    storePair(s, 2, x2, y2, cr2);
    s.budget[0] = b0;
    s.budget[1] = b1;
    s.budget[2] = b2;
    s.ci = ciValue;
    s.retiredMask = rc.retiredMask;
    s.handoverPair = handover;
    laneTail(s, row);
}
