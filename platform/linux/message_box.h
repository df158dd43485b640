// The on-screen half of the Linux messageBox.
#pragma once

// Shows `text` (lines broken at carriage returns) in a modal box titled `caption`
// and returns when it is closed. Returns at once, showing nothing, where there is
// no display to show it on.
void messageBoxOnScreen(const char* text, const char* caption);

// The display that environment variable `name` (DISPLAY, WAYLAND_DISPLAY)
// names: its value; nullptr where it is unset or empty, which names none.
const char* displayVariable(const char* name);

// Set by the display where the named display could not be used: no box is
// tried on it (its libraries would only print their own complaints).
extern bool namedDisplayUnusable;
