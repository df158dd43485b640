// The AVX2 engine's body, written over a register type: included only by
// lane_engine_avx2.cpp, built for its target, with a Lanes type that names
// the target's instructions. Everything here has internal linkage, so the
// linker can never hand this target's code to another's caller.
//
// Lanes must provide: V (a register of `width` doubles), width, load, store,
// set1, mul, add, sub; escaped(m): bit l set where lane l's m is at or
// beyond 4.0; Count (a register of `width` int64 indices), loadCount,
// storeCount and countDownBeyond(e, m): e less one in the lanes escaped(m)
// sets. It may provide expandInto and setInto (placing values in the lanes
// of a mask), and then the common hand-over runs inside the group loop.
// Every m whose test counts is a finite sum of squares, never negative or
// NaN: a lane is refilled within seven values of reaching the bound (at most
// three more in its group, four in the next), and from below 2 in magnitude
// with |c| < 3.2 seven more values stay below 1e112, whose squares are finite.
// For such m, m >= 4.0 is exactly "the sign of m - 4.0 is clear": below 4.0
// the difference is negative, and 4.0 - 4.0 is +0.
#pragma once

#include <cmath>
#include <cstdint>

#include "lane_feed.h"
#include "lane_segments.h"

namespace {

#define WIDE_INLINE inline __attribute__((always_inline))

constexpr int32_t groupsPerBudget = iterationBudget / 4;  // 600: a lane's whole budget
constexpr int32_t neverExpires = INT32_MAX;
// Escaped lanes whose index waits to be counted, a multiple of every width.
constexpr int queueCapacity = 256;

template <class Lanes, int chains>
struct alignas(64) WideState {
    static constexpr int width = Lanes::width;
    static constexpr int lanes = chains * width;
    // Per register r and lane l: what the steps read from memory, and x and
    // y at the start of the last two groups, by the group's parity.
    double cr[chains][width];
    double ci[chains][width];
    double startX[2][chains][width];
    double startY[2][chains][width];
    double x[chains][width];  // the registers' x and y while lanes are handled
    double y[chains][width];
    int32_t expiry[lanes];    // the group at whose test the lane's budget is used up
    int32_t position[lanes];  // where its index goes in feed.indices
    int32_t slot[lanes];      // its segment's slot
    // Each lane's pixel is in one of the segments, and one more is in hand.
    LaneSegments<lanes + 1> segments;
    int32_t ended[lanes];  // slots whose last pixel is done, not yet reported finished
    int32_t endedCount;
    // Escaped lanes whose index is not yet written, counted a register of
    // them at once by flushQueued: the group's start x and y, the lane's c,
    // the index before the group's first three values are counted, and
    // where it goes.
    alignas(64) double queuedX[queueCapacity];
    alignas(64) double queuedY[queueCapacity];
    alignas(64) double queuedCr[queueCapacity];
    alignas(64) double queuedCi[queueCapacity];
    alignas(64) int64_t queuedIndex[queueCapacity];
    int32_t queuedPosition[queueCapacity];
    int32_t queued;
    int32_t live;  // lanes with a pixel
};

template <class Lanes, int chains>
struct WideEngine {
    using V = typename Lanes::V;
    using State = WideState<Lanes, chains>;
    static constexpr int width = Lanes::width;

    // The next column for lane k (register r, lane l), refilled in group
    // `group`: x = cr, y = ci, a whole budget. When the feed is dry the lane
    // retires at 0, where it stays inside the bound for ever.
    static void refill(State& s, LaneFeed& feed, int r, int l, int32_t group) {
        const int k = r * width + l;
        LaneSegments<State::lanes + 1>& g = s.segments;
        if (g.handSlot < 0 && !claimSegment(g, feed)) {
            s.cr[r][l] = s.ci[r][l] = s.x[r][l] = s.y[r][l] = 0.0;
            s.expiry[k] = neverExpires;
            s.slot[k] = -1;
            --s.live;
            return;
        }
        s.slot[k] = g.handSlot;
        s.ci[r][l] = s.y[r][l] = g.handCi;
        s.position[k] = g.rowBase + g.cursor;
        const int32_t col = takeColumns(g, 1);
        s.cr[r][l] = s.x[r][l] = feed.columnReals[col];
        s.expiry[k] = group + groupsPerBudget;
    }

