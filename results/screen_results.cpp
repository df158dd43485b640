// The long screen's figures, order, text and JSON: pure functions of its
// turns' records.
#include "screen_results.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "machine_watch.h"
#include "probe.h"
#include "report.h"
#include "results.h"

namespace {

using Json = nlohmann::ordered_json;

// Declared ahead because screenJson calls it before its definition, which stands at the end in the
// same unnamed namespace, beside the speed statistics it needs.
Json summaryJson(const ScreenFigures& figures);

// A count the kernel does not show prints as "-", so that it cannot be mistaken for a count of
// zero.
std::string countText(int64_t value) { return value == notShown ? "-" : std::to_string(value); }

// Gives checkLine's text as a string. failureOf cuts the label off it and turnJson keeps it whole,
// so a change of that label touches both the table and the JSON.
std::string checkOf(const RunCheck& check) {
    char text[160];
    checkLine(check, text, sizeof text);
    return text;
}

// What a failed turn's check column says: the check without its label and
// the retries, or the machine check that failed it.
std::string failureOf(const ScreenTurn& turn) {
    std::string out;
    if (!turn.fault.valid) {
        // sizeof counts the literal's closing NUL, so 16 - 1 drops the 15 characters of the label.
        // checkLine's text for a fault must begin with exactly this label: a shorter text would
        // make substr throw, and another label would be cut in the wrong place.
        out = checkOf(turn.fault).substr(sizeof "Result check : " - 1);
        if (turn.retries != 0)
            out += "; failed " + std::to_string(turn.retriesFailed) + " of " + std::to_string(turn.retries) + " retries";
    }
    // A turn can fail by its result and by a machine check at once, and then both are given with
    // "; " between them. With 2 exceptions and 1 deferred error the second part reads "MACHINE
    // CHECK: 2 MCE 1 DFR".
    if (failedByMachineCheck(turn.rise)) {
        // Compared with notShown first, so that the marker for a hidden count is never printed as
        // a number of errors.
        const bool exception = turn.rise.exceptions != notShown && turn.rise.exceptions > 0;
        const bool deferred = turn.rise.deferred != notShown && turn.rise.deferred > 0;
        if (!out.empty()) out += "; ";
        out += "MACHINE CHECK:";
        if (exception) out += " " + std::to_string(turn.rise.exceptions) + " MCE";
        if (deferred) out += " " + std::to_string(turn.rise.deferred) + " DFR";
    }
    return out;
}

// Names, fields and ScreenFigures::shown share one index: 0 is MCE, 1 DFR, 2 THR, 3 TRM.
// Reordering one of them alone would name the wrong count as hidden.
const char* const countNames[] = {"MCE", "DFR", "THR", "TRM"};
constexpr int64_t MachineChecks::*countFields[] = {&MachineChecks::exceptions, &MachineChecks::deferred,
                                                   &MachineChecks::corrected, &MachineChecks::thermal};

// A rise added where shown; `cycle` kept as the first in which it rose.
void addCount(int64_t* total, uint32_t* firstCycle, int64_t rise, uint32_t cycle) {
    // A hidden rise leaves the total as it was, so a total becomes a number only once some turn
    // has shown one. Starting from notShown, rises of notShown, 0 and 3 in cycles 1, 2 and 3 leave
    // the total at notShown, then 0, then 3, with firstCycle 3.
    if (rise == notShown) return;
    *total = *total == notShown ? rise : *total + rise;
    // Zero stands for "has not risen yet", which works because cycles are counted from 1. The
    // texts below test this cycle, not the total, to decide whether there is anything to report.
    if (rise > 0 && *firstCycle == 0) *firstCycle = cycle;
}

// The counts no turn had shown: named once, as the kernel's, not as zeros.
std::string notShownNames(const ScreenFigures& figures) {
    std::string names;
    // Before the first turn every flag is still false; without this return all four counts would
    // be called hidden although nothing had been read.
    if (figures.turns == 0) return names;
    for (int i = 0; i < 4; ++i)
        if (!figures.shown[i]) names += std::string(names.empty() ? "" : ", ") + countNames[i];
    return names;
}

std::string placeNumber(int32_t value) { return value < 0 ? "-" : std::to_string(value); }

std::string secondsText(uint64_t nanos) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(nanos) / 1e9);
    return text;
}

}  // namespace

