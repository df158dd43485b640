// Off-screen display: a static 800 x 600 surface that nothing shows.
#include "platform/linux/present.h"
#include "platform/platform.h"

namespace {
alignas(64) uint32_t offscreen[screenWidth * screenHeight];
}

void displayOpen() {}

FrameTarget displayLock() { return {reinterpret_cast<uint8_t*>(offscreen), screenWidth * 4}; }

void displayClose() {}

void presentFrame() {}
