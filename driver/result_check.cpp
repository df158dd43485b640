// The run's check of its own work and conditions, and the report lines that
// say what it found.
#include <cstring>

#include "driver.h"

RunCheck runCheck;
char reportNotes[reportNotesSize];

const char* reportMessage() {
    // The report and its notes both have fixed sizes, so one static buffer holds them.
    static char message[reportSize + reportNotesSize + 1];
    const size_t reportLength = strnlen(reportText, reportSize);
    std::memcpy(message, reportText, reportLength);
    const size_t notesLength = strnlen(reportNotes, reportNotesSize - 1);
    std::memcpy(message + reportLength, reportNotes, notesLength);
    message[reportLength + notesLength] = '\0';
    return message;
}
