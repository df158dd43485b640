// Preloaded into the program on an Xvfb screen: every frame it puts on the
// screen, read back from the server's framebuffer right after the put (the
// XWD file that Xvfb -fbdir keeps mapped, named by ZRT_SCREEN_FILE), written
// to file descriptor ZRT_FRAME_FD as 600 x 600 pixels of 0x00RRGGBB (the
// square at screen columns 100-699, rows 0-599), for display_frames to check.
// It makes no X requests of its own.
//
// The program's presenter thread puts frames while the next view is already
// being drawn, so what it shows at a view's end depends on timing. Here the
// presenter is kept from starting (its thread is the one the program makes
// with default attributes once its window has a framebuffer), and the main
// thread puts each frame, as where no such thread can be had: every view's
// last frame is then on the screen whole before the next view starts.
#include <SDL.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int squareLeft = 100, squareSize = 600;

bool windowHasFramebuffer;
int presentersRefused;
uint32_t frame[squareSize * squareSize];

// The screen as Xvfb keeps it: where its pixels start, its rows' length.
const unsigned char* screenFile;
size_t pixelsAt, rowBytes;

template <typename Function>
Function realFunction(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

[[noreturn]] void giveUp(const char* why) {
    std::fprintf(stderr, "frame_recorder: %s\n", why);
    std::abort();
}

uint32_t bigEndian(const unsigned char* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// XWD header fields, 32-bit big-endian words at the start of the file.
enum XwdField { headerSize, fileVersion, pixmapFormat, pixmapDepth, pixmapWidth, pixmapHeight, xOffset, byteOrder,
                bitmapUnit, bitmapBitOrder, bitmapPad, bitsPerPixel, bytesPerLine, visualClass, redMask, greenMask,
                blueMask, bitsPerRgb, colormapEntries, colorCount, fieldCount };

void mapScreen() {
    const char* path = std::getenv("ZRT_SCREEN_FILE");
    if (path == nullptr) giveUp("ZRT_SCREEN_FILE is not set");
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0 || info.st_size < fieldCount * 4) giveUp("cannot read the screen's file");
    void* mapped = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (mapped == MAP_FAILED) giveUp("cannot map the screen's file");
    screenFile = static_cast<const unsigned char*>(mapped);
    uint32_t header[fieldCount];
    for (int i = 0; i < fieldCount; ++i) header[i] = bigEndian(screenFile + i * 4);
    if (header[bitsPerPixel] != 32 || header[byteOrder] != 0 || header[redMask] != 0xFF0000 ||
        header[greenMask] != 0xFF00 || header[blueMask] != 0xFF)
        giveUp("the screen's pixels are not 32-bit 0x00RRGGBB, least significant byte first");
    pixelsAt = header[headerSize] + size_t(header[colorCount]) * 12;
    rowBytes = header[bytesPerLine];
    if (header[pixmapWidth] < squareLeft + squareSize || header[pixmapHeight] < squareSize ||
        size_t(info.st_size) < pixelsAt + rowBytes * squareSize)
        giveUp("the screen is smaller than the square");
}

void writeAll(int fd, const void* data, size_t size) {
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t wrote = write(fd, at, size);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) giveUp("cannot write a frame to ZRT_FRAME_FD");
        at += wrote;
        size -= static_cast<size_t>(wrote);
    }
}

// The square as the X server holds it now, to the checker.
void recordScreen() {
    const char* fd = std::getenv("ZRT_FRAME_FD");
    if (fd == nullptr) giveUp("ZRT_FRAME_FD is not set");
    if (screenFile == nullptr) mapScreen();
    for (int y = 0; y < squareSize; ++y) {
        const unsigned char* row = screenFile + pixelsAt + size_t(y) * rowBytes + squareLeft * 4;
        std::memcpy(&frame[y * squareSize], row, squareSize * 4);
        for (int x = 0; x < squareSize; ++x) frame[y * squareSize + x] &= 0xFFFFFF;
    }
    writeAll(std::atoi(fd), frame, sizeof frame);
}

}  // namespace

extern "C" SDL_Surface* SDL_GetWindowSurface(SDL_Window* window) {
    static const auto real = realFunction<SDL_Surface* (*)(SDL_Window*)>("SDL_GetWindowSurface");
    SDL_Surface* surface = real(window);
    if (surface != nullptr) windowHasFramebuffer = true;
    return surface;
}

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument) {
    static const auto real =
        realFunction<int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)>("pthread_create");
    if (windowHasFramebuffer && attributes == nullptr && presentersRefused == 0) {
        ++presentersRefused;
        return EAGAIN;
    }
    return real(thread, attributes, start, argument);
}

extern "C" int SDL_UpdateWindowSurfaceRects(SDL_Window* window, const SDL_Rect* rects, int count) {
    static const auto real =
        realFunction<int (*)(SDL_Window*, const SDL_Rect*, int)>("SDL_UpdateWindowSurfaceRects");
    // A frame from another thread could show the next view's first rows.
    if (syscall(SYS_gettid) != getpid()) giveUp("a frame put by a thread other than the main one");
    const int result = real(window, rects, count);  // returns once the X server has the frame
    if (result == 0) recordScreen();
    return result;
}
