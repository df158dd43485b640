// The recording SDL of the display tests (see display_sdl_fake.h).
#include "display_sdl_fake.h"

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <mutex>

// Lets the display run without a screen: under the linker's wrap option its SDL calls land in the
// functions below, which note themselves as text lines in fakeSdl.calls and answer from the
// settings a test put in fakeSdl. Positions in that list are how tests check order. Held updates
// are watched through the atomics, and a message box, shown from another process, through fakeBox.
// fakeSdlReset brings the shared state back to its start between tests.
FakeSdl fakeSdl;
std::atomic<bool> fakeSdlHoldUpdates;
std::atomic<int> fakeSdlUpdatesBegun, fakeSdlUpdatesDone;
std::thread::id fakeSdlUpdateThread;
// A shared anonymous mapping stays common to parent and child after a fork, whereas fakeSdl is
// copied. It starts zeroed.
FakeBox* fakeBox = static_cast<FakeBox*>(
    mmap(nullptr, sizeof(FakeBox), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));

namespace {
int windowStorage;
SDL_Window* const fakeWindow = reinterpret_cast<SDL_Window*>(&windowStorage);
std::mutex recordLock;  // the display's presenter thread records too

// fakeSdlFind and the tests read the list without this lock, so they must do so while no other
// thread records.
void record(const std::string& line) {
    std::lock_guard<std::mutex> hold(recordLock);
    fakeSdl.calls.push_back(line);
}

std::string windowName(SDL_Window* window) { return window == fakeWindow ? "window" : "unknown window"; }
}  // namespace

void fakeSdlReset() {
    // Freed before the pointer is overwritten below; the line this call records goes with the old
    // list.
    SDL_FreeSurface(fakeSdl.surface);
    fakeSdl = FakeSdl();
    fakeSdlHoldUpdates = false;
    fakeSdlUpdatesBegun = fakeSdlUpdatesDone = 0;
    fakeSdlUpdateThread = std::thread::id();
    *fakeBox = FakeBox{};
}

int fakeSdlFind(const std::string& prefix) {
    for (size_t i = 0; i < fakeSdl.calls.size(); ++i)
        if (fakeSdl.calls[i].compare(0, prefix.size(), prefix) == 0) return static_cast<int>(i);
    // -1 is lower than any position, so an order check must also make sure that the earlier call
    // was found.
    return -1;
}

extern "C" {

void __real_SDL_FreeSurface(SDL_Surface* surface);

SDL_bool __wrap_SDL_SetHint(const char* name, const char* value) {
    record(std::string("SetHint ") + name + "=" + value);
    return SDL_TRUE;
}

int __wrap_SDL_InitSubSystem(Uint32 flags) {
    record("InitSubSystem " + std::to_string(flags));
    // The line above is recorded in the process that dies, so a parent's list does not show it.
    if (fakeSdl.initCrashes) raise(SIGSEGV);
    if (fakeSdl.initFails) SDL_SetError("no video device here");
    return fakeSdl.initFails ? -1 : 0;
}

const char* __wrap_SDL_GetCurrentVideoDriver() { return fakeSdl.driver; }

void __wrap_SDL_QuitSubSystem(Uint32 flags) { record("QuitSubSystem " + std::to_string(flags)); }

Uint8 __wrap_SDL_EventState(Uint32 type, int state) {
    record("EventState " + std::to_string(type) + " " + std::to_string(state));
    return SDL_ENABLE;
}

SDL_Window* __wrap_SDL_CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags) {
    char line[160];
    std::snprintf(line, sizeof line, "CreateWindow \"%s\" at %d,%d size %dx%d%s", title, x, y, w, h,
                  (flags & SDL_WINDOW_FULLSCREEN) ? " fullscreen" : "");
    record(line);
    // One failure hits just the full-screen try, two hit the plain window as well.
    if (fakeSdl.windowFailures > 0) {
        --fakeSdl.windowFailures;
        return nullptr;
    }
    return fakeWindow;
}

int __wrap_SDL_ShowCursor(int toggle) {
    record(toggle == SDL_ENABLE ? "ShowCursor show" : toggle == SDL_DISABLE ? "ShowCursor hide" : "ShowCursor query");
    // A query leaves the state as it is.
    if (toggle == SDL_ENABLE || toggle == SDL_DISABLE) fakeSdl.cursorShown = toggle == SDL_ENABLE;
    return fakeSdl.cursorShown;
}

SDL_Surface* __wrap_SDL_GetWindowSurface(SDL_Window* window) {
    record("GetWindowSurface " + windowName(window));
    return fakeSdl.surface;
}

void __wrap_SDL_PumpEvents() { record("PumpEvents"); }

void __wrap_SDL_FlushEvents(Uint32 minType, Uint32 maxType) {
    record("FlushEvents " + std::to_string(minType) + "-" + std::to_string(maxType));
}

int __wrap_SDL_UpdateWindowSurfaceRects(SDL_Window* window, const SDL_Rect* rects, int count) {
    fakeSdlUpdateThread = std::this_thread::get_id();  // read once the count shows the update
    ++fakeSdlUpdatesBegun;
    // The limit lets a test that never clears the hold still end. The begun count is already up;
    // the line and the done count follow after the wait.
    for (int i = 0; i < 5000 && fakeSdlHoldUpdates.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::string line = "UpdateWindowSurfaceRects " + windowName(window);
    for (int i = 0; i < count; ++i) {
        char rect[64];
        std::snprintf(rect, sizeof rect, " %d,%d %dx%d", rects[i].x, rects[i].y, rects[i].w, rects[i].h);
        line += rect;
    }
    record(line);
    ++fakeSdlUpdatesDone;
    // A failed update has been recorded and counted as done too.
    if (fakeSdl.updateFailures > 0) {
        --fakeSdl.updateFailures;
        SDL_SetError("Window surface is invalid");
        return -1;
    }
    return 0;
}

int __wrap_SDL_SetWindowFullscreen(SDL_Window* window, Uint32 flags) {
    record("SetWindowFullscreen " + windowName(window) + " " + std::to_string(flags));
    return 0;
}

void __wrap_SDL_DestroyWindow(SDL_Window* window) { record("DestroyWindow " + windowName(window)); }

void __wrap_SDL_FreeSurface(SDL_Surface* surface) {
    // A null surface leaves no line, yet is still passed on.
    if (surface) record(surface == fakeSdl.surface ? "FreeSurface window surface" : "FreeSurface");
    __real_SDL_FreeSurface(surface);
}

int __wrap_SDL_ShowSimpleMessageBox(Uint32 flags, const char* title, const char* message, SDL_Window* window) {
    const std::string line = std::string("ShowSimpleMessageBox ") + std::to_string(flags) + " [" + title + "] [" +
                             message + "]" + (window ? " owned" : "");
    record(line);
    // Goes to shared memory because the line recorded above stays in the child's own copy of the
    // list.
    std::snprintf(fakeBox->line, sizeof fakeBox->line, "%s", line.c_str());
    fakeBox->pid = getpid();
    while (fakeSdl.boxStaysUp) pause();
    return 0;
}

// No X server for the display tests: the display's own Xlib connection is never made.
struct _XDisplay* __wrap_XOpenDisplay(const char*) { return nullptr; }

}  // extern "C"