// Must run before the first addScreenTurn. The entries of failedOrder and stoppedOrder are left as
// they are: errors and stops say how many of them count, and both go back to 0 here.
void clearScreenFigures(ScreenFigures* figures) {
    figures->turns = 0;
    figures->runs = 0;
    figures->turnsWithoutWorker = 0;
    figures->nanos = 0;
    figures->errors = 0;
    figures->stops = 0;
    figures->interrupted = false;
    std::fill(figures->shown, figures->shown + 4, false);
    figures->lowest = figures->highest = {notShown, notShown};
    figures->hottest = figures->slowestClock = ScreenTurn{};
    // Set after the turns are emptied: a processor of -1 means that no turn has been kept yet,
    // which addScreenTurn and the summaries test before they read the rest of the turn.
    figures->hottest.processor = figures->slowestClock.processor = -1;
    for (ScreenProcessor& processor : figures->processors) processor = ScreenProcessor{};
}

// Adds one turn in two steps: first to the whole screen's totals, then to its processor's record.
// The figures hold every turn added, whereas the ring of keepScreenTurn holds just the last ones,
// so the totals do not depend on how many turns the table can show.
void addScreenTurn(ScreenFigures* figures, const ScreenTurn& turn) {
    ++figures->turns;
    figures->runs += turn.runs;
    if (turn.workerMissing) ++figures->turnsWithoutWorker;
    figures->nanos += turn.nanos;
    figures->interrupted = figures->interrupted || turn.interrupted;
    for (int i = 0; i < 4; ++i) figures->shown[i] = figures->shown[i] || turn.rise.*countFields[i] != notShown;
    widenReadings(&figures->lowest, &figures->highest, turn.lowest);
    widenReadings(&figures->lowest, &figures->highest, turn.highest);
    // The totals above have already counted this turn. What follows uses the number as an index
    // into processors, so a turn out of range ends here.
    if (turn.processor < 0 || turn.processor >= maxWorkers) return;
    // The whole turn is copied, so that the summary can name its place and cycle too. The
    // comparison is strict: of two turns equally hot, the one added first stays.
    if (turn.highest.milliCelsius != notShown &&
        (figures->hottest.processor < 0 || turn.highest.milliCelsius > figures->hottest.highest.milliCelsius))
        figures->hottest = turn;
    if (turn.lowest.clockKHz != notShown &&
        (figures->slowestClock.processor < 0 || turn.lowest.clockKHz < figures->slowestClock.lowest.clockKHz))
        figures->slowestClock = turn;
    ScreenProcessor& processor = figures->processors[turn.processor];
    // A turn that does not know its core leaves an earlier known place standing.
    if (turn.place.core >= 0) processor.place = turn.place;
    if (turn.machineStopped) {
        // Counted up in a copy on purpose. addLoggedStop lists a processor when its kept count is
        // still 0; raising the count in place would make it look listed already, and it would be
        // missing from stoppedOrder.
        ScreenStop stop = processor.stop;
        if (stop.count == 0) stop.cycle = turn.cycle;
        ++stop.count;
        addLoggedStop(figures, turn.processor, stop);
        // A turn that stopped the machine has no result to judge, so it adds neither a speed nor a
        // failure to the processor, nor to its count of turns.
        return;
    }
    // Counts turns passed since the processor last had a stop recorded against it or before: any
    // stop on record is enough. A turn that failed, was interrupted or had no worker proves
    // nothing and is left out.
    if (processor.stop.count != 0 && !turnFailed(turn) && !turn.interrupted && !turn.workerMissing)
        ++processor.stop.passedAfter;
    ++processor.turns;
    // A turn without a whole run, or not run by the processor's own worker, has no speed. Counting
    // it in speedTurns would pull the mean down and could make the processor look slow.
    if (turn.runs != 0 && !turn.workerMissing) {
        processor.speedTotal += turnSpeed(turn);
        ++processor.speedTurns;
    }
    addCount(&processor.corrected, &processor.correctedCycle, turn.rise.corrected, turn.cycle);
    addCount(&processor.thermal, &processor.thermalCycle, turn.rise.thermal, turn.cycle);
    // Just the first failure is kept, so a processor enters failedOrder once and the list cannot
    // outgrow the number of processors. failedAt counts from 1, with 0 for "not failed": the third
    // processor to fail goes to failedOrder[2] and gets failedAt 3.
    if (turnFailed(turn) && processor.failedAt == 0) {
        figures->failedOrder[figures->errors++] = turn.processor;
        processor.failedAt = figures->errors;
        processor.failure = turn;
    }
}

