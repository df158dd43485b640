// The X server's side of the Linux display: its failures end the run, with
// the desktop's mode given back even where the connection is gone.
#pragma once

struct SDL_Window;

// A refused request ends the run at the next wait (exit 1). Call before SDL's
// video starts, so that SDL's own handler, which restores the mode first,
// hands the error on to this one, and SDL puts it back as the video ends.
void xCatchRefusedRequests();
// Notes the desktop's modes (RandR) of display `name`; a lost connection then
// ends the run at once, the modes set again over a new one. Call after SDL's
// video start, before the window.
void xWatchDisplay(const char* name);
// Where SDL's window on X no longer exists (destroyed from outside), notes
// the failure that ends the run and returns true.
bool xWindowGone(SDL_Window* window);
