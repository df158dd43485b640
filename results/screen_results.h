// The results of the Linux program's long screen of one machine,
// --each-processor --stress DURATION (each processor of the set alone, one
// worker, for DURATION in turn, over cycles): its figures, order, text and
// JSON, pure functions of its turns' records.
#pragma once

#include <cstdint>
#include <string>

#include "records.h"

// What the table, the summary and the resumed line say of a turn the machine
// stopped in.
constexpr char machineStoppedText[] = "the machine stopped during its turn (a crash, hang or reset)";
// A turn cut with the machine up: the screen's process ended (killed) in this boot.
constexpr char screenStoppedText[] = "the screen was stopped during its turn, not the machine (the same boot)";

// The figures of a stop the log holds for `processor`, before this screen's turns.
void addLoggedStop(ScreenFigures* figures, int32_t processor, const ScreenStop& stop);

// The figures of no turn yet; a turn that ended into them.
void clearScreenFigures(ScreenFigures* figures);
void addScreenTurn(ScreenFigures* figures, const ScreenTurn& turn);

// The last `capacity` turns in a ring of that many: `turn` kept in it, and
// the ring put in order, oldest first, from `from` (its count turns).
void keepScreenTurn(ScreenTurn* ring, uint32_t capacity, uint32_t* from, uint32_t* count, const ScreenTurn& turn);
void orderScreenTurns(ScreenTurn* ring, uint32_t* from, uint32_t count);

// The results on `machine` after the last turn: the table of the turns listed (the last
// ones, `turns` in order), and from the figures of all turns the failures,
// what was reported without failing, the readings' range; or one JSON object.
// `resumed` is resumeLine's where the screen was resumed, else nullptr;
// `stoppedBy` the signal that ended it ("SIGINT", "SIGTERM", "SIGHUP"), else nullptr.
std::string screenText(const MachineFacts& machine, const ScreenSettings& settings, const ScreenFigures& figures,
                       const ScreenTurn* turns, uint32_t count, const char* resumed, const char* stoppedBy = nullptr);
std::string screenJson(const MachineFacts& machine, const ScreenSettings& settings, const ScreenFigures& figures,
                       const ScreenTurn* turns, uint32_t count, const char* resumed, const char* stoppedBy = nullptr);
// The short block after the table: the machine's median speed and the
// processors below it by more than the fleet's margin (3 scaled MADs, at
// least 5 %), the slowest named even where none is; every failure and stop
// with its processor, core, complex and cycle; the hottest and lowest-clocked
// turns and the processors with the most corrected errors and thermal events.
std::string screenSummaryText(const ScreenFigures& figures);
// "processor 13 (core 13, complex 1, package 0)", or "processor 13" where
// the topology is not shown.
std::string placeText(int32_t processor, const ProcessorPlace& place);

// "the last entry was processor 7, running: resumed at 8"; `resumedAt` -1
// where nothing is left to run.
std::string resumeLine(const ScreenResume& resume, int32_t resumedAt);
