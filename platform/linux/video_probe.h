// SDL's video start tried in a child process first: on some displays (a
// Wayland compositor with no input seat) it crashes the process that makes it.
#pragma once

// True where SDL's video starts in a child process with the hints set so far;
// otherwise false, with why in `reason`. A display that does not answer within
// 10 s is given up; a signal that ends the run ends the wait at once (false).
bool videoStartsSafely(char* reason, int reasonSize);
// Starts SDL's video for real, and then runs `then` (the rest of the opening
// that waits for the server), on a thread of its own: true once both came
// back, SDL started. False where SDL failed, or where they did not come back
// within 10 s or a signal ended the run meanwhile: then they are left waiting
// there, and nothing may use SDL or the display from now on.
bool videoStartsInTime(void (*then)(), char* reason, int reasonSize);
