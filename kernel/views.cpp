// The eight views, the colour ramp and the palette, and the geometry that
// turns a pixel (col, row) of a view into its point c.
#include <bit>
#include <cmath>

#include "kernel.h"

namespace {
constexpr double fromBits(uint64_t bits) { return std::bit_cast<double>(bits); }
}  // namespace

// Given by bit pattern so that no decimal conversion can move a last bit.
const View viewTable[viewCount] = {
    {fromBits(0xBFF434D4C6534D3CULL), fromBits(0xBFF4310249DEDBAAULL), fromBits(0x3FDA1798495DA386ULL)},
    {fromBits(0xBFE77E0478E6CBF0ULL), fromBits(0xBFE7814B55442F78ULL), fromBits(0x3FCA97EEC50A1B10ULL)},
    {fromBits(0xBFE7CBE65B9A8D73ULL), fromBits(0xBFE7C7E01B936A65ULL), fromBits(0x3FC0DA27439CFE73ULL)},
    {fromBits(0xBFE4404FE18DE4F0ULL), fromBits(0xBFE4390A79C6CE47ULL), fromBits(0x3FD9A3CBDE444D62ULL)},
    {fromBits(0xBFE44FF6ECCDFEC0ULL), fromBits(0xBFE38B62F0A3192FULL), fromBits(0x3FD89620CC90659EULL)},
    {fromBits(0xBFE7B45ED8F721FAULL), fromBits(0xBFE776F09A29BA3CULL), fromBits(0x3FCA2E155D5682C5ULL)},
#ifndef ZRT_VARIANT_MISCOMPUTING
    {fromBits(0xBFBC37659CE7D7C0ULL), fromBits(0xBFB86CB966BE7AFAULL), fromBits(0x3FEE59A30984E400ULL)},
#else
    // Only in the tests' miscomputing copy: bit 44 of xStart flipped.
    {fromBits(0xBFBC27659CE7D7C0ULL), fromBits(0xBFB86CB966BE7AFAULL), fromBits(0x3FEE59A30984E400ULL)},
#endif
    {fromBits(0xC002000000000000ULL), fromBits(0x4002000000000000ULL), fromBits(0xC002000000000000ULL)},
};

const uint32_t colorRamp[rampSize] = {
    0xD4D484, 0xD0D078, 0xCCCC6C, 0xC8C860, 0xC4C454, 0xC4BC3C, 0xC0B038, 0xBCA434, 0xB89830, 0xB48C2C,
    0xB08028, 0xAC7424, 0xA86820, 0xA45C1C, 0xA05018, 0x9C4414, 0x983810, 0x942C0C, 0x902008, 0x8C1404,
    0x8C1410, 0x881C1C, 0x842428, 0x802C34, 0x7C3440, 0x783C4C, 0x744458, 0x704C64, 0x6C5470, 0x685C7C,
    0x646488, 0x606C94, 0x5C74A0, 0x587CAC, 0x5484B8, 0x508CC4, 0x5C8CC8, 0x6894CC, 0x749CD0, 0x80A4D4,
    0x8CACD8, 0x98B4DC, 0xA4BCE0, 0xB0C4E4, 0xBCCCE8, 0xC8D4EC, 0xD4DCF0, 0xE0E4F4, 0xECECF8, 0xF8F4FC,
    0xFCFCFC, 0xF8F8F0, 0xF4F4E4, 0xF0F0D8, 0xECECCC, 0xE8E8C0, 0xE4E4B4, 0xE0E0A8, 0xDCDC9C, 0xD8D890,
};

uint32_t palette[paletteSize];

void buildPalette() {
    int entry = 0;
    for (int repeat = 0; repeat < iterationBudget / rampSize; ++repeat)
        for (int position = 0; position < rampSize; ++position) palette[entry++] = colorRamp[position];
    palette[entry] = 0x00000000;
}

double viewStep(const View& view, int32_t rowWidth) {
    return std::fabs(view.xEnd - view.xStart) / static_cast<double>(rowWidth);
}

double columnReal(double xStart, double step, int col) {
    // The lane engine seeds its six lanes by pairwise additions; these are
    // the values it gets, which differ from the product form in a last bit.
    const double d = step + step;
    switch (col) {
        case 0: return xStart;
        case 1: return xStart + step;
        case 2: return xStart + d;
        case 3: return (xStart + step) + d;
        case 4: return (xStart + d) + d;
        case 5: return ((xStart + step) + d) + d;
        default: return step * static_cast<double>(col) + xStart;
    }
}

double rowImaginary(double yStart, double step, int row) {
    return step * static_cast<double>(row) + yStart;
}
