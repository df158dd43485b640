// The result report: the speed from the run total and the elapsed time, the
// report text with its fields at fixed offsets, and the lines after it that
// say what the run's check found.
#pragma once

#include <cstdint>

#include "probe.h"
#include "result_check.h"

constexpr int reportSize = 154;
// The speed field's places beyond the template's eleven: a speed of 2^64 - 1
// thousandths takes 21.
constexpr int speedExtraPlaces = 10;
// With a four-digit processor count and the longest speed.
constexpr int reportCapacity = reportSize + 1 + speedExtraPlaces;
constexpr int speedOffset = 38;
constexpr int speedFieldEnd = 49;  // the line break after the speed field
constexpr int coreOffset = 80;
constexpr int coreFieldEnd = 83;
constexpr int brandOffset = 106;
constexpr int reportNotesSize = 256;
// The whole text the box and stdout show, the report and its notes.
constexpr int reportMessageSize = reportCapacity + reportNotesSize + 1;

// The report, formatted in place; its fields are written over the blanks.
extern char reportText[reportCapacity + 1];
// What reportText holds as the program starts.
extern const char reportTemplate[reportCapacity + 1];
// The speed in iterations per millisecond, set by fillReport: the tick's
// int32_t where the score is taken from ticks, else never below 0.
extern int64_t speedValue;
// The run's time in milliseconds: end tick - start tick, or where the score
// is taken from clockNanos, its nanoseconds in whole milliseconds.
extern uint32_t elapsedMs;
// Where the score is taken from clockNanos: the run's time and its start.
extern uint64_t elapsedNanos;
extern uint64_t startNanos;
// The report's extra lines, after the brand line, each preceded by the
// report's line break "\r\r"; empty for a sound run.
extern char reportNotes[reportNotesSize];

// runTotal / (elapsed ms >> 3), both signed, rounded to nearest, ties to even;
// under 8 ms counts as one unit, and the result is kept within int32_t.
int32_t computeSpeed(uint32_t runTotal, uint32_t elapsedMs);
// The same in the same unit (iterations per millisecond) from nanoseconds:
// 8 x runTotal x 10^6 / elapsedNanos, the run total unsigned, rounded to
// nearest, ties to even; under one nanosecond counts as one. Every value it
// can have is exact: at most 2^32 x 8 x 10^6.
int64_t speedFromNanos(uint32_t runTotal, uint64_t elapsedNanos);
// Writes v / 1000 with three decimals from offset 38: up to eleven
// characters in the template's blanks; each place beyond moves the rest of
// the text on by one.
void writeSpeedField(uint64_t v);
// Writes the processor count from offset 80: up to three digits in the
// template's blanks; a fourth moves the rest of the text on by one.
void writeCoreField(uint32_t cores);
// Copies the 48 brand bytes, NULs included, over the placeholder.
void writeBrandField(const char brand[brandSize]);
// The lines of `check` that a reader must see (a failed check, refused
// threads, a quota, a disturbed run), each led by "\r\r", into `text` of
// `size` bytes; a line that does not fit whole is left out.
void writeNotes(const RunCheck& check, char* text, int size);
// The same into reportNotes.
void writeReportNotes(const RunCheck& check);
// The report's line for what `check` found: "Result check : FAILED at ..."
// (or "Result check : OK" for a sound check).
void checkLine(const RunCheck& check, char* line, int size);
// Main sequence step 8, right after the run: takes the end tick, computes
// speedValue, writes the speed and core count fields, finishes the check and
// writes its lines.
void fillReport();
// The whole text the box and stdout show: reportText up to its first NUL,
// then reportNotes.
const char* reportMessage();
