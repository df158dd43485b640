// The on-screen half of the Linux messageBox.
#pragma once

// Shows `text` (lines broken at carriage returns) in a modal box titled `caption`
// and returns when it is closed. Returns at once, showing nothing, where there is
// no display to show it on.
void messageBoxOnScreen(const char* text, const char* caption);

// Set by the display where the named display could not be used: no box is
// tried on it (its libraries would only print their own complaints).
extern bool namedDisplayUnusable;
