// The report and the refusal in an SDL message box, on the desktop.
#include "message_box.h"

#include <SDL.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "run_end.h"

bool namedDisplayUnusable;

const char* displayVariable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

namespace {
// Longer than any text shown: the report (154 characters) with its notes
// (under 256), or the summary of several runs.
char boxText[1024];
}  // namespace

void messageBoxOnScreen(const char* text, const char* caption) {
    // No box without a display: nobody could close it.
    if (!displayVariable("DISPLAY") && !displayVariable("WAYLAND_DISPLAY")) return;
    if (namedDisplayUnusable) return;
    // Every carriage return breaks the line, as in the Windows box; SDL breaks at
    // line feeds, so the pair between two lines leaves an empty one in both.
    unsigned length = 0;
    for (; text[length] && length < sizeof boxText - 1; ++length)
        boxText[length] = text[length] == '\r' ? '\n' : text[length];
    boxText[length] = 0;

    // Shown from a child in a process group of its own, where SDL shows it from
    // a child again: a signal while the box is up ends the whole group, so no
    // box outlives the program. The child also ends with the program.
    const pid_t program = getpid();
    const pid_t box = fork();
    if (box == 0) {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != program) _exit(0);
        signalsDefault();
        // Needs no SDL_Init; fails at once where the display cannot be reached.
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption, boxText, nullptr);
        _exit(0);
    }
    if (box < 0) {
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption, boxText, nullptr);
        return;
    }
    setpgid(box, box);  // also here, so that the group exists before the first kill
    const timespec frame = {0, 16 * 1000 * 1000};
    while (waitpid(box, nullptr, WNOHANG) == 0) {
        if (runEndAsked()) {
            kill(-box, SIGKILL);
            waitpid(box, nullptr, 0);
            break;
        }
        nanosleep(&frame, nullptr);
    }
    endRunIfAsked();
}