    // Lane l of register r escaped at the test of group `group`, which
    // started with the x and y in buffer `b`: its index into the image. The
    // group's first three values are replayed here, the step's operations in
    // its order, each at or beyond 4.0 taking one from the index: so the
    // group loop computes m only at the fourth value, three adds fewer a
    // register and group where the adds are the bound, and stores no
    // snapshots.
    static WIDE_INLINE void writeEscaped(const State& s, LaneFeed& feed, int r, int l, int32_t group, int b) {
        const int k = r * width + l;
        int32_t e = iterationBudget - 4 * (s.expiry[k] - group);
        double x = s.startX[b][r][l], y = s.startY[b][r][l];
        const double cr = s.cr[r][l], ci = s.ci[r][l];
        for (int i = 0; i < 3; ++i) {
            const double xx = x * x;
            const double yy = y * y;
            e -= !std::signbit((xx + yy) - 4.0);
            y = (2.0 * y) * x + ci;
            x = (xx - yy) + cr;
        }
        feed.indices[s.position[k]] = e;
    }

    // Lane l of register r escaped at the test of group `group`, which
    // started with the x and y in buffer `b`: into the queue, whose entries
    // flushQueued counts as writeEscaped does.
    static WIDE_INLINE void queueEscaped(State& s, int r, int l, int32_t group, int b) {
        const int k = r * width + l;
        const int q = s.queued++;
        s.queuedX[q] = s.startX[b][r][l];
        s.queuedY[q] = s.startY[b][r][l];
        s.queuedCr[q] = s.cr[r][l];
        s.queuedCi[q] = s.ci[r][l];
        s.queuedIndex[q] = iterationBudget - 4 * (s.expiry[k] - group);
        s.queuedPosition[q] = s.position[k];
    }

    // Writes the index of every queued lane: writeEscaped's replay, the
    // step's operations in its order, on a register of entries at once (the
    // last register's entries past the queue's end are not written).
    __attribute__((noinline)) static void flushQueued(State& s, LaneFeed& feed) {
        const V two = Lanes::set1(2.0);
        for (int from = 0; from < s.queued; from += width) {
            V x = Lanes::load(s.queuedX + from), y = Lanes::load(s.queuedY + from);
            const V cr = Lanes::load(s.queuedCr + from), ci = Lanes::load(s.queuedCi + from);
            typename Lanes::Count e = Lanes::loadCount(s.queuedIndex + from);
#pragma GCC unroll 3
            for (int i = 0; i < 3; ++i) {
                const V xx = Lanes::mul(x, x);
                const V yy = Lanes::mul(y, y);
                e = Lanes::countDownBeyond(e, Lanes::add(xx, yy));
                y = Lanes::add(Lanes::mul(Lanes::mul(two, y), x), ci);
                x = Lanes::add(Lanes::sub(xx, yy), cr);
            }
            alignas(64) int64_t index[width];
            Lanes::storeCount(index, e);
            const int count = s.queued - from < width ? s.queued - from : width;
            for (int i = 0; i < count; ++i) feed.indices[s.queuedPosition[from + i]] = static_cast<int32_t>(index[i]);
        }
        s.queued = 0;
    }

    // Reports the segments of the slots in `ended` finished and frees the slots.
    static void reportEnded(State& s, LaneFeed& feed) {
        for (int i = 0; i < s.endedCount; ++i) reportSegment(s.segments, feed, s.ended[i]);
        s.endedCount = 0;
    }