// Takes the processor's stop record as a whole, its count so far included, and replaces the kept
// one; it does not add the two. A caller with one more stop must therefore raise the count itself,
// as addScreenTurn does. A record with a count of 0 is ignored.
void addLoggedStop(ScreenFigures* figures, int32_t processor, const ScreenStop& stop) {
    if (processor < 0 || processor >= maxWorkers || stop.count == 0) return;
    ScreenStop& kept = figures->processors[processor].stop;
    // Tested before the record is replaced below: a kept count of 0 means the processor is not in
    // the list yet, so it is listed once, in the order of first stops.
    if (kept.count == 0) figures->stoppedOrder[figures->stops++] = processor;
    kept = stop;
}

// Keeps the last `capacity` turns, which must be at least 1. Until the ring is full, turns are
// appended after the newest; from then on each one takes the oldest's slot and *from moves on to
// the next oldest. With a capacity of 3, turns 1 to 4 leave the slots holding 4, 2, 3 and *from at
// 1.
void keepScreenTurn(ScreenTurn* ring, uint32_t capacity, uint32_t* from, uint32_t* count, const ScreenTurn& turn) {
    if (*count < capacity) {
        ring[(*from + (*count)++) % capacity] = turn;
        return;
    }
    ring[*from] = turn;
    *from = (*from + 1) % capacity;
}

// Puts the oldest turn first, so that the ring can be read as a plain array, as screenText and
// screenJson read their turns. Slots holding 4, 2, 3 with *from at 1 become 2, 3, 4. A ring not
// yet full starts at 0 and is left unchanged.
void orderScreenTurns(ScreenTurn* ring, uint32_t* from, uint32_t count) {
    std::rotate(ring, ring + *from, ring + count);
    *from = 0;
}

std::string resumeLine(const ScreenResume& resume, int32_t resumedAt) {
    // A turn cut in this boot was the screen's stop; in another, the machine's.
    const std::string cut = resume.boot == ResumeBoot::same ? std::string(screenStoppedText)
                            : resume.boot == ResumeBoot::other
                                ? std::string(machineStoppedText) + ", and it has started again since"
                                : std::string(machineStoppedText);
    // A turn still running in the log is described by how it was cut, even if `stopped` is set as
    // well. A negative resumedAt means that no turn is left.
    std::string line = "the last entry was processor " + std::to_string(resume.processor) +
                       (resume.running   ? ", running: " + cut
                        : resume.stopped ? ", stopped the machine"
                                         : ", ended");
    return line + (resumedAt >= 0 ? ": resumed at " + std::to_string(resumedAt) : ": nothing left to run");
}

