// The X server's side of the Linux display: its failures end the run, with
// the desktop's mode given back even where the connection is gone.
#pragma once

// Notes the desktop's modes (RandR) of display `name` and takes over Xlib's
// error handlers: a refused request ends the run at the next wait (exit 1),
// a lost connection ends it at once, the modes set again over a new one.
// Call after SDL's video start, before the window.
void xWatchDisplay(const char* name);
