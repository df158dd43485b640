// A desktop that never repaints: one window over the whole screen with no
// background, so that what the benchmark's window last showed stays on the
// screen after that window is gone, for a screenshot to see. Runs until killed.
#include <SDL.h>

int main() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_DisplayMode desktop;
    SDL_GetDesktopDisplayMode(0, &desktop);
    // SDL's X11 windows have no background: the server leaves their pixels as they are.
    SDL_CreateWindow("zrt-desktop", 0, 0, desktop.w, desktop.h, SDL_WINDOW_BORDERLESS);
    for (SDL_Event event; SDL_WaitEvent(&event);) {
    }
    return 0;
}