// Builds the whole text report. `turns` holds `count` turns, oldest first, which may be fewer than
// were run; everything below the table comes from `figures` and so covers them all.
std::string screenText(const MachineFacts& machine, const ScreenSettings& settings, const ScreenFigures& figures,
                       const ScreenTurn* turns, uint32_t count, const char* resumed, const char* stoppedBy) {
    const MachineLayout& layout = settings.layout;
    std::string out = std::string(productCaption) + "\n";
    const std::string cycles = settings.cycles == 0   ? "until interrupted"
                               : settings.cycles == 1 ? "1 cycle"
                                                      : std::to_string(settings.cycles) + " cycles";
    const std::string together = settings.parallel > 1 ? std::to_string(settings.parallel) +
                                                              " turns at once, each on a complex of its own, one worker each, "
                                                        : std::string("Each processor alone, one worker, ");
    out += together + std::to_string(settings.turnSeconds) + " s a turn, " + cycles + ", " +
           (settings.alternate ? "processors far apart in turn" : "the set's order") + ":\n";
    if (resumed != nullptr) out += "Resumed : " + std::string(resumed) + "\n";
    if (count < figures.turns)
        out += "Turns : the table shows the last " + std::to_string(count) + " of " + std::to_string(figures.turns) +
               "; every turn counts in the lines below it\n";
    // A core's turn names both its threads ("16+17").
    const auto processorsOf = [](const ScreenTurn& turn) {
        return std::to_string(turn.processor) + (turn.partner >= 0 ? "+" + std::to_string(turn.partner) : "");
    };
    char layoutLine[128];
    out += "Topology : " + std::string(layoutText(layout, layoutLine, sizeof layoutLine)) + "\n";
    // With --engine, each turn's engine in a column of its own.
    const bool engines = settings.engineGiven;
    // The widths in the rows below are those of these titles, for instance 35 characters for the
    // speed and 15 for the temperature. A title that changes its length needs its width changed
    // with it, in the row's format.
    out += std::string(engines ? "Cycle  Processor  Engine  " : "Cycle  Processor  ") +
           "Core  Complex  Speed [Million Iterations / Second]  Runs  Clock [MHz]  Temperature [C]  MCE  DFR  THR  TRM"
           "  Check\n";
    for (uint32_t i = 0; i < count; ++i) {
        const ScreenTurn& turn = turns[i];
        // snprintf cuts a row that is too long instead of writing past the buffer. The check's
        // text, which has no fixed length, is appended to the string directly and does not pass
        // through here.
        char row[224];
        if (engines)
            std::snprintf(row, sizeof row, "%5u  %9s  %-6s  ", turn.cycle, processorsOf(turn).c_str(),
                          laneEngineName(turn.engine));
        else
            std::snprintf(row, sizeof row, "%5u  %9s  ", turn.cycle, processorsOf(turn).c_str());
        out += row;
        std::snprintf(row, sizeof row, "%4s  %7s  %35s  %4u  %11s  %15s  %3s  %3s  %3s  %3s  ",
                      placeNumber(turn.place.core).c_str(), placeNumber(turn.place.complex).c_str(),
                      turn.runs != 0 && !turn.workerMissing ? speedText(turnSpeed(turn)).c_str() : "-", turn.runs,
                      readingText(turn.highest.clockKHz, 0).c_str(), readingText(turn.highest.milliCelsius, 1).c_str(),
                      countText(turn.rise.exceptions).c_str(), countText(turn.rise.deferred).c_str(),
                      countText(turn.rise.corrected).c_str(), countText(turn.rise.thermal).c_str());
        out += row;
        // The order decides which verdict is shown when several hold: a stop of the machine comes
        // before a failure, and a failure before a missing worker. "OK" is left for a turn with
        // none of them.
        out += turn.machineStopped   ? "STOPPED: " + std::string(machineStoppedText)
               : turnFailed(turn)    ? failureOf(turn)
               : turn.workerMissing ? std::string("NOT SCREENED: its worker did not start")
                                    : std::string("OK");
        if (turn.interrupted) out += "  (interrupted)";
        out += "\n";
    }
    // In the order in which the processors failed, each with its first failing turn.
    for (uint32_t i = 0; i < figures.errors; ++i) {
        const ScreenTurn& turn = figures.processors[figures.failedOrder[i]].failure;
        char load[32];
        std::snprintf(load, sizeof load, "%.2f s", static_cast<double>(turn.loadNanosToFailure) / 1e9);
        out += "Processor " + std::to_string(turn.processor) + " : failed in cycle " + std::to_string(turn.cycle) +
               (settings.engineGiven ? std::string(" with ") + laneEngineName(turn.engine) : std::string()) + " after " +
               load + " under load; skipped in later cycles\n";
    }
    for (uint32_t i = 0; i < figures.stops; ++i) {
        const int32_t p = figures.stoppedOrder[i];
        const ScreenStop& stop = figures.processors[p].stop;
        const std::string times = stop.count == 1   ? "once"
                                  : stop.count == 2 ? "twice"
                                                    : std::to_string(stop.count) + " times";
        out += "Processor " + std::to_string(p) + " : stopped the machine " + times +
               " (a crash, hang or reset during its turn), first in cycle " + std::to_string(stop.cycle) +
               "; then passed " + std::to_string(stop.passedAfter) + (stop.passedAfter == 1 ? " turn" : " turns") +
               "\n";
    }
    // Corrected errors and thermal events are named, without failing a turn.
    for (int p = 0; p < maxWorkers; ++p) {
        // Tested by the cycle of the first rise, which stays 0 where the count is hidden or never
        // rose, so processors with nothing to report get no line.
        const ScreenProcessor& processor = figures.processors[p];
        std::string counts;
        if (processor.correctedCycle != 0)
            counts += " " + std::to_string(processor.corrected) + " corrected errors (THR), the first in cycle " +
                      std::to_string(processor.correctedCycle);
        if (processor.thermalCycle != 0)
            counts += std::string(counts.empty() ? " " : "; ") + std::to_string(processor.thermal) +
                      " thermal events (TRM), the first in cycle " + std::to_string(processor.thermalCycle);
        if (!counts.empty()) out += "Reported : processor " + std::to_string(p) + ":" + counts + "\n";
    }
    const std::string hidden = notShownNames(figures);
    if (!hidden.empty()) out += "Machine checks : " + hidden + " not shown by this kernel\n";
    out += readingsText(figures.lowest, figures.highest);
    // SIGINT, or no name given, reads "an interrupt"; any other name in stoppedBy is printed as it
    // is.
    out += "Stress test : " + secondsText(figures.nanos) + ", " + std::to_string(figures.turns) +
           (figures.turns == 1 ? " turn" : " turns") +
           (figures.interrupted ? ", ended by " + std::string(stoppedBy != nullptr && std::strcmp(stoppedBy, "SIGINT") != 0
                                                                    ? stoppedBy
                                                                    : "an interrupt")
                                : std::string()) +
           "\n";
    // Counts processors, not events: one that failed adds 1, and one that stopped the machine adds
    // 1 however often it did. A processor that stopped the machine in cycle 1 and failed in cycle
    // 2 therefore counts as 2. Corrected errors and thermal events add nothing.
    const uint32_t errors = figures.errors + figures.stops;
    out += "Errors : " + (errors == 0 ? std::string("none") : std::to_string(errors)) + "\n";
    out += "CPU Brand detected : " + brandText(machine.brand) + "\n";
    for (int e = 0; e < settings.engineCount; ++e) out += engineLine(settings.engines[e]);
    return out + screenSummaryText(figures);
}

