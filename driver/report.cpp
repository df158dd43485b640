// The result report: the speed from the run total and the elapsed time, the
// report text with its fields at fixed offsets, and the lines after it that
// say what the run's check found.
#include "report.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform.h"

// The template, by offset: the speed from 38 and the core count from 80 over
// blanks, each line ended by two carriage returns, the brand's placeholder at 106.
#define REPORT_TEMPLATE                                   \
    "Speed [Million Iterations / Second] :            \r\r" \
    "Logical CPU cores detected :    \r\r"                  \
    "CPU Brand detected : 123456789012345678901234567890123456789012345678"

// Both one byte longer than the template, for a fourth digit of the count.
const char reportTemplate[reportCapacity + 1] = REPORT_TEMPLATE;
char reportText[reportCapacity + 1] = REPORT_TEMPLATE;

int64_t speedValue;
uint32_t elapsedMs;
uint64_t elapsedNanos;
uint64_t startNanos;
char reportNotes[reportNotesSize];

static_assert(sizeof(REPORT_TEMPLATE) == reportSize + 1);

// nearbyint rounds in the default mode: to nearest, ties to even. With at
// least one unit the quotient lies within [-2^31, 2^31 - 1]; the bounds are
// kept here so that the conversion can never be out of range.
static int32_t roundedSpeed(double quotient) {
    const double rounded = std::nearbyint(quotient);
    if (rounded >= 2147483647.0) return INT32_MAX;
    if (rounded <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(rounded);
}

int32_t computeSpeed(uint32_t runTotal, uint32_t elapsedMs) {
    // A run under 8 ms counts as one unit: no division by zero, and the speed
    // is then the run total, the least it can have been.
    const uint32_t elapsedUnits = elapsedMs >> 3 != 0 ? elapsedMs >> 3 : 1;
    return roundedSpeed(static_cast<double>(static_cast<int32_t>(runTotal)) /
                        static_cast<double>(static_cast<int32_t>(elapsedUnits)));
}

int64_t speedFromNanos(uint32_t runTotal, uint64_t elapsedNanos) {
    // runTotal holds one eighth of the iterations; per millisecond is per 10^6 ns.
    const double nanos = static_cast<double>(elapsedNanos != 0 ? elapsedNanos : 1);
    return static_cast<int64_t>(std::nearbyint(static_cast<double>(runTotal) * 8.0 * 1e6 / nanos));
}

// Where the line break after a field now is, searched from the field's start:
// the field's end in the template, moved on by the places taken before it
// and by its own.
static int lineBreakFrom(int at) {
    while (reportText[at] != '\r') ++at;
    return at;
}
static int speedShift() { return lineBreakFrom(speedOffset) - speedFieldEnd; }
static int coreShift() { return lineBreakFrom(coreOffset + speedShift()) - coreFieldEnd - speedShift(); }
// The text's length: the template's, and the places the two fields took beyond it.
static int textLength() { return reportSize + speedShift() + coreShift(); }

// Writes `text` over the field from `offset` to the line break at `end`, both
// as the template has them moved on by `before` places: blanks after it, and
// where it is longer than the field, the rest of the text moved on to make
// room, or back where it needs less room than the field has taken.
static void writeField(int offset, int end, int before, const char* text, int length) {
    const int from = lineBreakFrom(offset + before);
    const int to = end + before + (length > end - offset ? length - (end - offset) : 0);
    if (to != from) std::memmove(reportText + to, reportText + from, static_cast<size_t>(textLength() + 1 - from));
    for (int i = offset + before; i < to; ++i) reportText[i] = i - offset - before < length ? text[i - offset - before] : ' ';
}

// The decimal digits of v without leading zeros (a single 0 for 0) into `out`.
static int decimalDigits(uint64_t v, char* out) {
    char reversed[20];
    int count = 0;
    do {
        reversed[count++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    for (int i = 0; i < count; ++i) out[i] = reversed[count - 1 - i];
    return count;
}

void writeSpeedField(uint64_t v) {
    // Up to seven digits and a point fill 38..48 as the template has them,
    // the two trailing blanks dropped where they do not fit.
    char text[24];
    int length = decimalDigits(v / 1000, text);
    const uint64_t fraction = v % 1000;
    text[length++] = '.';
    text[length++] = static_cast<char>('0' + fraction / 100);
    text[length++] = static_cast<char>('0' + fraction / 10 % 10);
    text[length++] = static_cast<char>('0' + fraction % 10);
    writeField(speedOffset, speedFieldEnd, 0, text, length);
}

void writeCoreField(uint32_t cores) {
    // Up to 999 the template's blanks hold it; the Linux program may count up
    // to 8192 processors.
    char text[20];
    const int length = decimalDigits(cores, text);
    writeField(coreOffset, coreFieldEnd, speedShift(), text, length);
}

void writeBrandField(const char brand[brandSize]) {
    std::memcpy(reportText + brandOffset + speedShift() + coreShift(), brand, brandSize);
}

namespace {

// Appends one line, led by the report's line break; a line that does not fit
// whole is left out rather than cut.
struct Notes {
    char* text;
    int size;
    int length;
};

void addNote(Notes* notes, const char* line) {
    const int lineLength = static_cast<int>(std::strlen(line));
    if (notes->length + 2 + lineLength >= notes->size) return;
    notes->text[notes->length++] = '\r';
    notes->text[notes->length++] = '\r';
    std::memcpy(notes->text + notes->length, line, static_cast<size_t>(lineLength));
    notes->length += lineLength;
    notes->text[notes->length] = '\0';
}

}  // namespace

namespace {

// "Result check : FAILED at view V: processor P did not finish", naming
// every kept processor (or "unknown") of the workers that never ended.
void unfinishedLine(const RunCheck& check, char* line, int size) {
    const size_t room = static_cast<size_t>(size);
    int length = std::snprintf(line, room, "Result check : FAILED at view %d: processor%s ",
                               static_cast<int>(check.unfinishedView), check.unfinishedCount > 1 ? "s" : "");
    const uint32_t named = check.unfinishedCount < unfinishedNamed ? check.unfinishedCount : unfinishedNamed;
    for (uint32_t i = 0; i < named && length >= 0 && length < size; ++i) {
        const int processor = check.unfinishedProcessors[i];
        const char* comma = i == 0 ? "" : ", ";
        length += processor >= 0 ? std::snprintf(line + length, room - length, "%s%d", comma, processor)
                                 : std::snprintf(line + length, room - length, "%sunknown", comma);
    }
    if (length >= 0 && length < size && check.unfinishedCount > named)
        length += std::snprintf(line + length, room - length, " and %u more", check.unfinishedCount - named);
    if (length >= 0 && length < size)
        std::snprintf(line + length, room - length, " did not finish");
}

}  // namespace

void checkLine(const RunCheck& check, char* line, int size) {
    const size_t room = static_cast<size_t>(size);
    if (check.valid)
        std::snprintf(line, room, "Result check : OK");
    else if (check.failedUnfinished)
        unfinishedLine(check, line, size);
    else if (check.failedRow >= 0 && check.failedProcessor < 0)
        std::snprintf(line, room, "Result check : FAILED at view %d row %d: counted %u, expected %u",
                      static_cast<int>(check.failedView), static_cast<int>(check.failedRow), check.countedSum,
                      check.expectedSum);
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

void writeNotes(const RunCheck& check, char* text, int size) {
    char line[128];
    Notes notes = {text, size, 0};
    text[0] = '\0';
    // A wide engine right after the brand line; the six-lane engine's run is the report as it always was.
    if (check.engine != LaneEngine::sse41) {
        std::snprintf(line, sizeof line, "Engine : %s", laneEngineTitles[static_cast<int>(check.engine)]);
        addNote(&notes, line);
    }
    if (!check.valid) {
        checkLine(check, line, sizeof line);
        addNote(&notes, line);
    }
    if (check.unfinishedCount != 0 && !check.failedUnfinished) {
        unfinishedLine(check, line, sizeof line);
        addNote(&notes, line);
    }
    if (check.workersRan < check.workersWanted) {
        std::snprintf(line, sizeof(line), "Worker threads started : %u of %u", check.workersRan,
                      check.workersWanted);
        addNote(&notes, line);
    }
    if (check.cpuQuotaMilli != 0) {
        std::snprintf(line, sizeof(line), "CPU quota : %u.%03u processors", check.cpuQuotaMilli / 1000,
                      check.cpuQuotaMilli % 1000);
        addNote(&notes, line);
    }
    if (check.disturbed) {
        std::snprintf(line, sizeof(line), "Run disturbed : workers ran %u.%u %% of their time",
                      check.cpuSharePermille / 10, check.cpuSharePermille % 10);
        addNote(&notes, line);
    }
    if (check.startupPercent >= startupNoteFromPercent) {
        std::snprintf(line, sizeof(line), "Thread start-up : %u %% of the run", check.startupPercent);
        addNote(&notes, line);
    }
}

void writeReportNotes(const RunCheck& check) { writeNotes(check, reportNotes, reportNotesSize); }

void fillReport() {
    if (scoreFromTicks()) {
        elapsedMs = tickCount() - runState.startTick;
        elapsedNanos = static_cast<uint64_t>(elapsedMs) * 1000000u;
        speedValue = computeSpeed(runState.runTotal, elapsedMs);
    } else {
        // To the nanosecond: the tick's units of 8 ms are coarse steps of the
        // score on a short run (docs/performance.md).
        elapsedNanos = clockNanos() - startNanos;
        elapsedMs = static_cast<uint32_t>(elapsedNanos / 1000000u);
        speedValue = speedFromNanos(runState.runTotal, elapsedNanos);
    }
    // The tick's speed as the template shows it, its int32_t read unsigned.
    writeSpeedField(scoreFromTicks() ? static_cast<uint32_t>(speedValue) : static_cast<uint64_t>(speedValue));
    writeCoreField(runState.coreCount);
    finishCheck(elapsedNanos);
    writeReportNotes(runCheck);
}

const char* reportMessage() {
    // The report and its notes both have fixed sizes, so one static buffer holds them.
    static char message[reportMessageSize];
    const size_t reportLength = strnlen(reportText, reportCapacity);
    std::memcpy(message, reportText, reportLength);
    const size_t notesLength = strnlen(reportNotes, reportNotesSize - 1);
    std::memcpy(message + reportLength, reportNotes, notesLength);
    message[reportLength + notesLength] = '\0';
    return message;
}

