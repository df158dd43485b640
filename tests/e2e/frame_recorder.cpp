// Preloaded into the program on an X screen: every frame it puts on the
// screen, read back from the X server right after the put, written to file
// descriptor ZRT_FRAME_FD as 600 x 600 pixels of 0x00RRGGBB (the square at
// screen columns 100-699, rows 0-599), for display_frames to check.
//
// The program's presenter thread puts frames while the next view is already
// being drawn, so what it shows at a view's end depends on timing. Here the
// presenter is kept from starting (its thread is the one the program makes
// with default attributes once its window has a framebuffer), and the main
// thread puts each frame, as where no such thread can be had: every view's
// last frame is then on the screen whole before the next view starts.
#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int squareLeft = 100, squareSize = 600;

bool windowHasFramebuffer;
int presentersRefused;
Display* screen;  // a connection of our own: the program's is SDL's
uint32_t frame[squareSize * squareSize];

template <typename Function>
Function realFunction(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

[[noreturn]] void giveUp(const char* why) {
    std::fprintf(stderr, "frame_recorder: %s\n", why);
    std::abort();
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
    if (screen == nullptr && (screen = XOpenDisplay(nullptr)) == nullptr) giveUp("cannot open the display");
    XImage* image = XGetImage(screen, DefaultRootWindow(screen), squareLeft, 0, squareSize, squareSize, AllPlanes,
                              ZPixmap);
    if (image == nullptr) giveUp("XGetImage of the square failed");
    if (image->red_mask != 0xFF0000 || image->green_mask != 0xFF00 || image->blue_mask != 0xFF)
        giveUp("the screen's pixels are not 0x00RRGGBB");
    for (int y = 0; y < squareSize; ++y)
        for (int x = 0; x < squareSize; ++x)
            frame[y * squareSize + x] = static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
    XDestroyImage(image);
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
