// The wide engines on every engine this machine has (the gate's answer):
// every row of every view against the known row sums, fed as whole rows and
// as segments of awkward widths so that lanes cross from one segment and one
// row to the next; the pinned hard rows entry by entry against the scalar
// reference; the feed's contract (each segment finished once, after all its
// pixels); and the gate's reading of the processor's bits.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "engine_gate.h"
#include "kernel.h"
#include "lane_feed.h"
#include "lane_model.h"
#include "pinned_rows.h"
#include "row_sums.h"

namespace {

using FeedEngine = void (*)(LaneFeed&, int);

struct WideEngineCase {
    LaneEngine engine;
    const char* name;
    FeedEngine render;
    int chains;  // the program's
};

const WideEngineCase wideEngines[] = {
    {LaneEngine::avx2, "avx2", renderFeedAvx2, avx2Chains},
    {LaneEngine::avx512, "avx512", renderFeedAvx512, avx512Chains},
};

// Every chain count an engine can be built with.
const int chainCounts[] = {2, 3, 4, 6, 8};

bool hasEngine(LaneEngine engine) { return engineAllowed(enginesAllowed(processorFeatures()), engine); }

// A feed over a list of segments: what it handed out, what came back
// finished and how many pixels were still 2400 in the image when it did.
struct TestFeed {
    std::vector<LaneSegment> segments;
    size_t next = 0;
    std::vector<int> finishedTimes;
    std::vector<int32_t> indices;
    std::vector<double> reals;
    LaneFeed feed;