    // The common hand-over, inside the group loop and without a call, where
    // Lanes can place values in chosen lanes (expandInto, setInto): the
    // lanes of `late` and `due` (as handle takes them) are refilled from the
    // segment in hand, which has a column for each, so x, y, cr and ci of
    // the register are each rebuilt with vector operations (cr and ci
    // written back whole: a wide load of what narrow stores wrote waits for
    // them to retire, after a store of its own width it is served at once).
    // A segment whose last pixel this finishes goes into `ended`, to be
    // reported by the caller; `now` loses the lanes refilled. False, and
    // nothing done, where the lanes need the general hand-over.
    static WIDE_INLINE bool refillInLoop(State& s, LaneFeed& feed, int r, unsigned late, unsigned due, unsigned& now,
                                         int32_t group, V& x, V& y) {
        if constexpr (requires(V v, const double* p) {
                          Lanes::expandInto(v, 1u, p);
                          Lanes::setInto(v, 1u, 0.0);
                      }) {
            LaneSegments<State::lanes + 1>& g = s.segments;
            const unsigned done = late | due;
            const int n = __builtin_popcount(done);
            // With no segment in hand the cursor is at its end.
            if (g.cursor + n > g.end) return false;
            const int hand = g.handSlot;
            int32_t position = g.rowBase + g.cursor;
            for (unsigned bits = done; bits != 0; bits &= bits - 1) {
                const int l = __builtin_ctz(bits);
                const int k = r * width + l;
                if (late >> l & 1)
                    queueEscaped(s, r, l, group - 1, (group - 1) & 1);
                else if (now >> l & 1)
                    queueEscaped(s, r, l, group, group & 1);
                if (releasePixel(g, s.slot[k])) s.ended[s.endedCount++] = s.slot[k];
                s.expiry[k] = group + groupsPerBudget;
                s.position[k] = position++;
                s.slot[k] = hand;
            }
            now &= ~due;
            const double ci = g.handCi;
            const double* reals = feed.columnReals + takeColumns(g, n);
            x = Lanes::expandInto(x, done, reals);
            y = Lanes::setInto(y, done, ci);
            Lanes::store(s.cr[r], Lanes::expandInto(Lanes::load(s.cr[r]), done, reals));
            Lanes::store(s.ci[r], Lanes::setInto(Lanes::load(s.ci[r]), done, ci));
            return true;
        } else {
            return false;
        }
    }

    // Register r's lanes to hand over after the test of group `group`: `late`
    // escaped at the test of group - 1 (their values since are spent), `due`
    // have used up their budget at this test and escaped only if they are
    // in `now`, the lanes escaped at this test. Writes the indices, finishes
    // the pixels and refills the lanes, whose x and y are in the state;
    // returns `now` without the lanes refilled.
    static unsigned handle(State& s, LaneFeed& feed, int r, unsigned late, unsigned due, unsigned now,
                           int32_t group) {
        for (unsigned bits = late; bits != 0; bits &= bits - 1) {
            const int l = __builtin_ctz(bits);
            writeEscaped(s, feed, r, l, group - 1, (group - 1) & 1);
            finishPixel(s.segments, feed, s.slot[r * width + l]);
            refill(s, feed, r, l, group);
        }
        for (unsigned bits = due; bits != 0; bits &= bits - 1) {
            const int l = __builtin_ctz(bits);
            if (now >> l & 1) writeEscaped(s, feed, r, l, group, group & 1);
            finishPixel(s.segments, feed, s.slot[r * width + l]);
            refill(s, feed, r, l, group);
        }
        return now & ~due;
    }

    // One iteration of register r, the scalar reference's operations in its
    // order on every lane: returns m, the squared magnitude before the step.
    static WIDE_INLINE V step(V& x, V& y, const State& s, int r, V two) {
        const V xx = Lanes::mul(x, x);
        const V yy = Lanes::mul(y, y);
        const V m = Lanes::add(xx, yy);
        y = Lanes::add(Lanes::mul(Lanes::mul(two, y), x), Lanes::load(s.ci[r]));
        x = Lanes::add(Lanes::sub(xx, yy), Lanes::load(s.cr[r]));
        return m;
    }

    static int32_t earliestExpiry(const State& s) {
        int32_t earliest = neverExpires;
        for (int k = 0; k < State::lanes; ++k) earliest = s.expiry[k] < earliest ? s.expiry[k] : earliest;
        return earliest;
    }

