// Compares a screenshot (xwd) taken at the end of a run with view 0 as the
// kernel renders it: the square at screen columns 100-699, rows 0-599 pixel for
// pixel, black everywhere else, leaving out the rectangle of the report box.
// Usage: display_check SHOT.xwd BOX_X BOX_Y BOX_WIDTH BOX_HEIGHT
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "run_state.h"
#include "kernel.h"

namespace {

uint32_t reference[screenWidth * screenHeight];

// XWD header fields, 32-bit big-endian words at the start of the file.
enum XwdField { headerSize, fileVersion, pixmapFormat, pixmapDepth, pixmapWidth, pixmapHeight, xOffset,
                byteOrder, bitmapUnit, bitmapBitOrder, bitmapPad, bitsPerPixel, bytesPerLine, visualClass,
                redMask, greenMask, blueMask, bitsPerRgb, colormapEntries, colorCount, fieldCount };

uint32_t bigEndian(const unsigned char* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

void renderViewZero() {
    buildPalette();
    runState.viewIndex = 0;
    runState.coreCount = 1;
    runState.nextRow = 0;  // one worker: it renders row 0 and claims the rest
    frameTarget = {reinterpret_cast<uint8_t*>(reference), screenWidth * 4};
    renderWorker(0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s SHOT.xwd BOX_X BOX_Y BOX_WIDTH BOX_HEIGHT\n", argv[0]);
        return 2;
    }
    const long boxX = std::atol(argv[2]), boxY = std::atol(argv[3]);
    const long boxRight = boxX + std::atol(argv[4]), boxBottom = boxY + std::atol(argv[5]);

    FILE* file = std::fopen(argv[1], "rb");
    if (!file) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 2;
    }
    std::vector<unsigned char> bytes;
    for (int c; (c = std::fgetc(file)) != EOF;) bytes.push_back(static_cast<unsigned char>(c));
    std::fclose(file);

    uint32_t header[fieldCount];
    if (bytes.size() < fieldCount * 4) {
        std::fprintf(stderr, "%s: too short for an xwd header\n", argv[1]);
        return 2;
    }
    for (int i = 0; i < fieldCount; ++i) header[i] = bigEndian(&bytes[i * 4]);
    const uint32_t width = header[pixmapWidth], height = header[pixmapHeight], pitch = header[bytesPerLine];
    // With windows of several visuals on the screen (SDL's may be DirectColor), xwd
    // packs pixels in 3 bytes each.
    const uint32_t pixelBytes = header[bitsPerPixel] / 8;
    if (header[fileVersion] != 7 || header[pixmapFormat] != 2 ||
        (header[bitsPerPixel] != 32 && header[bitsPerPixel] != 24) || header[redMask] != 0xFF0000 ||
        header[greenMask] != 0xFF00 || header[blueMask] != 0xFF) {
        std::fprintf(stderr, "%s: not an xwd image of 0x00RRGGBB pixels\n", argv[1]);
        return 2;
    }
    const size_t pixelsAt = header[headerSize] + size_t(header[colorCount]) * 12;
    if (width < screenWidth || height < screenHeight || pitch < width * pixelBytes ||
        bytes.size() < pixelsAt + size_t(pitch) * height) {
        std::fprintf(stderr, "%s: %ux%u, or cut short\n", argv[1], width, height);
        return 2;
    }

    renderViewZero();

    long compared = 0, squareCompared = 0, wrong = 0;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            if (long(x) >= boxX && long(x) < boxRight && long(y) >= boxY && long(y) < boxBottom) continue;
            const unsigned char* p = &bytes[pixelsAt + size_t(y) * pitch + x * pixelBytes];
            uint32_t word = 0;  // the pixel's bytes, most significant first
            for (uint32_t i = 0; i < pixelBytes; ++i)
                word = word << 8 | p[header[byteOrder] == 0 ? pixelBytes - 1 - i : i];
            const uint32_t got = word & 0xFFFFFF;
            const bool inSquare = x >= imageLeftBytes / 4 && x < imageLeftBytes / 4 + viewSize && y < viewSize;
            const uint32_t expected = inSquare ? reference[y * screenWidth + x] : 0;
            ++compared;
            squareCompared += inSquare;
            if (got == expected) continue;
            if (wrong < 5)
                std::fprintf(stderr, "screen (%u, %u)%s: expected %06X, got %06X\n", x, y,
                             inSquare ? "" : " outside the square", expected, got);
            ++wrong;
        }
    }
    std::printf("%ld pixels compared, %ld of them in the square, %ld wrong\n", compared, squareCompared, wrong);
    // A box covering most of the square would leave too little to judge.
    if (squareCompared < viewSize * viewSize / 2) {
        std::fprintf(stderr, "the box hides more than half of the square\n");
        return 1;
    }
    return wrong == 0 ? 0 : 1;
}
