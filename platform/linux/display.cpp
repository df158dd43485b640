// The Linux display through SDL2: a full-screen window whose framebuffer the
// workers draw into, put on the screen by presentFrame while they run.
#include <SDL.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "message_box.h"
#include "present.h"
#include "services.h"
#include "run_end.h"
#include "video_probe.h"
#include "x_display.h"
#include "platform.h"

namespace {

constexpr int offscreenPitch = screenWidth * 4;
// The 600 x 600 square at screen columns 100 to 699: all that is ever drawn.
constexpr SDL_Rect imageSquare = {imageLeftBytes / 4, 0, viewSize, viewSize};

// Where the workers draw when there is no window, or when the window's
// framebuffer cannot take 800 x 600 pixels of 0x00RRGGBB as they are.
alignas(64) uint32_t offscreen[screenWidth * screenHeight];

constexpr Uint32 inputEvents[] = {SDL_KEYDOWN,     SDL_KEYUP,           SDL_TEXTEDITING,   SDL_TEXTINPUT,
                                  SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP, SDL_MOUSEWHEEL,
                                  SDL_QUIT};

SDL_Window* window;
SDL_Surface* windowSurface;     // the window's framebuffer; SDL owns it
SDL_Surface* offscreenSurface;  // offscreen[] seen by SDL, set only when presentFrame converts
bool videoStarted;

// On X11 a frame is put on the screen by a thread of its own, which the main
// thread only asks: the put and its wait for the X server (about half a
// millisecond) would otherwise hold up the start of the next view. Asks that
// come while a frame is being put are served by one more frame.
pthread_t presenter;
bool presenterRunning;
pthread_mutex_t frameLock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t frameAsked = PTHREAD_COND_INITIALIZER;
pthread_cond_t frameShown = PTHREAD_COND_INITIALIZER;
unsigned framesAsked, framesShown;  // guarded by frameLock
bool presenterStop;

void* presenterMain(void*) {
    pthread_mutex_lock(&frameLock);
    for (;;) {
        while (framesShown == framesAsked && !presenterStop) pthread_cond_wait(&frameAsked, &frameLock);
        if (framesShown == framesAsked) break;
        const unsigned asked = framesAsked;
        pthread_mutex_unlock(&frameLock);
        presentFrame();
        pthread_mutex_lock(&frameLock);
        framesShown = asked;
        pthread_cond_broadcast(&frameShown);
    }
    pthread_mutex_unlock(&frameLock);
    return nullptr;
}

// Only on X11, where the window's framebuffer is a plain shared image that any
// one thread may put; elsewhere it is a texture of a renderer bound to the
// thread that made it, and frames are put by the main thread. The presenter
// takes no signals, which are the main thread's.
void startPresenter() {
    if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") != 0) return;
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    presenterStop = false;
    framesAsked = framesShown = 0;
    presenterRunning = pthread_create(&presenter, nullptr, presenterMain, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    // Real-time where the process may have it: below the real-time workers,
    // but above them once they run at normal priority, so a frame (and a
    // window lost meanwhile) is not left waiting behind them.
    if (presenterRunning && !realTimeLimited()) {
        sched_param param = {};
        param.sched_priority = presenterPriority;
        pthread_setschedparam(presenter, SCHED_FIFO, &param);
    }
}

// Returns once every frame asked for is on the screen and the presenter has
// ended: true. False where the presenter is still inside X after 2 s (a
// server that stopped answering): then nothing more may use the connection.
bool stopPresenter() {
    if (!presenterRunning) return true;
    pthread_mutex_lock(&frameLock);
    presenterStop = true;
    pthread_cond_signal(&frameAsked);
    pthread_mutex_unlock(&frameLock);
    timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += 2;
    if (pthread_timedjoin_np(presenter, nullptr, &deadline) != 0) return false;
    presenterRunning = false;
    return true;
}

bool displayNamed() { return displayVariable("DISPLAY") || displayVariable("WAYLAND_DISPLAY"); }

// The display the user named: X's where DISPLAY names one, else Wayland's.
const char* namedDisplay() {
    return displayVariable("DISPLAY") ? displayVariable("DISPLAY") : displayVariable("WAYLAND_DISPLAY");
}

// Only the kind of display that is named is tried, so that a failing X display
// is not followed by a Wayland probe that says something else; with both named
// (or SDL_VIDEODRIVER set) SDL chooses.
void chooseVideoDriver() {
    if (std::getenv("SDL_VIDEODRIVER")) return;
    const bool x11 = displayVariable("DISPLAY") != nullptr;
    const bool wayland = displayVariable("WAYLAND_DISPLAY") != nullptr;
    if (x11 != wayland) SDL_SetHint(SDL_HINT_VIDEODRIVER, x11 ? "x11" : "wayland");
}

void sayOffscreen(const char* what, const char* reason) {
    std::fprintf(stderr, "zrtbench: %s %s (%s), drawing off-screen\n", what, namedDisplay(), reason);
}

// What the opening thread made, taken over by the main thread only once
// that thread came back: one left waiting on the server is not used.
struct Opened {
    SDL_Window* window;
    SDL_Surface* surface;   // made there on X11 only
    const char* failure;    // what could not be had, with SDL's error
    char error[160];
};
Opened opened;
// Set once the desktop's modes were noted: from then on the window may take
// the run's mode, to be given back even where the opening never came back.
std::atomic<bool> desktopNoted;

void noteOpenFailure(const char* what) {
    opened.failure = what;
    std::snprintf(opened.error, sizeof opened.error, "%s", SDL_GetError());  // SDL keeps it per thread
}

// Run where SDL's video started, inside its bounded wait: every step of the
// opening that waits for the server. The X handler in place of SDL's own,
// which makes requests inside the handler; the desktop's modes noted over a
// connection of their own; the window; on X11 its framebuffer, a shared
// image that any thread may put (elsewhere it is a texture of a renderer
// bound to the thread that makes it: the main thread).
void openWindow() {
    xCatchRefusedRequests();
    const bool x11 = std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0;
    if (x11) {
        // The window's own framebuffer, shared with the X server, rather than a
        // texture that a renderer draws: far cheaper to present, and it starts
        // no threads. Wayland has only the texture.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        xWatchDisplay(displayVariable("DISPLAY"));
        desktopNoted = true;
    }
    // The window takes no input: keyboard and mouse events are dropped as they arrive.
    for (Uint32 type : inputEvents) SDL_EventState(type, SDL_IGNORE);

    // A full-screen window takes the display mode closest to its size: 800 x 600
    // where the display has that mode, a real mode switch on X11. Where no full-screen
    // window can be had, a plain 800 x 600 window at the top left.
    opened.window = SDL_CreateWindow(windowTitle, 0, 0, screenWidth, screenHeight, SDL_WINDOW_FULLSCREEN);
    if (!opened.window) opened.window = SDL_CreateWindow(windowTitle, 0, 0, screenWidth, screenHeight, 0);
    if (!opened.window) {
        noteOpenFailure("no window on display");
        return;
    }
    SDL_ShowCursor(SDL_DISABLE);
    if (!x11) return;
    opened.surface = SDL_GetWindowSurface(opened.window);
    if (!opened.surface) noteOpenFailure("no framebuffer for the window on display");
}

// True when the framebuffer holds at least 800 x 600 pixels of 32 bits with red,
// green and blue where 0x00RRGGBB has them (a fourth byte, if any, is unused).
bool takesPixelsAsDrawn(const SDL_Surface* surface) {
    const SDL_PixelFormat* format = surface->format;
    return surface->w >= screenWidth && surface->h >= screenHeight && format->BytesPerPixel == 4 &&
           format->Rmask == 0x00FF0000 && format->Gmask == 0x0000FF00 && format->Bmask == 0x000000FF;
}

}  // namespace

void displayOpen() {
    if (!displayNamed()) return;
    // SDL's own SIGINT handler would turn Ctrl+C into an event that nobody reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    chooseVideoDriver();
    char reason[160];
    // A signal during either wait ends the run there, without a word about
    // the display.
    const bool probed = videoStartsSafely(reason, sizeof reason);
    endRunIfAsked();
    if (!probed) {
        sayOffscreen("cannot open display", reason);
        namedDisplayUnusable = true;
        return;
    }
    xCatchRefusedRequests();  // sets only Xlib's handler: harmless where X is not used
    opened = {};
    desktopNoted = false;
    const bool started = videoStartsInTime(openWindow, reason, sizeof reason);
    if (started) {
        videoStarted = true;
        window = opened.window;
        windowSurface = opened.surface;
        // A signal or a failed display from now on gives everything back first.
        setDisplayGiveBack(displayClose);
    } else if (desktopNoted) {
        xRestoreDesktop();  // the window may have taken the run's mode before the server stopped
    }
    endRunIfAsked();
    if (!started) {
        sayOffscreen("cannot open display", reason);
        namedDisplayUnusable = true;
        return;
    }
    if (window && !opened.failure && !windowSurface) {
        windowSurface = SDL_GetWindowSurface(window);
        if (!windowSurface) noteOpenFailure("no framebuffer for the window on display");
    }
    if (opened.failure) {
        windowSurface = nullptr;
        sayOffscreen(opened.failure, opened.error);
        return;
    }
    startPresenter();
    setFramePresenter(requestFrame);
    if (takesPixelsAsDrawn(windowSurface)) return;
    // Another format or a smaller framebuffer: the workers draw off-screen and
    // presentFrame converts the square into the window's format.
    offscreenSurface = SDL_CreateRGBSurfaceWithFormatFrom(offscreen, screenWidth, screenHeight, 32, offscreenPitch,
                                                          SDL_PIXELFORMAT_RGB888);
    if (!offscreenSurface) {
        setFramePresenter(nullptr);
        stopPresenter();
        windowSurface = nullptr;  // nothing can be shown
    }
}

FrameTarget displayLock() {
    // The workers write straight into the window's framebuffer; a window surface
    // of another format or a smaller size gets the pixels through presentFrame.
    if (windowSurface && !offscreenSurface)
        return {static_cast<uint8_t*>(windowSurface->pixels), windowSurface->pitch};
    // Each page written once with what it holds, so that the first view does
    // not pay the buffer's page faults inside the timed run.
    static bool touched;
    if (!touched) {
        volatile uint32_t* word = offscreen;
        for (int i = 0; i < screenWidth * screenHeight; i += 4096 / 4) word[i] = word[i];
        touched = true;
    }
    return {reinterpret_cast<uint8_t*>(offscreen), offscreenPitch};
}

void presentFrame() {
    if (!windowSurface) return;
    // Events are only fetched and thrown away, so the window keeps answering the
    // window system; nothing acts on them.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    if (offscreenSurface) {
        // Converts the square into the window's format. Rows being written while
        // this reads them may show torn until the next frame; the one after the
        // view's end shows them whole.
        SDL_Rect from = imageSquare;
        SDL_Rect to = imageSquare;
        SDL_BlitSurface(offscreenSurface, &from, windowSurface, &to);
    }
    if (SDL_UpdateWindowSurfaceRects(window, &imageSquare, 1) != 0) {
        windowSurface = nullptr;  // nothing more is shown
        char why[160];
        std::snprintf(why, sizeof why, "%s", SDL_GetError());
        // A window destroyed from outside ends the run at the next wait.
        if (xWindowGone(window)) return;
        // The surface was made invalid (a resize). A new one would free the
        // framebuffer the workers are drawing into, so it is not asked for:
        // the run goes on into the old one, which SDL keeps until the window goes.
        sayOffscreen("the window can no longer be shown on display", why);
    }
}

