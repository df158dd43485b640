// The message box of the refusal and of the report: no owner, one OK button.
#include <windows.h>

#include "platform.h"

void messageBox(const char* text, const char* caption) {
    MessageBoxA(nullptr, text, caption, MB_OK);
}

// A Windows program has no standard output of its own: the box is all there is.
void messageBoxOnly(const char* text, const char* caption) { messageBox(text, caption); }
