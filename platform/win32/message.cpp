// The message box of the refusal and of the report: no owner, one OK button.
#include <windows.h>

#include "platform.h"

void messageBox(const char* text, const char* caption) {
    MessageBoxA(nullptr, text, caption, MB_OK);
}
