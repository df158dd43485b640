// The run's check of its own work and conditions: every view's and every
// pass's sum against the sums every correct machine counts, the workers that
// started, the process's CPU quota, the workers' share of their running
// time on a processor and the main thread's time starting and closing them;
// and the report lines that say what it found.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "driver.h"
#include "platform.h"
#include "row_sums.h"

// Views 0 to 7, in escape indices; the pass is their sum.
const uint32_t expectedViewSum[viewCount] = {144531206, 131066316, 46590837, 84948708,
                                             471153019, 47006478,  8002243,  65625133};
const uint32_t expectedPassSum = 998923940;

RunCheck runCheck;
char reportNotes[reportNotesSize];

namespace {

// The pass being run, 1 to 10, from the passes still to go.
uint32_t currentPass() {
    const uint32_t left = runState.passesLeft;
    return left == 0 || left > passesPerRun ? 1 : passesPerRun - left + 1;
}

void fail(int32_t view, uint32_t counted, uint32_t expected) {
    if (!runCheck.valid) return;  // the first difference is the one reported
    runCheck.valid = false;
    runCheck.failedView = view;
    runCheck.failedPass = currentPass();
    runCheck.countedSum = counted;
    runCheck.expectedSum = expected;
}

// The first rendered row of the view whose sum differs, where the platform
// names the processor that rendered it; unrendered rows show in the view's sum.
void checkRows(int32_t view) {
    if (!runCheck.valid) return;
    for (int row = 0; row < viewSize; ++row) {
        const RowRecord& record = rowRecords[row];
        if (record.worker < 0 || record.sum == knownRowSum[view][row]) continue;
        const int processor = processorNumber(runState.firstOrdinal + record.worker);
        if (processor < 0) return;
        fail(view, record.sum, knownRowSum[view][row]);
        runCheck.failedRow = row;
        runCheck.failedProcessor = processor;
        return;
    }
}

// Appends one line, led by the report's line break; a line that does not fit
// whole is left out rather than cut.
void addNote(int* length, const char* line) {
    const int lineLength = static_cast<int>(std::strlen(line));
    if (*length + 2 + lineLength >= reportNotesSize) return;
    reportNotes[(*length)++] = '\r';
    reportNotes[(*length)++] = '\r';
    std::memcpy(reportNotes + *length, line, static_cast<size_t>(lineLength));
    *length += lineLength;
    reportNotes[*length] = '\0';
}

}  // namespace

void checkLine(const RunCheck& check, char* line, int size) {
    const size_t room = static_cast<size_t>(size);
    if (check.valid)
        std::snprintf(line, room, "Result check : OK");
    else if (check.failedRow >= 0)
        std::snprintf(line, room, "Result check : FAILED at view %d row %d on processor %d: counted %u, expected %u",
                      static_cast<int>(check.failedView), static_cast<int>(check.failedRow),
                      static_cast<int>(check.failedProcessor), check.countedSum, check.expectedSum);
    else if (check.failedView >= 0)
        std::snprintf(line, room, "Result check : FAILED at view %d of pass %u: counted %u, expected %u",
                      static_cast<int>(check.failedView), check.failedPass, check.countedSum, check.expectedSum);
    else
        std::snprintf(line, room, "Result check : FAILED at pass %u: counted %u, expected %u", check.failedPass,
                      check.countedSum, check.expectedSum);
}

namespace {

void writeNotes() {
    char line[128];
    int length = 0;
    reportNotes[0] = '\0';
    if (!runCheck.valid) {
        checkLine(runCheck, line, sizeof line);
        addNote(&length, line);
    }
    if (runCheck.workersRan < runCheck.workersWanted) {
        std::snprintf(line, sizeof(line), "Worker threads started : %u of %u", runCheck.workersRan,
                      runCheck.workersWanted);
        addNote(&length, line);
    }
    if (runCheck.cpuQuotaMilli != 0) {
        std::snprintf(line, sizeof(line), "CPU quota : %u.%03u processors", runCheck.cpuQuotaMilli / 1000,
                      runCheck.cpuQuotaMilli % 1000);
        addNote(&length, line);
    }
    if (runCheck.disturbed) {
        std::snprintf(line, sizeof(line), "Run disturbed : workers ran %u.%u %% of their time",
                      runCheck.cpuSharePermille / 10, runCheck.cpuSharePermille % 10);
        addNote(&length, line);
    }
    if (runCheck.startupPercent >= startupNoteFromPercent) {
        std::snprintf(line, sizeof(line), "Thread start-up : %u %% of the run", runCheck.startupPercent);
        addNote(&length, line);
    }
}

}  // namespace

