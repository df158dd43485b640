// The X server's side of the Linux display: its failures end the run, with
// the desktop's mode given back even where the connection is gone.
#pragma once

struct SDL_Window;

// A refused request ends the run at the next wait (exit 1). Call before SDL's
// video starts, for its start, and again after it: SDL's own handler sets the
// mode back from inside the handler, which makes requests of its own, and
// deadlocks where the refused request came on another thread than the one
// that Xlib hands the reply to. This one only notes the failure.
void xCatchRefusedRequests();
// Sets the desktop's modes noted by xWatchDisplay again, over a connection
// of its own, from a child given 3 s; false where none were noted or the
// display cannot be reached or does not answer in time.
bool xRestoreDesktop();
// Notes the desktop's modes (RandR) of display `name`; a lost connection then
// ends the run at once, the modes set again over a new one. Call after SDL's
// video start, before the window.
void xWatchDisplay(const char* name);
// Where SDL's window on X no longer exists (destroyed from outside), notes
// the failure that ends the run and returns true.
bool xWindowGone(SDL_Window* window);
