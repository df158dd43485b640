// Checks every frame a run put on the screen (frame_recorder's stream on
// standard input: 600 x 600 pixels of 0x00RRGGBB each) against the eight
// views' images: the run's ten passes over views 7 to 0 in order, each view
// shown whole at its end, and every frame before that, pixel for pixel,
// either the view's or what the screen held before it (the view before, or
// black before the first).
//
//   display_frames kernel SAVED   the images the kernel renders (the default
//                                 engine's rows); once every frame is right,
//                                 the eight, which the run showed whole, are
//                                 written to SAVED
//   display_frames SAVED          the images in SAVED: another engine's frames
//                                 against the default engine's
//
// Exit 0 where every frame is right, 1 where one is not (its first wrong
// pixels named), 2 for bad usage or a SAVED that cannot be read or written.
#include <cstdio>
#include <cstring>

#include "kernel.h"
#include "run_state.h"

namespace {

constexpr int squarePixels = viewSize * viewSize;
constexpr int viewsInRun = passCount * viewCount;

uint32_t images[viewCount][squarePixels];
uint32_t black[squarePixels];
uint32_t frame[squarePixels];
uint32_t rendered[screenWidth * screenHeight];

void renderViews() {
    buildPalette();
    for (int v = 0; v < viewCount; ++v) {
        runState.viewIndex = v;
        runState.coreCount = 1;
        runState.nextRow = 0;  // one worker: it renders row 0 and claims the rest
        frameTarget = {reinterpret_cast<uint8_t*>(rendered), screenWidth * 4};
        renderWorker(0);
        for (int y = 0; y < viewSize; ++y)
            std::memcpy(&images[v][y * viewSize], &rendered[y * screenWidth + imageLeftBytes / 4], viewSize * 4);
    }
}

bool readFrame(FILE* in) { return std::fread(frame, sizeof frame, 1, in) == 1; }

bool sameImage(const uint32_t* a, const uint32_t* b) { return std::memcmp(a, b, sizeof frame) == 0; }

// Names the first few pixels of the frame that are neither `before`'s nor the
// view's; true where there are none.
bool eachPixelOfEither(long frameNumber, int pass, int view, const uint32_t* before) {
    const uint32_t* image = images[view];
    long wrong = 0;
    for (int p = 0; p < squarePixels; ++p) {
        if (frame[p] == image[p] || frame[p] == before[p]) continue;
        if (wrong < 5)
            std::fprintf(stderr, "frame %ld (pass %d, view %d): screen (%d, %d) is %06X; the view has %06X there, "
                         "the screen before it %06X\n", frameNumber, pass + 1, view, imageLeftBytes / 4 + p % viewSize,
                         p / viewSize, frame[p], image[p], before[p]);
        ++wrong;
    }
    if (wrong > 5) std::fprintf(stderr, "frame %ld: %ld pixels wrong in all\n", frameNumber, wrong);
    return wrong == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool fromKernel = argc == 3 && std::strcmp(argv[1], "kernel") == 0;
    if (!fromKernel && argc != 2) {
        std::fprintf(stderr, "usage: %s kernel SAVED | %s SAVED  (frames on standard input)\n", argv[0], argv[0]);
        return 2;
    }
    const char* saved = argv[argc - 1];
    if (fromKernel) {
        renderViews();
    } else {
        FILE* file = std::fopen(saved, "rb");
        if (file == nullptr || std::fread(images, sizeof images, 1, file) != 1) {
            std::fprintf(stderr, "cannot read the eight images from %s\n", saved);
            return 2;
        }
        std::fclose(file);
    }

    // Where the run is: the view in hand (its place in the run's order), and
    // whether a frame has shown it whole.
    int position = 0;
    bool whole = false;
    bool right = true;
    long frames = 0, between = 0;
    while (readFrame(stdin)) {
        const long number = frames++;
        if (!right) continue;  // the rest is read, so that the run goes to its end
        int view = viewCount - 1 - position % viewCount;
        if (sameImage(frame, images[view])) {
            whole = true;
            continue;
        }
        if (whole) {  // the view ended: this frame is the next one's
            if (position + 1 == viewsInRun) {
                std::fprintf(stderr, "frame %ld: after the run's last view, a frame that is not that view\n", number);
                right = false;
                continue;
            }
            ++position;
            whole = false;
            view = viewCount - 1 - position % viewCount;
            if (sameImage(frame, images[view])) {
                whole = true;
                continue;
            }
        }
        ++between;
        const uint32_t* before = position == 0 ? black : images[(view + 1) % viewCount];
        right = eachPixelOfEither(number, position / viewCount, view, before);
    }
    if (right && !(position + 1 == viewsInRun && whole)) {
        std::fprintf(stderr, "after %ld frames: view %d of pass %d was never shown whole\n", frames,
                     viewCount - 1 - position % viewCount, position / viewCount + 1);
        right = false;
    }
    std::printf("%ld frames, %ld of them between views' ends\n", frames, between);
    if (!right) return 1;

    if (fromKernel) {
        FILE* file = std::fopen(saved, "wb");
        if (file == nullptr || std::fwrite(images, sizeof images, 1, file) != 1 || std::fclose(file) != 0) {
            std::fprintf(stderr, "cannot write the eight images to %s\n", saved);
            return 2;
        }
    }
    std::printf("every view shown whole in all %d passes, every frame pixel for pixel as it must be\n", passCount);
    return 0;
}
