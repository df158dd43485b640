// The message box on Linux: always printed to standard output, then shown
// on the screen where there is one.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "message_box.h"
#include "run_end.h"
#include "services.h"
#include "platform.h"

bool printMessage(const char* text, const char* caption) {
    if (stdoutClosedAtStart) {
        errno = EBADF;
        return false;
    }
    bool written = std::fputs(caption, stdout) != EOF && std::fputc('\n', stdout) != EOF;
    for (const char* c = text; written && *c != '\0'; ++c) written = std::fputc(*c == '\r' ? '\n' : *c, stdout) != EOF;
    written = written && std::fputc('\n', stdout) != EOF;
    // A full device or a closed pipe shows only once the buffer goes out.
    return std::fflush(stdout) == 0 && written && !std::ferror(stdout);
}

void messageBox(const char* text, const char* caption) {
    endRunIfAsked();  // a signal after the last view ends us before the report
    if (!printMessage(text, caption)) {
        std::fprintf(stderr, "zrtbench: cannot write the report to standard output: %s\n",
                     stdoutClosedAtStart ? "it was closed" : std::strerror(errno));
        processExit(1);
    }
    messageBoxOnScreen(text, caption);
}
