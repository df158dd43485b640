// The message box on Linux: always printed to standard output, then shown
// on the screen where there is one.
#include <cstdio>

#include "message_box.h"
#include "services.h"
#include "platform.h"

void printMessage(const char* text, const char* caption) {
    std::fputs(caption, stdout);
    std::fputc('\n', stdout);
    for (const char* c = text; *c != '\0'; ++c) std::fputc(*c == '\r' ? '\n' : *c, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void messageBox(const char* text, const char* caption) {
    printMessage(text, caption);
    messageBoxOnScreen(text, caption);
}

void messageBoxOnly(const char* text, const char* caption) { messageBoxOnScreen(text, caption); }
