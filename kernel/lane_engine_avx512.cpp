// The AVX-512F lane engine: registers of eight doubles, each register's
// x, y, cr and ci kept in ZMM registers across the whole feed.
//
// A register's escape test is branched on one group late: the branch on the
// mask of group g - 1 comes after the arithmetic of group g, so that when it
// is mispredicted (once for nearly every pixel) the pipes still have group g
// to work on while the right path is fetched. A group's start x and y are
// kept per group parity for it, and a lane that escaped computes one group
// more for nothing. Each register's branch follows its own fourth value of
// group g, before the next register's: with one mask at a time to hold, the
// compiler spills fewer of the hand-over's scalars (+2 % a pass against all
// six fourth values first).
//
// The group computes m only at its fourth value, where it tests: on an
// escape the hand-over replays the group's first three values from its
// start, the step's operations in its order (so exactly the values the
// group computed), and takes one from the index for each at or beyond the
// bound. That is three adds fewer a register and group, and two stores
// instead of three.
//
// A hand-over is a few vector operations whatever the number of lanes: the
// indices counted back with mask registers, the lanes' new columns from one
// expand of the next columns' reals (and their positions from one expand of
// their numbers), then one short scalar loop that stores the indices and
// counts the segments' pixels. Only a hand-over that needs a new segment, or
// retires lanes, goes lane by lane through memory.
//
// This is the only file built for AVX-512F (AVX-512F alone: no VL, DQ or
// BW; the gate has also found AVX2, whose 256-bit loads and stores it uses),
// and it runs only in workers, after the gate has found AVX-512F and the
// kernel's saving of its state. It is built with -ffp-contract=off, and
// AVX-512F's own fused multiply-adds are never asked for: a fused
// multiply-add rounds once where the step rounds twice, which changes escape
// indices.
#include <immintrin.h>

#include <cmath>
#include <cstdint>

#include "lane_feed.h"
#include "lane_segments.h"

// GCC 12's AVX-512 integer intrinsics start their results from a
// deliberately undefined vector, which it then reports as maybe uninitialized.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace {

#define AVX512_INLINE inline __attribute__((always_inline))

using V = __m512d;
constexpr int width = 8;
constexpr int32_t groupsPerBudget = iterationBudget / 4;  // 600: a lane's whole budget
// The start of a lane that never expires: a retired lane's.
constexpr int64_t neverStarts = INT32_MAX / 8 * 4;

template <int chains>
struct alignas(64) EngineState {
    static constexpr int lanes = chains * width;
    // Each group's start x and y, by the group's parity: the group whose
    // test is handled is the one before the group just computed.
    double startX[2][chains][width];
    double startY[2][chains][width];
    // A register's lanes while a hand-over goes through memory.
    double x[chains][width];
    double y[chains][width];
    double cr[chains][width];
    double ci[chains][width];
    // Per lane k = 8 r + l, a register's eight together as one vector of
    // 64-bit integers, so that the engine's 8-bit masks apply to them as they
    // are. start: four times the group in which the lane was refilled, so that
    // escaping at the test of group G it gets 4 G - start, less one for each
    // of the group's first three m already at or beyond the bound, and its
    // budget is used up at
    // the test of the group G with 4 G = start + 2400.
    alignas(64) int64_t start[lanes];
    alignas(64) int64_t position[lanes];  // where its index goes in feed.indices
    alignas(64) int64_t slot[lanes];      // its segment's slot
    alignas(64) int64_t index[width];     // a hand-over's indices, by lane
    // The segments claimed and not yet finished: each lane's pixel is in
    // one, and one more is being handed out.
    LaneSegments<lanes + 1> segments;
    // Slots whose last pixel a hand-over has finished, reported after it,
    // out of the group loop's way.
    int32_t report[lanes + 1];
    int32_t reportCount;
    int32_t live;  // lanes with a pixel
};

template <int chains>
struct Avx512Engine {
    using State = EngineState<chains>;

