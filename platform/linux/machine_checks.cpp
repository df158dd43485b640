// The machine-check counts of one processor from the kernel's interrupt
// table, read as a stream of words: its lines hold one column per online
// processor, some ten bytes each, so on thousands of processors a line is
// longer than any buffer worth keeping.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "machine_reports.h"

namespace {

// The lines read, by their label; the rest of the table is skipped.
struct Line {
    const char* label;
    int64_t MachineChecks::*count;
};
constexpr Line lines[] = {
    {"MCE:", &MachineChecks::exceptions},
    {"DFR:", &MachineChecks::deferred},
    {"THR:", &MachineChecks::corrected},
    {"TRM:", &MachineChecks::thermal},
};

// A decimal count, or notShown for any other word.
int64_t countOf(const char* word) {
    if (*word == '\0') return notShown;
    int64_t value = 0;
    for (const char* c = word; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9' || value > (INT64_MAX - 9) / 10) return notShown;
        value = value * 10 + (*c - '0');
    }
    return value;
}

}  // namespace

void readMachineChecks(const char* path, int processor, MachineChecks* counts) {
    *counts = {notShown, notShown, notShown, notShown};
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char name[24];
    std::snprintf(name, sizeof name, "CPU%d", processor);
    // The header line gives the processor's column; on every later line the
    // word after the label at that column is its count.
    int column = -1;       // from 0, the first count's; -1 while not found
    int lineNumber = 0;
    int wordNumber = 0;    // on the line, from 0
    const Line* wanted = nullptr;
    char word[32];
    int wordLength = 0;
    bool wordTooLong = false;
    char chunk[65536];
    ssize_t got;
    // A word ends at a blank or a line's end; the line's end ends the line.
    auto endWord = [&]() {
        if (wordLength == 0 && !wordTooLong) return;
        word[wordLength] = '\0';
        if (lineNumber == 0) {
            if (!wordTooLong && std::strcmp(word, name) == 0) column = wordNumber;
        } else if (wordNumber == 0) {
            wanted = nullptr;
            for (const Line& line : lines)
                if (std::strcmp(word, line.label) == 0) wanted = &line;
        } else if (wanted != nullptr && wordNumber == column + 1) {
            counts->*(wanted->count) = wordTooLong ? notShown : countOf(word);
        }
        ++wordNumber;
        wordLength = 0;
        wordTooLong = false;
    };
    while ((got = read(fd, chunk, sizeof chunk)) > 0) {
        for (ssize_t i = 0; i < got; ++i) {
            const char c = chunk[i];
            if (c == ' ' || c == '\t' || c == '\n') {
                endWord();
                if (c == '\n') {
                    if (lineNumber == 0 && column < 0) {
                        close(fd);  // the processor is not listed: nothing on it is shown
                        return;
                    }
                    ++lineNumber;
                    wordNumber = 0;
                    wanted = nullptr;
                }
            } else if (wordLength + 1 < static_cast<int>(sizeof word)) {
                word[wordLength++] = c;
            } else {
                wordTooLong = true;
            }
        }
    }
    endWord();
    close(fd);
    if (got < 0) *counts = {notShown, notShown, notShown, notShown};  // a table read in part says nothing
}

void machineChecksRead(int processor, MachineChecks* counts) { readMachineChecks("/proc/interrupts", processor, counts); }