    TestFeed(const std::vector<LaneSegment>& list, double xStart, double step, int rows)
        : segments(list), finishedTimes(list.size(), 0), indices(static_cast<size_t>(rows) * viewSize, iterationBudget) {
        for (int col = 0; col < viewSize; ++col) reals.push_back(columnReal(xStart, step, col));
        feed = {indices.data(), reals.data(), claim, finished, this};
    }
    static bool claim(LaneFeed& f, LaneSegment& segment) {
        TestFeed& t = *static_cast<TestFeed*>(f.owner);
        if (t.next == t.segments.size()) return false;
        segment = t.segments[t.next++];
        return true;
    }
    static void finished(LaneFeed& f, int32_t tag) {
        TestFeed& t = *static_cast<TestFeed*>(f.owner);
        ASSERT_TRUE(tag >= 0 && static_cast<size_t>(tag) < t.next) << "tag " << tag << " was never handed out";
        ++t.finishedTimes[tag];
    }
};

// The widths a row is cut into, in turn: one column, fewer than a register,
// the work units' six, odd and wide ones; a row's last piece takes what is left.
const int pieceWidths[] = {600, 1, 5, 6, 7, 13, 64, 250, 3, 600, 12, 8};

// The rows of view v (or, with `cut`, their pieces) as a feed's segments,
// with the image rows base-relative to `firstRow`.
std::vector<LaneSegment> viewSegments(int v, bool cut, int firstRow = 0, int rows = viewSize) {
    const View& view = viewTable[v];
    const double step = viewStep(view, viewSize);
    std::vector<LaneSegment> list;
    size_t piece = static_cast<size_t>(v);
    for (int row = firstRow; row < firstRow + rows; ++row)
        for (int first = 0; first < viewSize;) {
            const int width = cut ? pieceWidths[piece++ % std::size(pieceWidths)] : viewSize;
            const int end = first + width < viewSize ? first + width : viewSize;
            list.push_back({(row - firstRow) * viewSize, first, end, static_cast<int32_t>(list.size()),
                            rowImaginary(view.yStart, step, row)});
            first = end;
        }
    return list;
}

void expectEachFinishedOnce(const TestFeed& t) {
    EXPECT_EQ(t.next, t.segments.size()) << "not every segment was claimed";
    for (size_t i = 0; i < t.finishedTimes.size(); ++i)
        if (t.finishedTimes[i] != 1) {
            ADD_FAILURE() << "segment " << i << " finished " << t.finishedTimes[i] << " times";
            return;
        }
}

// View v through the engine; every row's sum against the known one, and the
// feed's contract.
void checkView(const WideEngineCase& e, int chains, int v, bool cut) {
    SCOPED_TRACE(testing::Message() << e.name << ", " << chains << " chains, view " << v << (cut ? ", cut rows" : ""));
    const View& view = viewTable[v];
    TestFeed t(viewSegments(v, cut), view.xStart, viewStep(view, viewSize), viewSize);
    e.render(t.feed, chains);
    expectEachFinishedOnce(t);
    int wrong = 0;
    for (int row = 0; row < viewSize; ++row) {
        uint32_t sum = 0;
        for (int col = 0; col < viewSize; ++col) sum += static_cast<uint32_t>(t.indices[row * viewSize + col]);
        if (sum != knownRowSum[v][row] && ++wrong <= 3)
            ADD_FAILURE() << "row " << row << " sums to " << sum << ", known " << knownRowSum[v][row];
    }
}

TEST(WideEngines, EveryRowOfEveryViewHasItsKnownSum) {
    for (const WideEngineCase& e : wideEngines) {
        if (!hasEngine(e.engine)) {
            std::printf("this machine has no %s: not run\n", e.name);
            continue;
        }
        for (int v = 0; v < viewCount; ++v) {
            checkView(e, e.chains, v, false);
            checkView(e, e.chains, v, true);
        }
    }
}

// The other chain counts, for the benchmark's choice among them, on the
// views with the most interior (4) and the most cheap pixels (7).
TEST(WideEngines, EveryChainCountRendersTheSameRows) {
    for (const WideEngineCase& e : wideEngines) {
        if (!hasEngine(e.engine)) continue;
        for (int chains : chainCounts)
            if (chains != e.chains)
                for (int v : {4, 7}) checkView(e, chains, v, true);
    }
}

TEST(WideEngines, PinnedRowsEntryByEntry) {
    for (const WideEngineCase& e : wideEngines) {
        if (!hasEngine(e.engine)) {
            std::printf("this machine has no %s: not run\n", e.name);
            continue;
        }
        for (const PinnedRow& pinned : pinnedRows) {
            SCOPED_TRACE(testing::Message() << e.name << ": " << pinned.what);
            const double xStart = std::bit_cast<double>(pinned.xStart), step = std::bit_cast<double>(pinned.step);
            const double ci = std::bit_cast<double>(pinned.ci);
            IndexRow want;
            scalarRow(xStart, step, ci, want);
            // The row alone and cut into pieces: its lanes meet its pixels in other places.
            for (bool cut : {false, true}) {
                std::vector<LaneSegment> list;
                for (int first = 0, piece = 0; first < viewSize; ++piece) {
                    const int end = cut ? (first + pieceWidths[piece % std::size(pieceWidths)] < viewSize
                                               ? first + pieceWidths[piece % std::size(pieceWidths)]
                                               : viewSize)
                                        : viewSize;
                    list.push_back({0, first, end, static_cast<int32_t>(list.size()), ci});
                    first = end;
                }
                TestFeed t(list, xStart, step, 1);
                e.render(t.feed, e.chains);
                expectEachFinishedOnce(t);
                for (int col = 0; col < viewSize; ++col)
                    if (t.indices[col] != want.index[col]) {
                        ADD_FAILURE() << (cut ? "cut " : "whole ") << rowName(xStart, step, ci) << " col " << col
                                      << " want " << want.index[col] << " got " << t.indices[col];
                        break;
                    }
            }
        }
        if (!HasFailure()) std::printf("%s: every pinned row exact, whole and cut\n", e.name);
    }
}

// A segment is reported only once all its pixels have their index: with a
// slow pixel (view 4's interior, 2400 each) at the start and cheap ones
// after, the later segments finish first; at each report no entry of the
// segment may change any more.
TEST(WideEngines, SegmentFinishedOnlyWhenAllItsPixelsAre) {
    for (const WideEngineCase& e : wideEngines) {
        if (!hasEngine(e.engine)) continue;
        SCOPED_TRACE(e.name);
        const View& view = viewTable[7];
        const double step = viewStep(view, viewSize);
        // Row 300 of view 7: columns 34 on never escape; row 0 escapes at once.
        std::vector<LaneSegment> list = {{0, 290, 302, 0, rowImaginary(view.yStart, step, 300)}};
        for (int first = 0; first < viewSize; first += 6)
            list.push_back({viewSize, first, first + 6, static_cast<int32_t>(list.size()), rowImaginary(view.yStart, step, 0)});
        struct Order {
            TestFeed* t;
            std::vector<std::vector<int32_t>> atFinish;
            std::vector<int32_t> order;
        };
        TestFeed t(list, view.xStart, step, 2);
        static Order* current;
        Order order{&t, std::vector<std::vector<int32_t>>(list.size()), {}};
        current = &order;
        t.feed.finished = [](LaneFeed& f, int32_t tag) {
            TestFeed::finished(f, tag);
            const LaneSegment& s = current->t->segments[tag];
            current->atFinish[tag].assign(current->t->indices.begin() + s.rowBase + s.first,
                                          current->t->indices.begin() + s.rowBase + s.end);
            current->order.push_back(tag);
        };
        e.render(t.feed, e.chains);
        expectEachFinishedOnce(t);
        ASSERT_EQ(order.order.size(), list.size());
        EXPECT_NE(order.order.front(), 0) << "the slow segment was finished first";
        for (size_t tag = 0; tag < list.size(); ++tag) {
            const LaneSegment& s = list[tag];
            const std::vector<int32_t> final(t.indices.begin() + s.rowBase + s.first, t.indices.begin() + s.rowBase + s.end);
            EXPECT_EQ(order.atFinish[tag], final) << "segment " << tag << " changed after it was reported";
        }
        for (int col = 290; col < 302; ++col)
            EXPECT_EQ(t.indices[col], escapeIndex(columnReal(view.xStart, step, col), rowImaginary(view.yStart, step, 300)))
                << "col " << col;
    }
}

TEST(WideEngines, FeedWithNothingReturnsAtOnce) {
    for (const WideEngineCase& e : wideEngines) {
        if (!hasEngine(e.engine)) continue;
        TestFeed t({}, 0.0, 1.0, 1);
        e.render(t.feed, e.chains);
        EXPECT_EQ(t.next, 0u);
    }
}

// The gate on the bits of processors and kernels that lack a part.
TEST(EngineGate, EachEngineNeedsItsBitsAndItsSavedState) {
    constexpr uint32_t sse41 = 1u << 19, osxsave = 1u << 27, avx = 1u << 28, avx2 = 1u << 5, avx512f = 1u << 16;
    const uint32_t s = 1u << static_cast<int>(LaneEngine::sse41), a2 = 1u << static_cast<int>(LaneEngine::avx2),
                   a5 = 1u << static_cast<int>(LaneEngine::avx512);
    struct Case {
        const char* what;
        ProcessorFeatures f;
        uint32_t engines;
    } const cases[] = {
        {"everything", {13, sse41 | osxsave | avx, avx2 | avx512f, 0xE7}, s | a2 | a5},
        {"no SSE4.1: nothing", {13, osxsave | avx, 0, 0x7}, 0},
        {"SSE4.1 alone (Nehalem)", {11, sse41, 0, 0}, s},
        {"AVX2 without AVX-512 (Haswell)", {13, sse41 | osxsave | avx, avx2, 0x7}, s | a2},
        {"the kernel saves no AVX state", {13, sse41 | osxsave | avx, avx2 | avx512f, 0x3}, s},
        {"the kernel saves AVX but not AVX-512 state", {13, sse41 | osxsave | avx, avx2 | avx512f, 0x7}, s | a2},
        {"the upper ZMM halves not saved", {13, sse41 | osxsave | avx, avx2 | avx512f, 0x67}, s | a2},
        {"no OSXSAVE: XCR0 is not the kernel's", {13, sse41 | avx, avx2 | avx512f, 0xE7}, s},
        {"no AVX bit", {13, sse41 | osxsave, avx2 | avx512f, 0xE7}, s},
        {"leaf 7 beyond the highest leaf", {6, sse41 | osxsave | avx, avx2 | avx512f, 0xE7}, s},
        {"AVX-512F without AVX2", {13, sse41 | osxsave | avx, avx512f, 0xE7}, s},
    };
    for (const Case& c : cases) EXPECT_EQ(enginesAllowed(c.f), c.engines) << c.what;
    // This machine has the six-lane engine (every test here ran after the
    // program's own gate would have).
    EXPECT_TRUE(hasEngine(LaneEngine::sse41));
}

}  // namespace
