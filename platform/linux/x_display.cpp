// What the Linux display does when X fails under it. Xlib's default handlers
// print several lines and exit at once, leaving the screen in the run's mode.
#include "x_display.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "run_end.h"

namespace {

constexpr int maxCrtcs = 8;
constexpr int maxOutputs = 8;

struct SavedCrtc {
    RRCrtc crtc;
    int x, y;
    RRMode mode;
    Rotation rotation;
    RROutput outputs[maxOutputs];
    int outputCount;
};

// The desktop as it was before the window took its mode.
SavedCrtc savedCrtcs[maxCrtcs];
int savedCrtcCount;
int screenWidthPx, screenHeightPx, screenWidthMm, screenHeightMm;
char displayName[128];

void saveModes() {
    Display* display = XOpenDisplay(displayName);
    if (display == nullptr) return;
    const int screen = DefaultScreen(display);
    screenWidthPx = DisplayWidth(display, screen);
    screenHeightPx = DisplayHeight(display, screen);
    screenWidthMm = DisplayWidthMM(display, screen);
    screenHeightMm = DisplayHeightMM(display, screen);
    int eventBase, errorBase;
    XRRScreenResources* resources = nullptr;
    if (XRRQueryExtension(display, &eventBase, &errorBase))
        resources = XRRGetScreenResourcesCurrent(display, RootWindow(display, screen));
    for (int i = 0; resources != nullptr && i < resources->ncrtc && savedCrtcCount < maxCrtcs; ++i) {
        XRRCrtcInfo* info = XRRGetCrtcInfo(display, resources, resources->crtcs[i]);
        if (info != nullptr && info->mode != None) {
            SavedCrtc& saved = savedCrtcs[savedCrtcCount++];
            saved = {resources->crtcs[i], info->x, info->y, info->mode, info->rotation, {}, 0};
            for (int o = 0; o < info->noutput && o < maxOutputs; ++o) saved.outputs[saved.outputCount++] = info->outputs[o];
        }
        if (info != nullptr) XRRFreeCrtcInfo(info);
    }
    if (resources != nullptr) XRRFreeScreenResources(resources);
    XCloseDisplay(display);
}

int ignoreError(Display*, XErrorEvent*) { return 0; }

// Over a new connection: the old one is gone, and SDL's state with it.
bool restoreModes() {
    if (savedCrtcCount == 0) return false;
    Display* display = XOpenDisplay(displayName);
    if (display == nullptr) return false;
    XSetErrorHandler(ignoreError);
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    if (resources == nullptr) {
        XCloseDisplay(display);
        return false;
    }
    XGrabServer(display);
    // A screen that grows back does so before its modes, one that shrinks after.
    const bool grows = DisplayWidth(display, screen) < screenWidthPx || DisplayHeight(display, screen) < screenHeightPx;
    if (grows) XRRSetScreenSize(display, root, screenWidthPx, screenHeightPx, screenWidthMm, screenHeightMm);
    for (int i = 0; i < savedCrtcCount; ++i) {
        SavedCrtc& saved = savedCrtcs[i];
        XRRSetCrtcConfig(display, resources, saved.crtc, CurrentTime, saved.x, saved.y, saved.mode, saved.rotation,
                         saved.outputs, saved.outputCount);
    }
    if (!grows) XRRSetScreenSize(display, root, screenWidthPx, screenHeightPx, screenWidthMm, screenHeightMm);
    XUngrabServer(display);
    XSync(display, False);
    XRRFreeScreenResources(resources);
    XCloseDisplay(display);
    return true;
}

// A server that stopped answering takes the new connection and then never
// answers on it either: the modes are set again from a child, given this
// long, so that the program still ends.
constexpr int restoreTimeoutMs = 3000;

bool restoreModesInTime() {
    if (savedCrtcCount == 0) return false;
    const pid_t child = fork();
    if (child == 0) _exit(restoreModes() ? 0 : 1);
    if (child < 0) return false;
    const timespec slice = {0, 10 * 1000 * 1000};
    int status = 0;
    pid_t ended = 0;
    for (int waited = 0; waited < restoreTimeoutMs && ended == 0; waited += 10) {
        ended = waitpid(child, &status, WNOHANG);
        if (ended == 0) nanosleep(&slice, nullptr);
        else if (ended < 0 && errno == EINTR) ended = 0;
    }
    if (ended == 0) {
        kill(child, SIGKILL);
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return false;
    }
    return ended == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A request refused, as when the window was destroyed from outside: the run
// ends at the next wait, the display given back over the same connection.
int onRefusedRequest(Display* display, XErrorEvent* error) {
    char text[96];
    XGetErrorText(display, error->error_code, text, sizeof text);
    char line[192];
    std::snprintf(line, sizeof line, "the X server refused a request (%s, request %d): the window is gone or unusable",
                  text, error->request_code);
    runFailed(line);
    return 0;
}

// The connection is gone (xkill, the server ended): Xlib does not let the
// program go on, so the modes are set again here and the process ends.
int onConnectionLost(Display*) {
    const bool restored = restoreModesInTime();
    std::fprintf(stderr, "zrtbench: the connection to X display %s was lost; %s\n", displayName,
                 restored ? "the desktop's mode is given back" : "the desktop's mode could not be given back");
    _exit(1);
}

}  // namespace

void xCatchRefusedRequests() { XSetErrorHandler(onRefusedRequest); }

bool xRestoreDesktop() { return restoreModesInTime(); }

void xWatchDisplay(const char* name) {
    std::snprintf(displayName, sizeof displayName, "%s", name);
    savedCrtcCount = 0;
    saveModes();
    // SDL sets a handler of its own as its video starts; this replaces it.
    XSetIOErrorHandler(onConnectionLost);
}

namespace {
bool windowRefused;
int noteWindowRefused(Display*, XErrorEvent*) {
    windowRefused = true;
    return 0;
}
}  // namespace

bool xWindowGone(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    // A round trip that names the window: refused with BadWindow once it is gone.
    windowRefused = false;
    XErrorHandler previous = XSetErrorHandler(noteWindowRefused);
    XSync(info.info.x11.display, False);
    XWindowAttributes attributes;
    XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes);
    XSync(info.info.x11.display, False);
    XSetErrorHandler(previous);
    if (windowRefused) runFailed("the benchmark's window was destroyed from outside");
    return windowRefused;
}