    // The next column for lane l of register r, in memory, refilled in group
    // `group`: x = cr, y = ci, a whole budget. When the feed is dry the lane
    // retires at 0, where it stays inside the bound for ever.
    static void refill(State& s, LaneFeed& feed, int r, int l, int32_t group) {
        const int k = r * width + l;
        LaneSegments<State::lanes + 1>& g = s.segments;
        if (g.handSlot < 0 && !claimSegment(g, feed)) {
            s.cr[r][l] = s.ci[r][l] = s.x[r][l] = s.y[r][l] = 0.0;
            s.start[k] = neverStarts;
            s.slot[k] = -1;
            --s.live;
            return;
        }
        s.ci[r][l] = s.y[r][l] = g.handCi;
        s.position[k] = g.rowBase + g.cursor;
        s.slot[k] = g.handSlot;
        const int col = takeColumns(g, 1);
        s.cr[r][l] = s.x[r][l] = feed.columnReals[col];
        s.start[k] = 4 * group;
    }

    // The finished segments reported to the feed and their slots freed.
    static __attribute__((noinline)) void reportFinished(State& s, LaneFeed& feed) {
        for (int i = 0; i < s.reportCount; ++i) reportSegment(s.segments, feed, s.report[i]);
        s.reportCount = 0;
    }

    // The lanes `done` of register r refilled one by one, in memory, claiming
    // segments as the hand runs dry (the finished ones reported first, so
    // that their slots are free). Kept out of the group loop, so that its
    // code there stays small and needs no more registers.
    static __attribute__((noinline)) void refillLanes(State& s, LaneFeed& feed, int r, unsigned done, int32_t group) {
        reportFinished(s, feed);
        for (unsigned bits = done; bits != 0; bits &= bits - 1) refill(s, feed, r, __builtin_ctz(bits), group);
    }

