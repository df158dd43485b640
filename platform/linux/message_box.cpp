// The report and the refusal in an SDL message box, on the desktop.
#include "message_box.h"

#include <SDL.h>

#include <cstdlib>

namespace {
// Longer than any text shown: the report (154 characters) with its notes
// (under 256), or the summary of several runs.
char boxText[1024];
}  // namespace

void messageBoxOnScreen(const char* text, const char* caption) {
    // No box without a display: nobody could close it.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return;
    // Every carriage return breaks the line, as in the Windows box; SDL breaks at
    // line feeds, so the pair between two lines leaves an empty one in both.
    unsigned length = 0;
    for (; text[length] && length < sizeof boxText - 1; ++length)
        boxText[length] = text[length] == '\r' ? '\n' : text[length];
    boxText[length] = 0;
    // Needs no SDL_Init; fails at once where the display cannot be reached.
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption, boxText, nullptr);
}
