// The six-lane engine: three interleaved pairs of SSE2 doubles, four
// iterations per escape test, lanes refilled from the row as pixels end.
//
// This is the only file built for SSE4.1 (PTEST, in the group loop of
// lane_step.h), and it runs only in workers, after the processor gate. It
// includes no header that defines inline functions of external linkage, so the
// linker cannot pick an SSE4.1 copy of shared code for the rest of the program.
#include <smmintrin.h>

#include "lane_engine.h"
#include "lane_step.h"

#define ENGINE_INLINE inline __attribute__((always_inline))

namespace {

// The row as the engine hands it out: where its columns come from and how far.
struct RowContext {
    int32_t* index;
    double xStart;
    double step;
    int32_t columnCursor;
    int32_t end;  // one past the last column to hand out
    uint32_t retiredMask;
    double nextReal;  // cr of column columnCursor + 1, worked out ahead of the refill that needs it
};

// For each lane of pair p, how many of its snapshots had already reached the
// bound: bits 0-1 count the even lane's, bits 4-5 the odd lane's.
ENGINE_INLINE int snapshotsOutside(const LaneState& s, int p, __m128d four) {
    int outside = 0;
#pragma GCC unroll 3
    for (int i = 0; i < 3; ++i) {
        const int inside = _mm_movemask_pd(_mm_sub_pd(_mm_load_pd(&s.snapshot[i][2 * p]), four));
        outside += (~inside & 1) | (~inside & 2) << 3;
    }
    return outside;
}

// Finishes lane `half` of pair p: the next column of the row, or retirement
// when there is none. A refilled lane starts at x = cr, y = ci. Its cr was
// computed at the previous refill, so the pair's next step waits for no
// multiplication; the pair's cr is stored whole, so that the group loop's
// 16-byte load of it is served from the store. Returns false when the lane retired.
ENGINE_INLINE bool refillLane(int p, int half, __m128d& x, __m128d& y, const GroupConstants& k, LaneState& s,
                              RowContext& rc) {
    const int lane = 2 * p + half;
    if (++rc.columnCursor >= rc.end) {
        rc.retiredMask |= 1u << lane;
        return false;
    }
    s.column[lane] = rc.columnCursor;
    const __m128d real = _mm_set_sd(rc.nextReal);
    rc.nextReal = rc.step * static_cast<double>(rc.columnCursor + 1) + rc.xStart;
    __m128d cr = _mm_load_pd(&s.cr[2 * p]);
    if (half == 0) {
        x = _mm_move_sd(x, real);
        cr = _mm_move_sd(cr, real);
        y = _mm_move_sd(y, k.ci);
    } else {
        x = _mm_unpacklo_pd(x, real);
        cr = _mm_unpacklo_pd(cr, real);
        y = _mm_unpacklo_pd(y, k.ci);
    }
    asm("" : "+x"(cr));  // one 16-byte store, not an 8-byte one
    _mm_store_pd(&s.cr[2 * p], cr);
    return true;
}

// Pair p's group test fired, m4 - 4.0 in d4. Writes the lanes that escaped
// and finishes escaped and exhausted lanes; the even lane comes first, so the
// odd lane reads its budget after the unit its partner borrowed is back.
// Returns the new BudgetWord.
ENGINE_INLINE uint32_t handlePair(int p, __m128d d4, __m128d& x, __m128d& y, uint32_t word, const GroupConstants& k,
                                  LaneState& s, RowContext& rc) {
    const int inside = _mm_movemask_pd(d4);  // bit set: the sign of m4 - 4.0 is set
    const int outside = snapshotsOutside(s, p, k.four);
#pragma GCC unroll 2
    for (int half = 0; half < 2; ++half) {
        const int lane = 2 * p + half;
        const bool escaped = !(inside & (1 << half));
        const bool exhausted = word & exhaustedBit(lane);
        if (!escaped && !exhausted) continue;
        if (escaped)
            rc.index[s.column[lane]] = freshBudget - laneBudget(word, lane) - ((outside >> (4 * half)) & 15);
        if (half == 0 && exhausted) word += borrowUnit;  // give back what the low half borrowed
        if (refillLane(p, half, x, y, k, s, rc)) word = withLaneBudget(word, lane, freshBudget);
    }
    return word;
}

ENGINE_INLINE void storePair(LaneState& s, int p, __m128d x, __m128d y) {
    _mm_store_pd(&s.x[2 * p], x);
    _mm_store_pd(&s.y[2 * p], y);
}

// The engine on columns [first, end) of a row, at least six of them, the
// lanes seeded with the real parts in `seed` (first to first + 5). Inlined
// into both entries, so the whole row's copy works on constant bounds.
ENGINE_INLINE void renderColumns(LaneState& s, IndexRow& row, double xStart, double step, double ciValue, int first,
                                 int end, __m128d seed0, __m128d seed1, __m128d seed2) {
    const GroupConstants k = {_mm_set1_pd(ciValue), _mm_set1_pd(2.0), _mm_set1_pd(4.0),
                              _mm_set1_epi64x(static_cast<long long>(0x8000000000000000ULL))};

    // The pairs' real parts stay in the lane state, read from memory by each step.
    __m128d* crp = reinterpret_cast<__m128d*>(s.cr);
    crp[0] = seed0;
    crp[1] = seed1;
    crp[2] = seed2;
    __m128d x0 = crp[0], x1 = crp[1], x2 = crp[2];
    __m128d y0 = k.ci, y1 = k.ci, y2 = k.ci;
    uint32_t b0 = freshBudgetWord, b1 = freshBudgetWord, b2 = freshBudgetWord;
    for (int lane = 0; lane < laneCount; ++lane) s.column[lane] = first + lane;
    RowContext rc = {row.index, xStart, step, first + laneCount - 1, end, 0,
                     step * static_cast<double>(first + laneCount) + xStart};

    // The group loop runs until a pair's test fires; after the handling it
    // goes on with the next pair's fourth iteration, or with a new group.
    int pair = 0;
    for (;;) {
        const __m128d d4 = runGroups(x0, y0, x1, y1, x2, y2, b0, b1, b2, pair, s, k);
        if (pair == 0)
            b0 = handlePair(0, d4, x0, y0, b0, k, s, rc);
        else if (pair == 1)
            b1 = handlePair(1, d4, x1, y1, b1, k, s, rc);
        else
            b2 = handlePair(2, d4, x2, y2, b2, k, s, rc);
        if (rc.retiredMask != 0) break;
        pair = pair == 2 ? 0 : pair + 1;
    }

    // Pairs after the one that retired have used three values of this group
    // and keep their snapshots; the others completed it, so theirs no longer apply.
    const int handover = pair;
    if (handover < 1) b1 -= partialGroupBudget;
    if (handover < 2) b2 -= partialGroupBudget;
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

}  // namespace

void renderRowIndices(LaneState& s, IndexRow& row, double xStart, double step, double ciValue) {
    // Columns 0-5 by additions on pairs, as the geometry defines them.
    const __m128d d = _mm_set1_pd(step + step);
    const __m128d seed0 = _mm_set_pd(xStart + step, xStart);
    const __m128d seed1 = _mm_add_pd(seed0, d);
    const __m128d seed2 = _mm_add_pd(seed1, d);
    renderColumns(s, row, xStart, step, ciValue, 0, viewSize, seed0, seed1, seed2);
}

void renderSegmentIndices(LaneState& s, IndexRow& row, double xStart, double step, double ciValue, int first,
                          int end) {
    double seed[laneCount];
    for (int lane = 0; lane < laneCount; ++lane) seed[lane] = columnReal(xStart, step, first + lane);
    if (end - first >= laneCount) {
        renderColumns(s, row, xStart, step, ciValue, first, end, _mm_set_pd(seed[1], seed[0]),
                      _mm_set_pd(seed[3], seed[2]), _mm_set_pd(seed[5], seed[4]));
        return;
    }
    // Fewer columns than lanes: the tail alone, its lanes on their first
    // value with a whole budget, the lanes without a column retired.
    for (int lane = 0; lane < laneCount; ++lane) {
        const bool live = first + lane < end;
        s.x[lane] = s.cr[lane] = live ? seed[lane] : 0.0;
        s.y[lane] = ciValue;
        s.column[lane] = first + lane;
        for (int i = 0; i < 3; ++i) s.snapshot[i][lane] = 0.0;
    }
    for (int p = 0; p < laneCount / 2; ++p) s.budget[p] = freshBudgetWord;
    s.ci = ciValue;
    s.retiredMask = ((1u << laneCount) - 1) & ~((1u << (end - first)) - 1);
    s.handoverPair = 0;
    laneTail(s, row);
}

void computeRowIndices(LaneState& lanes, IndexRow& row, double xStart, double step, double ci) {
    for (int col = 0; col < viewSize; ++col) row.index[col] = iterationBudget;
    renderRowIndices(lanes, row, xStart, step, ci);
}