    // Register r's test in group `group`: `late` holds its lanes that escaped
    // at the last test and gets those that escape at this one; `due` its
    // lanes whose budget ends here. True once no lane has a pixel.
    static WIDE_INLINE bool test(State& s, LaneFeed& feed, V* x, V* y, unsigned* late, int r, unsigned due,
                                 int32_t group, V two) {
        const unsigned spent = late[r];
        unsigned now = Lanes::escaped(step(x[r], y[r], s, r, two)) & ~spent;
        due &= ~spent;
        if (__builtin_expect((spent | due) != 0, 0)) {
            const bool inLoop = refillInLoop(s, feed, r, spent, due, now, group, x[r], y[r]);
            if (!inLoop || __builtin_expect((s.endedCount != 0) | (s.queued > queueCapacity - width), 0)) {
                // A call: every register through the state, so that none is
                // live across it and the group loop keeps them all in registers.
#pragma GCC unroll 16
                for (int q = 0; q < chains; ++q) Lanes::store(s.x[q], x[q]), Lanes::store(s.y[q], y[q]);
                flushQueued(s, feed);
                reportEnded(s, feed);
                if (!inLoop) now = handle(s, feed, r, spent, due, now, group);
                if (s.live == 0) return true;
#pragma GCC unroll 16
                for (int q = 0; q < chains; ++q) x[q] = Lanes::load(s.x[q]), y[q] = Lanes::load(s.y[q]);
            }
        }
        late[r] = now;
        return false;
    }

    // Register r's lanes whose budget ends at the test of group `group`.
    static unsigned dueLanes(const State& s, int r, int32_t group) {
        unsigned due = 0;
        for (int l = 0; l < width; ++l) due |= static_cast<unsigned>(s.expiry[r * width + l] == group) << l;
        return due;
    }

    // Group `group` of every register, its start into buffer `b` (the
    // group's parity). A register's lanes that escape at its test are handed
    // over after the next group's test: the branch then tests a mask made a
    // group earlier, so when it goes the unexpected way the pipes still
    // have this group's arithmetic, older than the branch, to work on while
    // the front end turns; its lanes spend one group (four values) for it.
    // True once no lane has a pixel.
    static WIDE_INLINE bool runGroup(State& s, LaneFeed& feed, V* x, V* y, unsigned* late, int32_t group,
                                     int32_t& nextExpiry, V two) {
        const int b = group & 1;
#pragma GCC unroll 16
        for (int r = 0; r < chains; ++r) Lanes::store(s.startX[b][r], x[r]), Lanes::store(s.startY[b][r], y[r]);
#pragma GCC unroll 3
        for (int i = 0; i < 3; ++i)
#pragma GCC unroll 16
            for (int r = 0; r < chains; ++r) step(x[r], y[r], s, r, two);  // m unused: its add is dropped
        if (__builtin_expect(group != nextExpiry, 1)) {
#pragma GCC unroll 16
            for (int r = 0; r < chains; ++r)
                if (test(s, feed, x, y, late, r, 0, group, two)) return true;
            return false;
        }
#pragma GCC unroll 16
        for (int r = 0; r < chains; ++r)
            if (test(s, feed, x, y, late, r, dueLanes(s, r, group), group, two)) return true;
        nextExpiry = earliestExpiry(s);
        return false;
    }

    static void render(LaneFeed& feed) {
        State s;
        startSegments(s.segments);
        s.endedCount = 0;
        for (int q = 0; q < queueCapacity; ++q)
            s.queuedX[q] = s.queuedY[q] = s.queuedCr[q] = s.queuedCi[q] = 0.0, s.queuedIndex[q] = 0;
        s.queued = 0;
        s.live = State::lanes;
        for (int r = 0; r < chains; ++r)
            for (int l = 0; l < width; ++l) refill(s, feed, r, l, 0);
        if (s.live == 0) return;

        const V two = Lanes::set1(2.0);
        V x[chains], y[chains];
        unsigned late[chains];
#pragma GCC unroll 16
        for (int r = 0; r < chains; ++r) x[r] = Lanes::load(s.x[r]), y[r] = Lanes::load(s.y[r]), late[r] = 0;
        int32_t nextExpiry = earliestExpiry(s);
        for (int32_t group = 1;; ++group)
            if (runGroup(s, feed, x, y, late, group, nextExpiry, two)) return;
    }
};

// The engine with `chains` registers in flight, from those instantiated.
template <class Lanes>
void renderFeedWith(LaneFeed& feed, int chains) {
    switch (chains) {
        case 2: WideEngine<Lanes, 2>::render(feed); return;
        case 3: WideEngine<Lanes, 3>::render(feed); return;
        case 6: WideEngine<Lanes, 6>::render(feed); return;
        case 8: WideEngine<Lanes, 8>::render(feed); return;
        default: WideEngine<Lanes, 4>::render(feed); return;
    }
}

}  // namespace
