// The AVX-512F lane engine: registers of eight doubles, each register's
// x, y, cr and ci kept in ZMM registers across the whole feed.
//
// A register's escape test is branched on one group late: the branch on the
// mask of group g - 1 comes after the arithmetic of group g, so that when it
// is mispredicted (once for nearly every pixel) the pipes still have group g
// to work on while the right path is fetched. The snapshots are kept per
// group parity for it, and a lane that escaped computes one group more for
// nothing. Its new column comes from one masked expand of the next columns'
// reals and three masked moves, in registers; only the hand-overs that need
// a new segment, or retire lanes, go through memory.
//
// This is the only file built for AVX-512F (AVX-512F alone: no VL, DQ or
// BW), and it runs only in workers, after the gate has found AVX-512F and the
// kernel's saving of its state. It is built with -ffp-contract=off, and
// AVX-512F's own fused multiply-adds are never asked for: a fused
// multiply-add rounds once where the step rounds twice, which changes escape
// indices.
#include <immintrin.h>

#include <cmath>
#include <cstdint>

#include "lane_feed.h"

namespace {

#define AVX512_INLINE inline __attribute__((always_inline))

using V = __m512d;
constexpr int width = 8;
constexpr int32_t groupsPerBudget = iterationBudget / 4;  // 600: a lane's whole budget
constexpr int32_t neverExpires = INT32_MAX;

template <int chains>
struct alignas(64) EngineState {
    static constexpr int lanes = chains * width;
    // The m of each group's first three values, by the group's parity: the
    // group whose test is handled is the one before the group just computed.
    double snapshot[2][3][chains][width];
    // A register's lanes while a hand-over goes through memory.
    double x[chains][width];
    double y[chains][width];
    double cr[chains][width];
    double ci[chains][width];
    int32_t expiry[lanes];    // the group at whose test the lane's budget is used up
    int32_t position[lanes];  // where its index goes in feed.indices
    int32_t slot[lanes];      // its segment's slot
    // The segments claimed and not yet finished: each lane's pixel is in
    // one, and one more is being handed out.
    int32_t tag[lanes + 1];
    int32_t pending[lanes + 1];  // its pixels in lanes
    bool open[lanes + 1];        // it still has columns to hand out
    int32_t freeSlot[lanes + 1];
    int32_t freeCount;
    // The segment being handed out: its slot (-1 for none), next column and end.
    int32_t handSlot;
    int32_t cursor;
    int32_t end;
    int32_t rowBase;
    double handCi;
    int32_t live;  // lanes with a pixel
};

template <int chains>
struct Avx512Engine {
    using State = EngineState<chains>;

    // Lane k's pixel has its index: its segment is finished once it has no
    // pixel left in a lane and no column left to hand out.
    static AVX512_INLINE void finishPixel(State& s, LaneFeed& feed, int k) {
        const int slot = s.slot[k];
        if (__builtin_expect(--s.pending[slot] == 0 && !s.open[slot], 0)) {
            feed.finished(feed, s.tag[slot]);
            s.freeSlot[s.freeCount++] = slot;
        }
    }

    // The next segment with columns into the hand, in a slot of its own;
    // false when the feed has none left.
    static bool claimSegment(State& s, LaneFeed& feed) {
        for (;;) {
            LaneSegment segment;
            if (!feed.claim(feed, segment)) return false;
            if (segment.first >= segment.end) {
                feed.finished(feed, segment.tag);
                continue;
            }
            const int slot = s.freeSlot[--s.freeCount];
            s.tag[slot] = segment.tag;
            s.pending[slot] = 0;
            s.open[slot] = true;
            s.handSlot = slot;
            s.cursor = segment.first;
            s.end = segment.end;
            s.rowBase = segment.rowBase;
            s.handCi = segment.ci;
            return true;
        }
    }