void requestFrame() {
    if (!presenterRunning) {
        presentFrame();
        return;
    }
    pthread_mutex_lock(&frameLock);
    ++framesAsked;
    pthread_cond_signal(&frameAsked);
    pthread_mutex_unlock(&frameLock);
}

void displayClose() {
    setFramePresenter(nullptr);
    // The last frame asked for, the last view complete, is on the screen before
    // the window goes.
    if (!stopPresenter()) {
        // The connection is held by a presenter that does not come back: the
        // desktop's mode is set again over a new one, and SDL is left alone,
        // and so is the box, which would wait on the same server.
        const bool restored = xRestoreDesktop();
        std::fprintf(stderr, "zrtbench: the X server did not answer; %s\n",
                     restored ? "the desktop's mode is given back" : "the desktop's mode could not be given back");
        namedDisplayUnusable = true;
        window = nullptr;
        windowSurface = nullptr;
        videoStarted = false;
        setDisplayGiveBack(nullptr);
        return;
    }
    if (window) {
        SDL_ShowCursor(SDL_ENABLE);
        // The framebuffer itself goes with the window; this SDL has no call that
        // frees it sooner.
        SDL_FreeSurface(offscreenSurface);
        offscreenSurface = nullptr;
        windowSurface = nullptr;
        SDL_SetWindowFullscreen(window, 0);  // the previous display mode back
        SDL_DestroyWindow(window);
        window = nullptr;
    }
    const bool wasStarted = videoStarted;
    if (videoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    videoStarted = false;
    // A run ended by the X server's refusal (or a signal) may have left the
    // teardown unable to set the mode through a window that is gone.
    if (wasStarted && runEndAsked()) xRestoreDesktop();
    setDisplayGiveBack(nullptr);
}
