// A pass through a wide engine: every row of views 7 to 0 fed whole, as the
// row worker feeds them, into an image of the view's indices.
#include "wide_loops.h"

#include "lane_feed.h"

namespace {

// One image is reused for every view, so a row must be summed before the next view begins. It has
// static storage because viewSize squared entries would be large for a stack.
int32_t passIndices[viewSize * viewSize];

struct PassFeed {
    double ci[viewSize];
    int next;
    uint64_t sum;
};

// Called for the next row to feed; false means the view has no rows left. The row is filled with
// iterationBudget before it is handed out, which gives the right index to columns the engine
// leaves unwritten.
bool claimRow(LaneFeed& feed, LaneSegment& segment) {
    PassFeed& p = *static_cast<PassFeed*>(feed.owner);
    if (p.next == viewSize) return false;
    const int r = p.next++;
    for (int col = 0; col < viewSize; ++col) passIndices[r * viewSize + col] = iterationBudget;
    segment = {r * viewSize, 0, viewSize, r, p.ci[r]};
    return true;
}

// Adds the row only now, when its columns are final.
void rowFinished(LaneFeed& feed, int32_t r) {
    PassFeed& p = *static_cast<PassFeed*>(feed.owner);
    for (int col = 0; col < viewSize; ++col) p.sum += static_cast<uint32_t>(passIndices[r * viewSize + col]);
}

}  // namespace

// Only p.next restarts for each view; p.sum runs on.
uint64_t widePass(LaneEngine engine, int chains) {
    PassFeed p;
    p.sum = 0;
    double reals[viewSize];
    for (int v = viewCount - 1; v >= 0; --v) {
        const View& view = viewTable[v];
        const double step = viewStep(view, viewSize);
        for (int col = 0; col < viewSize; ++col) reals[col] = columnReal(view.xStart, step, col);
        for (int r = 0; r < viewSize; ++r) p.ci[r] = rowImaginary(view.yStart, step, r);
        p.next = 0;
        LaneFeed feed = {passIndices, reals, claimRow, rowFinished, &p};
        if (engine == LaneEngine::avx512)
            renderFeedAvx512(feed, chains);
        else
            renderFeedAvx2(feed, chains);
    }
    return p.sum;
}
