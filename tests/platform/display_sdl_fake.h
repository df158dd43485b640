// A recording stand-in for the SDL window calls of the Linux display: linked
// with --wrap, so the display's calls land here while SDL's own surface code
// (creation, conversion) stays real.
#pragma once

#include <SDL.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

struct FakeSdl {
    bool initFails = false;
    bool initCrashes = false;       // SDL_InitSubSystem dies of SIGSEGV, as under a seatless Wayland
    int updateFailures = 0;         // the first this many SDL_UpdateWindowSurfaceRects calls fail
    bool boxStaysUp = false;        // SDL_ShowSimpleMessageBox waits until it is killed
    const char* driver = "x11";     // what SDL_GetCurrentVideoDriver names
    int windowFailures = 0;         // the first this many SDL_CreateWindow calls fail
    SDL_Surface* surface = nullptr;  // what SDL_GetWindowSurface hands out; the test owns it
    bool cursorShown = true;
    std::vector<std::string> calls;  // one line per call, in order
};

extern FakeSdl fakeSdl;

// A window update can be held, to see which thread puts it and whether the
// caller waits: while fakeSdlHoldUpdates is set an update waits (5 s at most).
// Reset by fakeSdlReset.
extern std::atomic<bool> fakeSdlHoldUpdates;
extern std::atomic<int> fakeSdlUpdatesBegun, fakeSdlUpdatesDone;
extern std::thread::id fakeSdlUpdateThread;  // of the last update
// What the last SDL_ShowSimpleMessageBox was given and which process showed
// it, kept in memory shared with the child processes the box is shown from.
struct FakeBox {
    char line[2048];  // room for the longest box text with the call around it
    int pid;
};
extern FakeBox* fakeBox;

// Clears the record and the settings, frees the surface.
void fakeSdlReset();
// The position of the first call that starts with `prefix`, or -1.
int fakeSdlFind(const std::string& prefix);