void clearRowRecords() {
    for (RowRecord& record : rowRecords) record = {0, -1};
}

void checkView(int32_t view, uint32_t viewSum, uint32_t workersStarted, uint32_t workersWanted) {
    if (view >= 0 && view < viewCount) checkRows(view);
    if (view >= 0 && view < viewCount && viewSum != expectedViewSum[view]) fail(view, viewSum, expectedViewSum[view]);
    runCheck.workersWanted = workersWanted;
    if (runCheck.viewsChecked == 0 || workersStarted < runCheck.workersRan) runCheck.workersRan = workersStarted;
    ++runCheck.viewsChecked;
}

void checkWorkerTimes(uint64_t cpuMicros, uint64_t runMicros) {
    if (runMicros == 0) return;
    runCheck.workerCpuMicros += cpuMicros;
    runCheck.workerRunMicros += runMicros;
}

namespace {
// The gaps between the views of the run going, for their median.
uint64_t viewGaps[passCount * viewCount];
}  // namespace

void checkViewSpan(uint64_t firstStartNanos, uint64_t lastEndNanos) {
    // Only within a run and where both views were measured.
    const uint64_t endBefore = runCheck.lastViewEndNanos;
    runCheck.lastViewEndNanos = lastEndNanos;
    if (endBefore == 0 || firstStartNanos == 0 || lastEndNanos == 0) return;
    if (runCheck.viewGapsMeasured >= passCount * viewCount) return;
    viewGaps[runCheck.viewGapsMeasured++] = firstStartNanos > endBefore ? firstStartNanos - endBefore : 0;
}

void checkStartupTime(uint64_t nanos) { runCheck.startupNanos += nanos; }

void checkPass(uint32_t passTotal) {
    runCheck.iterations += passTotal;
    // Also catches a sum that landed in no view's change.
    if (passTotal != expectedPassSum) fail(-1, passTotal, expectedPassSum);
}

void finishCheck() {
    // A quota at or above the processors the workers run on takes nothing from them.
    const uint32_t quota = processCpuQuota();
    const uint32_t workers = runCheck.workersRan > 0 ? runCheck.workersRan : 1;
    runCheck.cpuQuotaMilli = quota != 0 && quota < workers * 1000u ? quota : 0;

    const uint64_t cpu = runCheck.workerCpuMicros, run = runCheck.workerRunMicros;
    runCheck.cpuSharePermille = run == 0 || cpu >= run ? 1000 : static_cast<uint32_t>(cpu * 1000 / run);
    runCheck.disturbed = runCheck.cpuSharePermille < disturbedBelowPermille;
    const uint32_t gaps = runCheck.viewGapsMeasured;
    if (gaps != 0) {
        std::sort(viewGaps, viewGaps + gaps);
        runCheck.viewGapNanos = gaps % 2 == 1 ? viewGaps[gaps / 2] : (viewGaps[gaps / 2 - 1] + viewGaps[gaps / 2]) / 2;
    }
    // Rounded down, so that the line shows from exactly 5 % and never more than the share.
    const uint64_t startup = runCheck.startupNanos;
    runCheck.startupPercent = elapsedNanos == 0          ? 0
                              : startup >= elapsedNanos ? 100
                                                        : static_cast<uint32_t>(startup * 100 / elapsedNanos);
    writeNotes();
}

const char* reportMessage() {
    // The report and its notes both have fixed sizes, so one static buffer holds them.
    static char message[reportCapacity + reportNotesSize + 1];
    const size_t reportLength = strnlen(reportText, reportCapacity);
    std::memcpy(message, reportText, reportLength);
    const size_t notesLength = strnlen(reportNotes, reportNotesSize - 1);
    std::memcpy(message + reportLength, reportNotes, notesLength);
    message[reportLength + notesLength] = '\0';
    return message;
}
