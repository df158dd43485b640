// SDL's video start tried in a child process first: on some displays (a
// Wayland compositor with no input seat) it crashes the process that makes it.
#pragma once

// True where SDL's video starts in a child process with the hints set so far;
// otherwise false, with why in `reason`.
bool videoStartsSafely(char* reason, int reasonSize);