    // The next column for lane l of register r, in memory, refilled in group
    // `group`: x = cr, y = ci, a whole budget. When the feed is dry the lane
    // retires at 0, where it stays inside the bound for ever.
    static void refill(State& s, LaneFeed& feed, int r, int l, int32_t group) {
        const int k = r * width + l;
        if (s.handSlot < 0 && !claimSegment(s, feed)) {
            s.cr[r][l] = s.ci[r][l] = s.x[r][l] = s.y[r][l] = 0.0;
            s.expiry[k] = neverExpires;
            s.slot[k] = -1;
            --s.live;
            return;
        }
        const int col = s.cursor++;
        const double real = feed.columnReals[col];
        s.cr[r][l] = s.x[r][l] = real;
        s.ci[r][l] = s.y[r][l] = s.handCi;
        s.expiry[k] = group + groupsPerBudget;
        s.position[k] = s.rowBase + col;
        s.slot[k] = s.handSlot;
        ++s.pending[s.handSlot];
        if (s.cursor == s.end) {
            s.open[s.handSlot] = false;
            s.handSlot = -1;
        }
    }

    // Lane l of register r escaped at the test of group `tested`: its index,
    // counted back from its budget and the group's snapshots.
    static AVX512_INLINE void writeIndex(const State& s, LaneFeed& feed, int r, int l, int32_t tested) {
        const int k = r * width + l;
        int32_t e = iterationBudget - 4 * (s.expiry[k] - tested);
        for (int i = 0; i < 3; ++i) e -= !std::signbit(s.snapshot[tested & 1][i][r][l] - 4.0);
        feed.indices[s.position[k]] = e;
    }

    // The lanes `done` of register r finished at the test of group g - 1
    // (those in `escapedBits` escaped there, the others used up their
    // budget); each is written, finished and refilled in group g. When the
    // segment in hand has a column for each, in order, their new c comes
    // from one expand of its reals; otherwise lane by lane through memory.
    static AVX512_INLINE void handOver(State& s, LaneFeed& feed, int r, unsigned escapedBits, unsigned done,
                                       int32_t g, V& x, V& y, V& cr, V& ci) {
        const int n = __builtin_popcount(done);
        if (__builtin_expect(s.handSlot >= 0 && s.end - s.cursor >= n, 1)) {
            const int first = s.cursor;
            int col = first;
            for (unsigned bits = done; bits != 0; bits &= bits - 1) {
                const int l = __builtin_ctz(bits);
                const int k = r * width + l;
                if (__builtin_expect(escapedBits >> l & 1, 1)) writeIndex(s, feed, r, l, g - 1);
                finishPixel(s, feed, k);
                s.expiry[k] = g + groupsPerBudget;
                s.position[k] = s.rowBase + col++;
                s.slot[k] = s.handSlot;
            }
            s.pending[s.handSlot] += n;
            s.cursor = col;
            if (col == s.end) {
                s.open[s.handSlot] = false;
                s.handSlot = -1;
            }
            const __mmask8 m = static_cast<__mmask8>(done);
            cr = _mm512_mask_expandloadu_pd(cr, m, feed.columnReals + first);
            x = _mm512_mask_mov_pd(x, m, cr);
            ci = _mm512_mask_mov_pd(ci, m, _mm512_set1_pd(s.handCi));
            y = _mm512_mask_mov_pd(y, m, ci);
            return;
        }
        _mm512_store_pd(s.x[r], x);
        _mm512_store_pd(s.y[r], y);
        _mm512_store_pd(s.cr[r], cr);
        _mm512_store_pd(s.ci[r], ci);
        for (unsigned bits = done; bits != 0; bits &= bits - 1) {
            const int l = __builtin_ctz(bits);
            if (escapedBits >> l & 1) writeIndex(s, feed, r, l, g - 1);
            finishPixel(s, feed, r * width + l);
            refill(s, feed, r, l, g);
        }
        x = _mm512_load_pd(s.x[r]);
        y = _mm512_load_pd(s.y[r]);
        cr = _mm512_load_pd(s.cr[r]);
        ci = _mm512_load_pd(s.ci[r]);
    }

