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

void readMachineChecksOf(const char* path, const int* processors, int count, MachineChecks* counts) {
    for (int i = 0; i < count; ++i) counts[i] = {notShown, notShown, notShown, notShown};
    // By processor number, its place in `counts`; by column of the table, the
    // same (-1: not asked for). Only the main thread reads the table.
    static int32_t slotOf[maxWorkers];
    static int32_t columnSlot[maxWorkers];
    for (int32_t& slot : slotOf) slot = -1;
    for (int i = 0; i < count; ++i)
        if (processors[i] >= 0 && processors[i] < maxWorkers) slotOf[processors[i]] = i;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    // The header line names each column's processor; on every later line
    // the word after the label at a column is that processor's count.
    int columns = 0;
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
            const int64_t number = std::strncmp(word, "CPU", 3) == 0 && !wordTooLong ? countOf(word + 3) : notShown;
            if (columns < maxWorkers)
                columnSlot[columns++] = number >= 0 && number < maxWorkers ? slotOf[number] : -1;
        } else if (wordNumber == 0) {
            wanted = nullptr;
            for (const Line& line : lines)
                if (std::strcmp(word, line.label) == 0) wanted = &line;
        } else if (wanted != nullptr && wordNumber <= columns && columnSlot[wordNumber - 1] >= 0) {
            counts[columnSlot[wordNumber - 1]].*(wanted->count) = wordTooLong ? notShown : countOf(word);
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
    if (got < 0)  // a table read in part says nothing
        for (int i = 0; i < count; ++i) counts[i] = {notShown, notShown, notShown, notShown};
}

void readMachineChecks(const char* path, int processor, MachineChecks* counts) {
    readMachineChecksOf(path, &processor, 1, counts);
}

void machineChecksRead(int processor, MachineChecks* counts) { readMachineChecks("/proc/interrupts", processor, counts); }

void machineChecksReadOrdinals(int count, MachineChecks* byOrdinal) {
    static int processors[maxWorkers];
    if (count > maxWorkers) count = maxWorkers;
    for (int k = 0; k < count; ++k) processors[k] = processorNumber(k);
    readMachineChecksOf("/proc/interrupts", processors, count, byOrdinal);
}