namespace {

// A figure as a line of the log writes it, to the thousandth ("%.3f").
Json thousandths(double value) {
    // Printed and read back, so that the JSON holds the same decimal figure as the text of the
    // log: 12.34567 becomes 12.346.
    char text[48];
    std::snprintf(text, sizeof text, "%.3f", value);
    return Json(std::strtod(text, nullptr));
}

// A count, or null where the kernel does not show it.
Json countOrNull(int64_t value) { return value == notShown ? Json() : Json(value); }
// A reading in thousandths (kHz as MHz, millidegrees as degrees), or null.
Json readingOrNull(int64_t value) {
    // 4650000 kHz becomes 4650 MHz, and 71250 millidegrees become 71.25 degrees.
    return value == notShown ? Json() : thousandths(static_cast<double>(value) / 1000.0);
}

// A turn's object: the fields of its log line (turnLogLine, or
// stoppedLogLine for a stop of the machine, which says so), in its order.
Json turnJson(const ScreenTurn& turn) {
    Json object;
    object["engine"] = laneEngineName(turn.engine);
    object["cycle"] = turn.cycle;
    object["position"] = turn.position;
    object["processor"] = turn.processor;
    // Partner and slot are written just where they differ from the plain case of one thread in
    // slot 0, so a reader must treat a missing field as that case.
    if (turn.partner >= 0) object["partner"] = turn.partner;
    if (turn.slot != 0) object["slot"] = turn.slot;
    const auto place = [](int32_t value) { return value < 0 ? Json() : Json(value); };
    object["core"] = place(turn.place.core);
    object["thread"] = place(turn.place.thread);
    object["complex"] = place(turn.place.complex);
    object["package"] = place(turn.place.package);
    // The turn never ended, so it has no time, speed or counts; the object stops here instead of
    // giving zeros for them.
    if (turn.machineStopped) {
        object["valid"] = false;
        object["machine_stopped"] = true;
        return object;
    }
    object["seconds"] = thousandths(static_cast<double>(turn.nanos) / 1e9);
    object["runs"] = turn.runs;
    // No whole run, or none on the processor's own worker, no speed of it.
    object["speed"] = turn.runs != 0 && !turn.workerMissing ? thousandths(turnSpeed(turn) / 1000.0) : Json();
    object["valid"] = !turnFailed(turn);
    object["interrupted"] = turn.interrupted;
    object["worker_ran"] = !turn.workerMissing;
    // The fields of the check exist only for a wrong result. A turn failed by a machine check
    // alone has "valid" false without them, and its reason is in "mce" and "dfr".
    if (!turn.fault.valid) {
        object["check"] = checkOf(turn.fault);
        object["failed_view"] = turn.fault.failedView;
        object["failed_row"] = turn.fault.failedRow;
        object["retries"] = turn.retries;
        object["retries_failed"] = turn.retriesFailed;
    }
    if (turn.loadNanosToFailure != 0)
        object["load_seconds_to_failure"] = thousandths(static_cast<double>(turn.loadNanosToFailure) / 1e9);
    object["mce"] = countOrNull(turn.rise.exceptions);
    object["dfr"] = countOrNull(turn.rise.deferred);
    object["thr"] = countOrNull(turn.rise.corrected);
    object["trm"] = countOrNull(turn.rise.thermal);
    object["clock_mhz_lowest"] = readingOrNull(turn.lowest.clockKHz);
    object["clock_mhz_highest"] = readingOrNull(turn.highest.clockKHz);
    object["temperature_lowest"] = readingOrNull(turn.lowest.milliCelsius);
    object["temperature_highest"] = readingOrNull(turn.highest.milliCelsius);
    return object;
}

}  // namespace