    // The lanes `done` of register r finished at the test of group g - 1
    // (those in `escapedBits` escaped there, the others used up their
    // budget); each is written, finished and refilled in group g. Returns
    // false once no lane has a pixel left.
    static AVX512_INLINE bool handOver(State& s, LaneFeed& feed, int r, unsigned escapedBits, unsigned done,
                                       int32_t g, V& x, V& y, V& cr, V& ci) {
        // Every lane's index, counted back from its start and the tested
        // group's first three values, replayed from the group's start with
        // the lanes' cr and ci (not yet refilled); those that used up their
        // budget keep 2400.
        const int32_t tested = g - 1;
        const __m512i one = _mm512_set1_epi64(1);
        __m512i e = _mm512_sub_epi64(_mm512_set1_epi64(4 * tested), _mm512_load_si512(&s.start[r * width]));
        V rx = _mm512_load_pd(s.startX[tested & 1][r]), ry = _mm512_load_pd(s.startY[tested & 1][r]);
        for (int i = 0; i < 3; ++i) {
            const __mmask8 outside =
                _mm512_cmp_pd_mask(step(rx, ry, cr, ci, _mm512_set1_pd(2.0)), _mm512_set1_pd(4.0), _CMP_GE_OQ);
            e = _mm512_mask_sub_epi64(e, outside, e, one);
        }
        _mm512_store_si512(s.index, _mm512_mask_mov_epi64(_mm512_set1_epi64(iterationBudget), escapedBits, e));
        for (unsigned bits = done; bits != 0; bits &= bits - 1) {
            const int l = __builtin_ctz(bits);
            feed.indices[s.position[r * width + l]] = static_cast<int32_t>(s.index[l]);
            const int slot = static_cast<int>(s.slot[r * width + l]);
            if (__builtin_expect(releasePixel(s.segments, slot), 0)) s.report[s.reportCount++] = slot;
        }

        // The next columns of the segment in hand, in the lanes' order, when
        // it has one for each.
        const int n = __builtin_popcount(done);
        LaneSegments<State::lanes + 1>& hand = s.segments;
        if (__builtin_expect(hand.handSlot >= 0 && hand.end - hand.cursor >= n, 1)) {
            const __mmask8 m = static_cast<__mmask8>(done);
            const __m512i columns =
                _mm512_add_epi64(_mm512_set_epi64(7, 6, 5, 4, 3, 2, 1, 0), _mm512_set1_epi64(hand.rowBase + hand.cursor));
            int64_t* lane = &s.position[r * width];
            _mm512_store_si512(lane, _mm512_mask_expand_epi64(_mm512_load_si512(lane), m, columns));
            lane = &s.start[r * width];
            _mm512_store_si512(lane, _mm512_mask_mov_epi64(_mm512_load_si512(lane), m, _mm512_set1_epi64(4 * g)));
            lane = &s.slot[r * width];
            _mm512_store_si512(lane, _mm512_mask_mov_epi64(_mm512_load_si512(lane), m, _mm512_set1_epi64(hand.handSlot)));
            ci = _mm512_mask_mov_pd(ci, m, _mm512_set1_pd(hand.handCi));
            cr = _mm512_mask_expandloadu_pd(cr, m, feed.columnReals + takeColumns(hand, n));
            x = _mm512_mask_mov_pd(x, m, cr);
            y = _mm512_mask_mov_pd(y, m, ci);
            return true;
        }

        // Lane by lane, claiming segments as the hand runs dry.
        _mm512_store_pd(s.x[r], x);
        _mm512_store_pd(s.y[r], y);
        _mm512_store_pd(s.cr[r], cr);
        _mm512_store_pd(s.ci[r], ci);
        refillLanes(s, feed, r, done, g);
        x = _mm512_load_pd(s.x[r]);
        y = _mm512_load_pd(s.y[r]);
        cr = _mm512_load_pd(s.cr[r]);
        ci = _mm512_load_pd(s.ci[r]);
        return s.live != 0;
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

    // The first group at whose test a lane's budget is used up.
    static AVX512_INLINE int32_t earliestExpiry(const State& s) {
        __m512i earliest = _mm512_load_si512(s.start);
        for (int k = 8; k < State::lanes; k += 8) earliest = _mm512_min_epi64(earliest, _mm512_load_si512(&s.start[k]));
        return static_cast<int32_t>(_mm512_reduce_min_epi64(earliest) / 4) + groupsPerBudget;
    }

    static void render(LaneFeed& feed) {
        State s;
        startSegments(s.segments);
        s.reportCount = 0;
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
#pragma GCC unroll 16
            for (int r = 0; r < chains; ++r)
                _mm512_store_pd(s.startX[g & 1][r], x[r]), _mm512_store_pd(s.startY[g & 1][r], y[r]);
#pragma GCC unroll 3
            for (int i = 0; i < 3; ++i)
#pragma GCC unroll 16
                for (int r = 0; r < chains; ++r) step(x[r], y[r], cr[r], ci[r], two);  // m unused: its add is dropped
            // Each register's fourth value of group g, then its test of group g - 1.
            const bool expiring = g - 1 == nextExpiry;
#pragma GCC unroll 16
            for (int r = 0; r < chains; ++r) {
                unsigned now = _mm512_cmp_pd_mask(step(x[r], y[r], cr[r], ci[r], two), four, _CMP_GE_OQ);
                if (__builtin_expect(fired[r] != 0 || expiring, 0)) {
                    unsigned done = fired[r];
                    if (expiring)
                        done |= _mm512_cmpeq_epi64_mask(_mm512_load_si512(&s.start[r * width]),
                                                        _mm512_set1_epi64(4 * (g - 1 - groupsPerBudget)));
                    if (done != 0) {
                        if (!handOver(s, feed, r, fired[r], done, g, x[r], y[r], cr[r], ci[r])) return;
                        if (__builtin_expect(s.reportCount != 0, 0)) reportFinished(s, feed);
                        now &= ~done;  // what those lanes computed in group g was no pixel's
                    }
                }
                fired[r] = now;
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