    // One iteration of a register, the scalar reference's operations in its
    // order on every lane: returns m, the squared magnitude before the step.
    static AVX512_INLINE V step(V& x, V& y, V cr, V ci, V two) {
        const V xx = _mm512_mul_pd(x, x);
        const V yy = _mm512_mul_pd(y, y);
        const V m = _mm512_add_pd(xx, yy);
        y = _mm512_add_pd(_mm512_mul_pd(_mm512_mul_pd(two, y), x), ci);
        x = _mm512_add_pd(_mm512_sub_pd(xx, yy), cr);
        return m;
    }

    static int32_t earliestExpiry(const State& s) {
        int32_t earliest = neverExpires;
        for (int k = 0; k < State::lanes; ++k) earliest = s.expiry[k] < earliest ? s.expiry[k] : earliest;
        return earliest;
    }

    static void render(LaneFeed& feed) {
        State s;
        s.freeCount = State::lanes + 1;
        for (int i = 0; i <= State::lanes; ++i) s.freeSlot[i] = State::lanes - i;
        s.handSlot = -1;
        s.cursor = s.end = s.rowBase = 0;
        s.handCi = 0.0;
        s.live = State::lanes;
        for (int r = 0; r < chains; ++r)
            for (int l = 0; l < width; ++l) refill(s, feed, r, l, 0);
        if (s.live == 0) return;

        const V two = _mm512_set1_pd(2.0), four = _mm512_set1_pd(4.0);
        V x[chains], y[chains], cr[chains], ci[chains];
        unsigned fired[chains];  // the lanes that escaped at the last group's test, not yet handled
#pragma GCC unroll 16
        for (int r = 0; r < chains; ++r) {
            x[r] = _mm512_load_pd(s.x[r]);
            y[r] = _mm512_load_pd(s.y[r]);
            cr[r] = _mm512_load_pd(s.cr[r]);
            ci[r] = _mm512_load_pd(s.ci[r]);
            fired[r] = 0;
        }
        int32_t nextExpiry = earliestExpiry(s);
        for (int32_t g = 1;; ++g) {
            double(*snapshot)[chains][width] = s.snapshot[g & 1];
#pragma GCC unroll 3
            for (int i = 0; i < 3; ++i)
#pragma GCC unroll 16
                for (int r = 0; r < chains; ++r) _mm512_store_pd(snapshot[i][r], step(x[r], y[r], cr[r], ci[r], two));
            unsigned now[chains];
#pragma GCC unroll 16
            for (int r = 0; r < chains; ++r)
                now[r] = _mm512_cmp_pd_mask(step(x[r], y[r], cr[r], ci[r], two), four, _CMP_GE_OQ);
            // Group g - 1's tests, after group g's arithmetic.
            const bool expiring = g - 1 == nextExpiry;
#pragma GCC unroll 16
            for (int r = 0; r < chains; ++r) {
                if (__builtin_expect(fired[r] != 0 || expiring, 0)) {
                    unsigned done = fired[r];
                    if (expiring)
                        for (int l = 0; l < width; ++l)
                            done |= static_cast<unsigned>(s.expiry[r * width + l] == g - 1) << l;
                    if (done != 0) {
                        handOver(s, feed, r, fired[r], done, g, x[r], y[r], cr[r], ci[r]);
                        now[r] &= ~done;  // what those lanes computed in group g was no pixel's
                        if (s.live == 0) return;
                    }
                }
                fired[r] = now[r];
            }
            if (expiring) nextExpiry = earliestExpiry(s);
        }
    }
};

}  // namespace

// The engine with `chains` registers in flight, from those instantiated.
void renderFeedAvx512(LaneFeed& feed, int chains) {
    switch (chains) {
        case 2: Avx512Engine<2>::render(feed); return;
        case 3: Avx512Engine<3>::render(feed); return;
        case 6: Avx512Engine<6>::render(feed); return;
        case 8: Avx512Engine<8>::render(feed); return;
        default: Avx512Engine<4>::render(feed); return;
    }
}
