// The segments a wide engine has claimed from its feed and not yet reported
// finished, and the one whose columns it is handing out: the scalar
// bookkeeping both wide engines share, with no vector type in it.
//
// Included only by the wide engines' files, each built for its own target:
// everything here has internal linkage, so each engine keeps its own copy
// and the linker can never hand one target's code to another's caller.
#pragma once

#include <cstdint>

#include "lane_feed.h"

namespace {

// `capacity` slots: one for every lane's segment and one more for the
// segment being handed out (lanes + 1).
template <int capacity>
struct LaneSegments {
    int32_t tag[capacity];      // the feed's name of the slot's segment
    int32_t pending[capacity];  // its pixels in lanes
    bool open[capacity];        // it still has columns to hand out
    int32_t freeSlot[capacity];
    int32_t freeCount;
    // The segment in hand: its slot (-1 for none), next column, end, the
    // index of its row's column 0 in feed.indices, and its ci.
    int32_t handSlot;
    int32_t cursor;
    int32_t end;
    int32_t rowBase;
    double handCi;
};

// Every slot free, no segment in hand.
template <int capacity>
void startSegments(LaneSegments<capacity>& g) {
    g.freeCount = capacity;
    for (int i = 0; i < capacity; ++i) g.freeSlot[i] = capacity - 1 - i;
    g.handSlot = -1;
    g.cursor = g.end = g.rowBase = 0;
    g.handCi = 0.0;
}

// The next segment with columns into the hand, in a slot of its own (empty
// ones are reported finished at once); false when the feed has none left.
template <int capacity>
bool claimSegment(LaneSegments<capacity>& g, LaneFeed& feed) {
    for (;;) {
        LaneSegment segment;
        if (!feed.claim(feed, segment)) return false;
        if (segment.first >= segment.end) {
            feed.finished(feed, segment.tag);
            continue;
        }
        const int slot = g.freeSlot[--g.freeCount];
        g.tag[slot] = segment.tag;
        g.pending[slot] = 0;
        g.open[slot] = true;
        g.handSlot = slot;
        g.cursor = segment.first;
        g.end = segment.end;
        g.rowBase = segment.rowBase;
        g.handCi = segment.ci;
        return true;
    }
}

// n columns (1 <= n <= end - cursor) of the segment in hand to lanes: its
// first column; the hand is emptied when they are its last.
template <int capacity>
inline int32_t takeColumns(LaneSegments<capacity>& g, int n) {
    const int32_t first = g.cursor;
    g.pending[g.handSlot] += n;
    g.cursor += n;
    if (g.cursor == g.end) {
        g.open[g.handSlot] = false;
        g.handSlot = -1;
    }
    return first;
}

// One pixel of slot `slot` has its index: true when it was the segment's
// last, which the caller then reports with reportSegment.
template <int capacity>
inline bool releasePixel(LaneSegments<capacity>& g, int slot) {
    return --g.pending[slot] == 0 && !g.open[slot];
}

// Reports slot `slot`'s segment finished and frees the slot.
template <int capacity>
void reportSegment(LaneSegments<capacity>& g, LaneFeed& feed, int slot) {
    feed.finished(feed, g.tag[slot]);
    g.freeSlot[g.freeCount++] = slot;
}

// releasePixel, and the report when it was the last.
template <int capacity>
void finishPixel(LaneSegments<capacity>& g, LaneFeed& feed, int slot) {
    if (releasePixel(g, slot)) reportSegment(g, feed, slot);
}

}  // namespace
