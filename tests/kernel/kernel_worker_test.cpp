// The row renderer on the calling thread: what it writes into the frame
// target, which rows it claims, and what it adds to the pass total.
#include <gtest/gtest.h>

#include <vector>

#include "run_state.h"
#include "kernel.h"
#include "known_sums.h"

namespace {

constexpr uint32_t sentinel = 0xA5A5A5A5;  // no palette colour has a top byte

// A surface of 600 rows of `pitch` bytes, with one guard row of the same
// pitch before and after it, all filled with the sentinel.
struct Surface {
    explicit Surface(int32_t pitch) : pitch(pitch), words(static_cast<size_t>(pitch / 4) * (screenHeight + 2), sentinel) {}
    uint8_t* rowAddress(int row) { return reinterpret_cast<uint8_t*>(words.data()) + static_cast<ptrdiff_t>(row + 1) * pitch; }
    uint32_t word(int row, int byteOffset) { return *reinterpret_cast<uint32_t*>(rowAddress(row) + byteOffset); }
    int32_t pitch;
    std::vector<uint32_t> words;
};

// The view's escape indices, one row at a time, from the scalar reference.
std::vector<int32_t> referenceRow(int viewIndex, int row) {
    const View& view = viewTable[viewIndex];
    const double step = viewStep(view, viewSize);
    const double ci = rowImaginary(view.yStart, step, row);
    std::vector<int32_t> index(viewSize);
    for (int col = 0; col < viewSize; ++col) index[col] = escapeIndex(columnReal(view.xStart, step, col), ci);
    return index;
}

// Runs worker w of view `viewIndex` on this thread with nextRow starting at `nextRow`.
void runWorker(Surface& surface, int viewIndex, int w, int32_t nextRow, uint32_t passTotal) {
    buildPalette();
    runState.viewIndex = viewIndex;
    runState.rowWidth = viewSize;
    runState.nextRow = nextRow;
    runState.passTotal = passTotal;
    frameTarget = {surface.rowAddress(0), surface.pitch};
    renderWorker(w);
}

// Rows in `rendered` hold the view's pixels in screen columns 100-699; every
// other word of the surface, guard rows and padding included, is untouched.
// Returns the sum of the rendered rows' escape indices.
uint32_t checkSurface(Surface& surface, int viewIndex, const std::vector<bool>& rendered) {
    uint32_t sum = 0;
    int reported = 0;
    for (int row = -1; row <= screenHeight; ++row) {
        const bool drawn = row >= 0 && row < screenHeight && rendered[row];
        std::vector<int32_t> index;
        if (drawn) index = referenceRow(viewIndex, row);
        for (int byte = 0; byte < surface.pitch; byte += 4) {
            const int col = (byte - imageLeftBytes) / 4;
            const bool inImage = drawn && byte >= imageLeftBytes && col < viewSize;
            const uint32_t want = inImage ? palette[index[col]] : sentinel;
            if (surface.word(row, byte) != want && reported++ < 3)
                ADD_FAILURE() << "view " << viewIndex << " row " << row << " byte " << byte << " want 0x" << std::hex
                              << want << " got 0x" << surface.word(row, byte);
        }
        if (drawn)
            for (int col = 0; col < viewSize; ++col) sum += static_cast<uint32_t>(index[col]);
    }
    return sum;
}

TEST(RenderWorker, OneWorkerRendersTheWholeViewInsideItsSquare) {
    struct Case {
        int view;
        int32_t pitch;
        uint32_t sum;
    };
    const Case cases[] = {{6, 3200, knownViewSum[6]}, {6, 4096, knownViewSum[6]}, {7, 3200, knownViewSum[7]}, {7, 3212, knownViewSum[7]}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "view " << c.view << " pitch " << c.pitch);
        Surface surface(c.pitch);
        runWorker(surface, c.view, 0, 0, 1000);
        EXPECT_EQ(runState.nextRow, viewSize);
        EXPECT_EQ(runState.passTotal, 1000 + c.sum);
        EXPECT_EQ(checkSurface(surface, c.view, std::vector<bool>(viewSize, true)), c.sum);
    }
}

TEST(RenderWorker, OneWorkerRendersRowsInOrder) {
    // With a pitch of one pixel, row r's column c lands on word r + c, so each
    // word ends up holding the last row that covered it. In the order 0..599
    // that is row min(p, 599), column p - row, for word p.
    constexpr int view = 6;
    constexpr int words = imageLeftBytes / 4 + 2 * viewSize - 1;
    std::vector<uint32_t> strip(words + 1, sentinel);
    buildPalette();
    runState.viewIndex = view;
    runState.rowWidth = viewSize;
    runState.nextRow = 0;
    runState.passTotal = 0;
    frameTarget = {reinterpret_cast<uint8_t*>(strip.data()), 4};
    renderWorker(0);
    EXPECT_EQ(runState.nextRow, viewSize);

    std::vector<int32_t> firstColumn(viewSize);
    for (int row = 0; row < viewSize; ++row) firstColumn[row] = referenceRow(view, row)[0];
    const std::vector<int32_t> lastRow = referenceRow(view, viewSize - 1);
    int reported = 0;
    for (int p = 0; p < 2 * viewSize - 1; ++p) {
        const int row = p < viewSize ? p : viewSize - 1;
        const uint32_t want = palette[row == p ? firstColumn[row] : lastRow[p - row]];
        const uint32_t got = strip[imageLeftBytes / 4 + p];
        if (got != want && reported++ < 3)
            ADD_FAILURE() << "word " << p << " want 0x" << std::hex << want << " got 0x" << got;
    }
    for (int w = 0; w < imageLeftBytes / 4; ++w) EXPECT_EQ(strip[w], sentinel) << "word " << w;
    EXPECT_EQ(strip[words], sentinel);
}

TEST(RenderWorker, FirstRowIsTheWorkerNumberThenClaims) {
    // Worker 3 renders row 3 unclaimed; each claim then takes the counter's
    // old value plus one, so with nextRow at 450 it renders 451-599 and stops.
    Surface surface(3200);
    runWorker(surface, 7, 3, 450, 0);
    std::vector<bool> rendered(viewSize, false);
    rendered[3] = true;
    for (int row = 451; row < viewSize; ++row) rendered[row] = true;
    EXPECT_EQ(runState.nextRow, viewSize);
    EXPECT_EQ(runState.passTotal, checkSurface(surface, 7, rendered));
}

TEST(RenderWorker, RowThatEscapesAtOnceIsAllRampColourOne) {
    Surface surface(3200);
    runWorker(surface, 7, 0, viewSize - 1, 0);
    EXPECT_EQ(runState.nextRow, viewSize);
    EXPECT_EQ(runState.passTotal, 600u);
    for (int col = 0; col < viewSize; ++col)
        ASSERT_EQ(surface.word(0, imageLeftBytes + 4 * col), 0xD0D078u) << "col " << col;
    std::vector<bool> rendered(viewSize, false);
    rendered[0] = true;
    EXPECT_EQ(checkSurface(surface, 7, rendered), 600u);
}

}  // namespace