// The same report as screenText, for programs: what is unknown, unlimited or hidden becomes null
// instead of "-" or a phrase. As there, `turns` may hold fewer turns than were run, which
// "turns_run" tells.
std::string screenJson(const MachineFacts& machine, const ScreenSettings& settings, const ScreenFigures& figures,
                       const ScreenTurn* turns, uint32_t count, const char* resumed, const char* stoppedBy) {
    Json out;
    out["caption"] = std::string(productCaption);
    out["mode"] = "each_processor_stress";
    out["turn_seconds"] = settings.turnSeconds;
    out["cycles"] = settings.cycles == 0 ? Json() : Json(settings.cycles);
    out["order"] = settings.alternate ? "alternate" : "set";
    const MachineLayout& layout = settings.layout;
    // Without a known topology its counts are null, so that they are not read as real numbers.
    const bool shown = layout.shown != TopologyShown::none;
    out["topology"] = {{"complexes_from", topologyName(layout.shown)},
                       {"packages", shown ? Json(layout.packages) : Json()},
                       {"complexes", shown ? Json(layout.complexes) : Json()},
                       {"cores", shown ? Json(layout.cores) : Json()},
                       {"threads_per_core", shown ? Json(layout.threads) : Json()}};
    out["threads_per_turn"] = settings.threadsPerTurn;
    out["parallel"] = settings.parallel;
    out["resumed"] = resumed != nullptr ? Json(resumed) : Json();
    // The last turns; every turn counts in the figures after them.
    out["turns"] = Json::array();
    for (uint32_t i = 0; i < count; ++i) out["turns"].push_back(turnJson(turns[i]));
    out["turns_run"] = figures.turns;
    out["runs"] = figures.runs;
    out["failures"] = Json::array();
    for (uint32_t i = 0; i < figures.errors; ++i)
        out["failures"].push_back(turnJson(figures.processors[figures.failedOrder[i]].failure));
    out["stopped"] = Json::array();
    for (uint32_t i = 0; i < figures.stops; ++i) {
        const ScreenStop& stop = figures.processors[figures.stoppedOrder[i]].stop;
        // The library turns a list of pairs that each begin with a string into an object, so each
        // stopped processor becomes an object with four fields.
        out["stopped"].push_back({{"processor", figures.stoppedOrder[i]},
                                  {"cycle", stop.cycle},
                                  {"stops", stop.count},
                                  {"passed_after", stop.passedAfter}});
    }
    out["valid"] = figures.errors == 0 && figures.stops == 0;
    out["errors"] = figures.errors + figures.stops;
    // Separate from "valid": a screen in which some worker did not start can be without errors and
    // still not have tested everything.
    out["complete"] = figures.turnsWithoutWorker == 0;
    out["interrupted"] = figures.interrupted;
    if (figures.interrupted) out["ended_by"] = stoppedBy != nullptr ? stoppedBy : "SIGINT";
    // Nanoseconds to whole milliseconds, then to seconds: 1234567890 ns give 1234.57, rounded
    // 1235, so 1.235.
    out["seconds"] = std::round(static_cast<double>(figures.nanos) / 1e6) / 1000.0;
    addReadingsFields(out, figures.lowest, figures.highest);
    out["summary"] = summaryJson(figures);
    out["logical_processors"] = machine.processorsFound;
    out["brand"] = brandText(machine.brand);
    // Reads the first engine without looking at engineCount, so the settings must name at least
    // one.
    out["engine"] = laneEngineName(settings.engines[0]);
    if (settings.engineCount > 1) {
        out["engines"] = Json::array();
        for (int e = 0; e < settings.engineCount; ++e) out["engines"].push_back(laneEngineName(settings.engines[e]));
    }
    // Indented by 2, with characters outside ASCII left as they are. With `replace`, bytes that
    // are not valid UTF-8, in the brand for instance, become the replacement character; the
    // default handler would throw and the whole report would be lost.
    return out.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string placeText(int32_t processor, const ProcessorPlace& place) {
    std::string text = "processor " + std::to_string(processor);
    if (place.core < 0) return text;
    return text + " (core " + std::to_string(place.core) + ", complex " + std::to_string(place.complex) +
           ", package " + std::to_string(place.package) + ")";
}

namespace {

// The processors' speeds against their median, as the fleet weighs nodes.
constexpr double slowMads = 3.0;     // scaled MADs (the MAD times 1.4826) below the median
// Where processors are nearly equal the MAD is close to 0 and the first limit alone would call
// tiny differences slow; this share prevents that.
constexpr double slowAtLeast = 0.05;  // and at least this share of it

// The order of `speeds` is relied on: the loops that look for slow processors stop at the first
// one that is fast enough, and the front is taken as the slowest.
struct SpeedSpread {
    std::vector<std::pair<double, int32_t>> speeds;  // each processor's mean speed (thousandths), slowest first
    double median = 0;
    double slowBelow = 0;
};

// Takes a copy, as sorting would disturb the caller's order. An even number of values gives the
// mean of the middle two, so 1, 2, 4 and 9 give 3; no values give 0.
double medianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Speeds of 90000, 100000, 101000 and 102000 have the median 100500 and distances from it of
// 10500, 500, 500 and 1500, whose median is 1000. Three scaled MADs are 4447.8, less than 5 % of
// the median, 5025, so slowBelow is 95475 and only the first is slow.
SpeedSpread spreadOf(const ScreenFigures& figures) {
    SpeedSpread spread;
    std::vector<double> values;
    for (int32_t p = 0; p < maxWorkers; ++p) {
        const ScreenProcessor& processor = figures.processors[p];
        if (processor.speedTurns == 0) continue;
        // The mean over the processor's turns, each weighing the same however many runs it had.
        const double speed = static_cast<double>(processor.speedTotal) / processor.speedTurns;
        spread.speeds.push_back({speed, p});
        values.push_back(speed);
    }
    // Pairs compare by speed and then by processor number, so equal speeds always come out in the
    // same order.
    std::sort(spread.speeds.begin(), spread.speeds.end());
    spread.median = medianOf(values);
    // The values are overwritten by their distances from the median, which is why the median is
    // taken first.
    for (double& v : values) v = std::fabs(v - spread.median);
    const double mad = medianOf(values) * 1.4826;
    spread.slowBelow = spread.median - std::max(slowMads * mad, slowAtLeast * spread.median);
    return spread;
}

std::string thousandthsText(double value) { return speedText(static_cast<uint64_t>(std::llround(value))); }

std::string ratioText(double speed, double median) {
    char text[32];
    // A median of 0 gives the ratio 0.000 instead of a division by zero.
    std::snprintf(text, sizeof text, "%.3f", median > 0 ? speed / median : 0.0);
    return text;
}

// Processors named slow at most; the rest are counted.
constexpr size_t slowNamed = 16;

// An unknown core, complex or package becomes null, where placeText leaves out the whole bracket
// once the core is unknown.
Json placeJson(int32_t processor, const ProcessorPlace& place) {
    const auto number = [](int32_t v) { return v < 0 ? Json() : Json(v); };
    return {{"processor", processor}, {"core", number(place.core)}, {"complex", number(place.complex)},
            {"package", number(place.package)}};
}

}  // namespace

// The closing lines of the text report: speeds against the median, then failures, stops and
// extremes. It works from the figures alone, so it does not depend on which turns the table still
// holds.
std::string screenSummaryText(const ScreenFigures& figures) {
    std::string out = "Summary :\n";
    const SpeedSpread spread = spreadOf(figures);
    if (spread.speeds.empty()) {
        out += "  Speed : no turn with a speed\n";
    } else {
        out += "  Median : " + thousandthsText(spread.median) + " M iterations/s over " +
               std::to_string(spread.speeds.size()) + " processor" + (spread.speeds.size() == 1 ? "" : "s") +
               "; slow below " + thousandthsText(spread.slowBelow) + " (3 scaled MADs, at least 5 %)\n";
        size_t slow = 0;
        for (const auto& [speed, p] : spread.speeds) {
            if (speed >= spread.slowBelow) break;
            // Counting goes on past the limit, as the line after the loop needs the full number:
            // with 20 slow processors 16 are named and the last line says "and 4 more".
            if (++slow <= slowNamed)
                out += "  Slow : " + placeText(p, figures.processors[p].place) + " " + thousandthsText(speed) + ", " +
                       ratioText(speed, spread.median) + " of the median\n";
        }
        if (slow > slowNamed) out += "  Slow : and " + std::to_string(slow - slowNamed) + " more\n";
        // `slow` is 0 only if the very first speed was fast enough, so the front of the list is
        // the slowest processor and is named to show how wide the spread is.
        if (slow == 0) {
            const auto& [speed, p] = spread.speeds.front();
            out += "  Slow : none; the slowest is " + placeText(p, figures.processors[p].place) + " " +
                   thousandthsText(speed) + ", " + ratioText(speed, spread.median) + " of the median\n";
        }
    }
    for (uint32_t i = 0; i < figures.errors; ++i) {
        const ScreenTurn& turn = figures.processors[figures.failedOrder[i]].failure;
        // Of a core's two threads, the one that miscomputed where the check names it.
        const bool named = turn.partner >= 0 && turn.fault.failedProcessor >= 0;
        out += "  Failed : " + placeText(named ? turn.fault.failedProcessor : turn.processor, turn.place) + " in cycle " + std::to_string(turn.cycle) + ": " +
               failureOf(turn) + "\n";
    }
    for (uint32_t i = 0; i < figures.stops; ++i) {
        const int32_t p = figures.stoppedOrder[i];
        out += "  Stopped : " + placeText(p, figures.processors[p].place) + " in cycle " +
               std::to_string(figures.processors[p].stop.cycle) + ": " + machineStoppedText + "\n";
    }
    if (figures.errors == 0 && figures.stops == 0) out += "  Failed : none\n";
    if (figures.hottest.processor >= 0)
        out += "  Hottest : " + placeText(figures.hottest.processor, figures.hottest.place) + " " +
               readingText(figures.hottest.highest.milliCelsius, 1) + " C in cycle " +
               std::to_string(figures.hottest.cycle) + "\n";
    if (figures.slowestClock.processor >= 0)
        out += "  Lowest clock : " + placeText(figures.slowestClock.processor, figures.slowestClock.place) + " " +
               readingText(figures.slowestClock.lowest.clockKHz, 0) + " MHz in cycle " +
               std::to_string(figures.slowestClock.cycle) + "\n";
    // The processors with the most corrected errors and thermal events.
    const struct {
        const char* name;
        int64_t ScreenProcessor::*count;
        uint32_t ScreenProcessor::*cycle;
    } counts[] = {{"corrected errors (THR)", &ScreenProcessor::corrected, &ScreenProcessor::correctedCycle},
                  {"thermal events (TRM)", &ScreenProcessor::thermal, &ScreenProcessor::thermalCycle}};
    // One pass for each kind of count, through the pointers to members above; a further kind needs
    // just another row there.
    for (const auto& count : counts) {
        int32_t most = -1;
        for (int32_t p = 0; p < maxWorkers; ++p) {
            const ScreenProcessor& processor = figures.processors[p];
            // The cycle is tested first, so a processor whose count never rose, or is hidden, is
            // not a candidate. The strict comparison gives a tie to the lowest processor number.
            if (processor.*count.cycle != 0 && (most < 0 || processor.*count.count > figures.processors[most].*count.count))
                most = p;
        }
        if (most >= 0)
            out += std::string("  Most ") + count.name + " : " + placeText(most, figures.processors[most].place) + " " +
                   std::to_string(figures.processors[most].*count.count) + ", the first in cycle " +
                   std::to_string(figures.processors[most].*count.cycle) + "\n";
    }
    return out;
}

namespace {

// The speed and temperature part of screenSummaryText as JSON. It names every slow processor,
// without the text's limit of 16; failures and stops are not repeated here, as screenJson lists
// them in arrays of their own.
Json summaryJson(const ScreenFigures& figures) {
    const SpeedSpread spread = spreadOf(figures);
    Json out;
    const bool any = !spread.speeds.empty();
    // Speeds are kept in thousandths of the reported unit; rounding before the division leaves at
    // most three decimals, so 100500.4 becomes 100.5.
    out["median"] = any ? Json(std::round(spread.median) / 1000.0) : Json();
    out["slow_below"] = any ? Json(std::round(spread.slowBelow) / 1000.0) : Json();
    out["slow"] = Json::array();
    for (const auto& [speed, p] : spread.speeds) {
        if (speed >= spread.slowBelow) break;
        Json slow = placeJson(p, figures.processors[p].place);
        slow["speed"] = std::round(speed) / 1000.0;
        // No guard is needed for the median: a speed reaching this line is below slowBelow, which
        // is not above the median, so with speeds from 0 up the median is greater than 0.
        slow["ratio"] = std::round(speed / spread.median * 1000.0) / 1000.0;
        out["slow"].push_back(slow);
    }
    // Given even if no processor counts as slow, and null where no turn had a speed, since the
    // list has no front then.
    out["slowest"] = any ? placeJson(spread.speeds.front().second,
                                     figures.processors[spread.speeds.front().second].place)
                         : Json();
    if (figures.hottest.processor >= 0) {
        out["hottest"] = placeJson(figures.hottest.processor, figures.hottest.place);
        out["hottest"]["celsius"] = static_cast<double>(figures.hottest.highest.milliCelsius) / 1000.0;
        out["hottest"]["cycle"] = figures.hottest.cycle;
    } else {
        out["hottest"] = Json();
    }
    return out;
}

}  // namespace
