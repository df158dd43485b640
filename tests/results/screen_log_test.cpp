// The long screen's log: its lines parse as JSON with the turn's fields
// (null for what the kernel does not show), and a log read back, cut lines
// and all, gives the entry to resume after and the processors that failed;
// a log is resumed only by the screen that wrote it; the cycle's order.
#include <gtest/gtest.h>

#include <array>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "screening_services.h"
#include "probe.h"
#include "screen_log.h"
#include "screen_results.h"

namespace {

using json = nlohmann::json;

// The machine the results name: two processors, "Test CPU".
MachineFacts testMachine() {
    // The buffer has static storage, so it outlives the call whether or not the returned facts
    // point into it.
    static char brand[brandSize] = "Test CPU";
    return {1, 2, brand};
}

// Gives the passing turn that the tests start from and then spoil one field at a time. The
// position also serves as the ordinal, and the place on the machine keeps whatever the empty
// initializer gives it.
ScreenTurn soundTurn(uint32_t cycle, int32_t position, int32_t processor) {
    ScreenTurn turn = {};
    turn.cycle = cycle;
    turn.position = position;
    turn.ordinal = position;
    turn.processor = processor;
    // The whole turn took 5.2 s, longer than the 4 s its runs took. The log's "seconds" and the
    // time under load come from this figure, the speed from runNanos.
    turn.nanos = 5200000000ull;
    turn.runs = 4;
    // The product is 3995695760, more than a signed 32-bit number holds, hence the 64-bit factor.
    // Over 4000000000 ns it makes 998.92394 million iterations a second, which the log and the
    // table round to 998.924.
    turn.iterations = 4ull * 998923940;
    turn.runNanos = 4000000000ull;
    turn.fault = RunCheck{};
    // The order is machine-check exceptions (MCE), DFR, corrected errors (THR) and thermal events
    // (TRM). The second is marked as not shown, so a sound turn also exercises the null path, and
    // two thermal events do not make it fail.
    turn.rise = {0, notShown, 0, 2};
    // Clocks are in kHz and temperatures in thousandths of a degree: 3400000 is logged as 3400 MHz
    // and 61250 as 61.25 C. The highest temperature is left unshown, so the lowest one is the
    // turn's only temperature.
    turn.lowest = {3400000, 61250};
    turn.highest = {4125000, notShown};
    return turn;
}

// Writes a turn, parses the line and checks field by field. One buffer serves the three turns, so
// each line is parsed before the next call overwrites it.
TEST(ScreenLog, TurnLinesParseWithTheirFields) {
    static char line[logLineSize];
    ScreenTurn turn = soundTurn(2, 1, 7);
    turnLogLine(line, turn);
    json got = json::parse(line);
    EXPECT_EQ(got["type"], "turn");
    EXPECT_EQ(got["cycle"], 2);
    EXPECT_EQ(got["position"], 1);
    EXPECT_EQ(got["processor"], 7);
    EXPECT_EQ(got["runs"], 4);
    EXPECT_DOUBLE_EQ(got["speed"].get<double>(), 998.924);
    EXPECT_DOUBLE_EQ(got["seconds"].get<double>(), 5.2);
    EXPECT_EQ(got["valid"], true);
    // A passing turn has no "check" key at all, unlike a count that is not shown, which keeps its
    // key with a null value.
    EXPECT_FALSE(got.contains("check"));
    EXPECT_EQ(got["mce"], 0);
    EXPECT_TRUE(got["dfr"].is_null()) << "a count the kernel does not show is null, never 0";
    EXPECT_EQ(got["trm"], 2);
    EXPECT_DOUBLE_EQ(got["clock_mhz_lowest"].get<double>(), 3400.0);
    EXPECT_DOUBLE_EQ(got["temperature_lowest"].get<double>(), 61.25);
    EXPECT_TRUE(got["temperature_highest"].is_null());
    // The time is the clock's, so only its length is checked: 20 characters, the sizeof of the
    // sample less its terminating zero.
    EXPECT_EQ(std::string(got["time"]).size(), sizeof "2026-12-25T00:00:00Z" - 1);

    // A miscomputed view: its check and retries; a machine-check exception
    // alone also fails the turn.
    turn.fault.valid = false;
    turn.fault.failedView = 7;
    turn.fault.failedRow = 3;
    turn.fault.failedProcessor = 7;
    turn.fault.failedPass = 1;
    // The text under "check" is put together from these numbers: view 7, row 3, processor 7, 10
    // counted against 11 expected. The pass is set too but does not appear in that text.
    turn.fault.countedSum = 10;
    turn.fault.expectedSum = 11;
    turn.retries = 5;
    turn.retriesFailed = 3;
    turn.loadNanosToFailure = 12500000000ull;
    turnLogLine(line, turn);
    got = json::parse(line);
    EXPECT_EQ(got["valid"], false);
    EXPECT_EQ(got["check"], "Result check : FAILED at view 7 row 3 on processor 7: counted 10, expected 11");
    EXPECT_EQ(got["retries"], 5);
    EXPECT_EQ(got["retries_failed"], 3);
    EXPECT_DOUBLE_EQ(got["load_seconds_to_failure"].get<double>(), 12.5);
    // Starting again from a sound turn clears the failed check, so the one exception is the sole
    // cause of the "valid": false below.
    turn = soundTurn(1, 0, 3);
    turn.rise.exceptions = 1;
    turnLogLine(line, turn);
    EXPECT_EQ(json::parse(line)["valid"], false);
}

// The kernel name holds quotes and a backslash and the brand a tab, which would break the JSON or
// change the value if written raw. Parsing must give back the same characters.
TEST(ScreenLog, MachineLineEscapesWhatItQuotes) {
    static char line[logLineSize];
    // After the buffer come turn seconds, cycles, whether the order alternates, the processor
    // count, kernel, microcode, brand, layout and threads per turn. Several neighbours are plain
    // numbers, so swapping two would still compile; the distinct values below show which went
    // where.
    machineLogLine(line, 300, 0, true, 16, "6.1.0-\"odd\"\\", "0x1000065", "AMD\tEPYC",
                   {TopologyShown::caches, 2, 4, 8, 2}, 2);
    const json got = json::parse(line);
    EXPECT_EQ(got["type"], "machine");
    EXPECT_EQ(got["kernel"], "6.1.0-\"odd\"\\");
    EXPECT_EQ(got["brand"], "AMD\tEPYC");
    EXPECT_EQ(got["microcode"], "0x1000065");
    EXPECT_EQ(got["processors"], 16);
    EXPECT_EQ(got["turn_seconds"], 300);
    EXPECT_EQ(got["order"], "alternate");
    EXPECT_EQ(got["topology"], "l3");
    EXPECT_EQ(got["packages"], 2);
    EXPECT_EQ(got["complexes"], 4);
    EXPECT_EQ(got["cores"], 8);
    EXPECT_EQ(got["threads_per_core"], 2);
    EXPECT_EQ(got["threads_per_turn"], 2);
    // With no topology the layout's zeros are placeholders, so they must be logged as null and not
    // as a machine of 0 packages. The last argument is left to its default.
    machineLogLine(line, 300, 0, true, 16, "6.1.0", "0x1", "AMD EPYC", {TopologyShown::none, 0, 0, 0, 0});
    const json none = json::parse(line);
    EXPECT_EQ(none["topology"], "none");
    EXPECT_TRUE(none["packages"].is_null() && none["complexes"].is_null() && none["cores"].is_null());
}

// The boot a screen ran in, in its machine line (null where not known), read
// back from the last machine line: the one of the screen a "running" line was
// cut from.
TEST(ScreenLog, MachineLineNamesItsBoot) {
    static char line[logLineSize];
    const MachineLayout none = {TopologyShown::none, 0, 0, 0, 0};
    const char* boot = "1c0d3f4e-5a6b-4c7d-8e9f-a0b1c2d3e4f5";
    machineLogLine(line, 5, 2, false, 4, "6.1.0", "0x1", "AMD EPYC", none, 1, "sse4.1", boot);
    // The copy is needed because the next call writes over the same buffer.
    const std::string named = line;
    EXPECT_EQ(json::parse(named)["boot_id"], boot);
    machineLogLine(line, 5, 2, false, 4, "6.1.0", "0x1", "AMD EPYC", none);
    const std::string unknown = line;
    EXPECT_TRUE(json::parse(unknown)["boot_id"].is_null());
    runningLogLine(line, soundTurn(1, 0, 4));
    const std::string running = line;
    json numbered = json::parse(named);
    // Both variants are made from a line that is otherwise whole, so the boot id is the one thing
    // that can change the outcome: here it has the wrong type, below it is absent.
    numbered["boot_id"] = 7;
    json dropped = json::parse(named);
    dropped.erase("boot_id");

    // An empty bootId stands for "not known". A missing or mistyped id must lead there without the
    // machine line being rejected, which the check of machineFound confirms. In the last two cases
    // the later machine line wins, even when it knows less than the earlier one.
    const struct {
        const char* name;
        std::vector<std::string> lines;
        std::string bootId;
    } cases[] = {
        {"named", {named, running}, boot},
        {"not known", {unknown, running}, ""},
        {"a line without it (an older program's)", {dropped.dump(), running}, ""},
        {"not a string", {numbered.dump(), running}, ""},
        {"the last machine line's", {named, running, unknown, running}, ""},
        {"the last machine line's, named", {unknown, running, named, running}, boot},
    };
    for (const auto& c : cases) {
        ScreenResume resume;
        static bool failed[maxWorkers];
        static uint64_t load[maxWorkers];
        static ScreenStop stops[maxWorkers];
        // The lines are fed one at a time, as they would stand in a log, and the state builds up
        // in the resume record and the three arrays. The order matters: a later entry replaces the
        // earlier one as the point to resume after.
        for (const std::string& l : c.lines) readLogLine(l.c_str(), &resume, failed, load, stops);
        EXPECT_TRUE(resume.machineFound && resume.running) << c.name;
        EXPECT_EQ(resume.machine.bootId, c.bootId) << c.name;
        EXPECT_EQ(resume.boot, ResumeBoot::unknown) << c.name << ": the screen, not the log, compares it";
    }
}

// One log, given as its lines, and the state expected after reading them. An entry is a turn's
// running, end or stop line; with none, found is false, the processor is -1 and the cycle 0.
struct ResumeCase {
    const char* name;
    std::vector<std::string> lines;
    // running means that the last entry is a start with no end after it, so the screen was cut off
    // inside that turn.
    bool found, running;
    int32_t processor;
    // cycle belongs to the last entry, turns counts the turns that ended, whether passed, failed
    // or interrupted, and unreadable counts the lines given up as damage.
    uint32_t cycle, turns, unreadable;
    std::vector<int> failed;
    bool machineFound;
    // The processors whose turn the machine stopped in: processor, stops,
    // first cycle, turns passed after; and whether the last entry is a stop.
    std::vector<std::array<uint32_t, 4>> stops = {};
    bool stopped = false;
};

// Builds sample lines with the real log writer, so reader and writer are checked against each
// other, and adds handwritten ones for input the writer would not produce. Each case is then read
// from a cleared state and compared field by field.
TEST(ScreenLog, ReadBackForAResume) {
    static char line[logLineSize];
    machineLogLine(line, 5, 2, false, 4, "6.1.0", "0x1", "AMD EPYC", {TopologyShown::none, 0, 0, 0, 0});
    const std::string machine = line;
    ScreenTurn turn = soundTurn(1, 0, 4);
    runningLogLine(line, turn);
    const std::string running4 = line;
    turnLogLine(line, turn);
    const std::string ended4 = line;
    turn = soundTurn(1, 1, 7);
    runningLogLine(line, turn);
    const std::string running7 = line;
    // The fault is set only after the running line has been taken, because a turn's start is
    // logged before its result is known.
    turn.fault.valid = false;
    turn.fault.failedView = 7;
    turnLogLine(line, turn);
    const std::string failed7 = line;
    // Half a line is what a write cut short leaves behind. It no longer parses, so it counts as
    // unreadable and the running line before it remains the last entry.
    const std::string cut = failed7.substr(0, failed7.size() / 2);
    turn = soundTurn(1, 0, 4);
    // The stop line names the turn the machine went down in. It closes the running entry without
    // counting as a turn that ended, which is why the case ending with it expects 0 turns.
    turn.machineStopped = true;
    stoppedLogLine(line, turn);
    const std::string stopped4 = line;
    turn = soundTurn(2, 0, 4);
    // An interrupted turn counts as ended but not as passed: in the case that uses it, processor 4
    // still has one turn passed after its stop, the one before this.
    turn.interrupted = true;
    turnLogLine(line, turn);
    const std::string interrupted4 = line;

    // The expected values run in ResumeCase's order. In "odd fields" the turn's "valid" is the
    // string "no", which is not false, so the turn counts and processor 4 is not marked failed.
    // 4294967309 is 2^32 + 13 and would become processor 13 if cut to 32 bits. A plain mode
    // machine line is passed over without counting as damage, while a screen's machine line with a
    // bad field does count. A damaged one after a sound one leaves the sound one in force.
    const ResumeCase cases[] = {
        {"empty", {}, false, false, -1, 0, 0, 0, {}, false},
        {"machine only", {machine}, false, false, -1, 0, 0, 0, {}, true},
        {"killed in a turn", {machine, running4, ended4, running7}, true, true, 7, 1, 1, 0, {}, true},
        {"ended after a turn", {machine, running4, ended4}, true, false, 4, 1, 1, 0, {}, true},
        {"a failure", {machine, running4, ended4, running7, failed7}, true, false, 7, 1, 2, 0, {7}, true},
        {"its end line cut", {machine, running4, ended4, running7, cut}, true, true, 7, 1, 1, 1, {}, true},
        // Fields of the wrong kind are read as far as they make sense, never thrown on.
        {"odd fields",
         {machine, R"({"type":"turn","cycle":1,"processor":4,"valid":"no","seconds":"5.2"})",
          R"({"type":"running","cycle":-1,"processor":4})", "[1,2]"},
         true, false, 4, 1, 1, 2, {}, true},
        // Resumed after a stop in 4's turn: its stop line, then its turns again.
        {"a stop, its line last", {machine, running4, stopped4}, true, false, 4, 1, 0, 0, {}, true, {{4, 1, 1, 0}}, true},
        {"a stop, then a turn passed and one interrupted",
         {machine, running4, stopped4, machine, running4, ended4, running7, failed7, running4, interrupted4},
         true, false, 4, 2, 3, 0, {7}, true, {{4, 1, 1, 1}}},
        {"two stops", {machine, running4, stopped4, machine, running4, stopped4, machine, running4, ended4},
         true, false, 4, 1, 1, 0, {}, true, {{4, 2, 1, 1}}},
        // A number out of range makes its line damage, read no further: it
        // never wraps to a processor, a cycle or a time of its own.
        {"processor past 2^32", {machine, ended4, R"({"type":"turn","cycle":1,"processor":4294967309,"valid":false})"},
         true, false, 4, 1, 1, 1, {}, true},
        {"processor past the most", {machine, ended4, R"({"type":"running","cycle":1,"processor":8192})"},
         true, false, 4, 1, 1, 1, {}, true},
        {"processor negative", {machine, ended4, R"({"type":"running","cycle":1,"processor":-1})"},
         true, false, 4, 1, 1, 1, {}, true},
        {"processor fractional", {machine, ended4, R"({"type":"running","cycle":1,"processor":7.5})"},
         true, false, 4, 1, 1, 1, {}, true},
        {"cycle 2^32 - 1", {machine, ended4, R"({"type":"running","cycle":4294967295,"processor":7})"},
         true, false, 4, 1, 1, 1, {}, true},
        {"cycle 0", {machine, ended4, R"({"type":"running","cycle":0,"processor":7})"}, true, false, 4, 1, 1, 1, {}, true},
        {"seconds negative", {machine, R"({"type":"turn","cycle":1,"processor":4,"seconds":-5,"valid":true})", ended4},
         true, false, 4, 1, 1, 1, {}, true},
        {"seconds past any turn", {machine, R"({"type":"turn","cycle":1,"processor":4,"seconds":1e300,"valid":true})", ended4},
         true, false, 4, 1, 1, 1, {}, true},
        // The machine line: read only with every field of its kind and in range.
        {"plain mode's machine line", {R"({"type":"machine","mode":"stress","processors":4})"}, false, false, -1, 0, 0, 0, {}, false},
        {"machine of no processors", {R"({"type":"machine","caption":"c","brand":"b","processors":0,"turn_seconds":5,"cycles":2,"order":"set"})"},
         false, false, -1, 0, 0, 1, {}, false},
        {"machine of too many", {R"({"type":"machine","caption":"c","brand":"b","processors":8193,"turn_seconds":5,"cycles":2,"order":"set"})"},
         false, false, -1, 0, 0, 1, {}, false},
        {"machine's cycles negative", {R"({"type":"machine","caption":"c","brand":"b","processors":4,"turn_seconds":5,"cycles":-2,"order":"set"})"},
         false, false, -1, 0, 0, 1, {}, false},
        {"machine's cycles past 2^32 - 1", {R"({"type":"machine","caption":"c","brand":"b","processors":4,"turn_seconds":5,"cycles":4294967296,"order":"set"})"},
         false, false, -1, 0, 0, 1, {}, false},
        {"machine's order unknown", {R"({"type":"machine","caption":"c","brand":"b","processors":4,"turn_seconds":5,"cycles":2,"order":"random"})"},
         false, false, -1, 0, 0, 1, {}, false},
        {"machine without a brand", {R"({"type":"machine","caption":"c","processors":4,"turn_seconds":5,"cycles":2,"order":"set"})"},
         false, false, -1, 0, 0, 1, {}, false},
        {"a damaged machine line after a sound one", {machine, ended4, R"({"type":"machine","caption":"c"})"},
         true, false, 4, 1, 1, 1, {}, true},
    };
    for (const ResumeCase& c : cases) {
        ScreenResume resume;
        static bool failed[maxWorkers];
        static uint64_t load[maxWorkers];
        static ScreenStop stops[maxWorkers];
        // The arrays are static and keep their contents between cases. Without clearing them, a
        // failure, a stop or time under load from one case would show up in the next.
        std::fill(failed, failed + maxWorkers, false);
        std::fill(load, load + maxWorkers, 0);
        std::fill(stops, stops + maxWorkers, ScreenStop{});
        for (const std::string& l : c.lines) readLogLine(l.c_str(), &resume, failed, load, stops);
        EXPECT_EQ(resume.stopped, c.stopped) << c.name;
        std::vector<std::array<uint32_t, 4>> gotStops;
        // Goes through the processors by rising number and takes those with a stop, so a case must
        // list its stops in that order too.
        for (int p = 0; p < maxWorkers; ++p)
            if (stops[p].count != 0)
                gotStops.push_back({static_cast<uint32_t>(p), stops[p].count, stops[p].cycle, stops[p].passedAfter});
        EXPECT_EQ(gotStops, c.stops) << c.name;
        EXPECT_EQ(resume.found, c.found) << c.name;
        EXPECT_EQ(resume.running, c.running) << c.name;
        EXPECT_EQ(resume.processor, c.processor) << c.name;
        EXPECT_EQ(resume.cycle, c.cycle) << c.name;
        EXPECT_EQ(resume.turns, c.turns) << c.name;
        EXPECT_EQ(resume.unreadable, c.unreadable) << c.name;
        std::vector<int> gotFailed;
        for (int p = 0; p < maxWorkers; ++p)
            if (failed[p]) gotFailed.push_back(p);
        EXPECT_EQ(gotFailed, c.failed) << c.name;
        // Cases without an ended turn are left out, and so is "odd fields", whose handwritten turn
        // counts but gives its seconds as a string.
        if (c.turns > 0 && std::string(c.name) != "odd fields") {
            // Processor 4's turns as the log writer wrote them (with their
            // time), of 5.2 s each; the damaged lines add nothing.
            uint64_t turnsOf4 = 0;
            // The handwritten turns have "cycle" straight after "type", so the first search passes
            // over them. The comma in the second keeps 4294967309 from matching as processor 4.
            // The case with an interrupted turn has two matches, hence 10.4 s expected.
            for (const std::string& l : c.lines)
                if (l.find(R"("type":"turn","time")") != std::string::npos &&
                    l.find(R"("processor":4,)") != std::string::npos)
                    ++turnsOf4;
            EXPECT_EQ(load[4], turnsOf4 * 5200000000ull) << c.name << ": processor 4's time under load";
        }
        EXPECT_EQ(resume.machineFound, c.machineFound) << c.name;
        if (c.machineFound) {
            EXPECT_EQ(resume.machine.brand, "AMD EPYC") << c.name;
            EXPECT_EQ(resume.machine.processors, 4) << c.name;
            EXPECT_EQ(resume.machine.cycles, 2u) << c.name;
        }
    }
}

// A log is resumed only by the screen that wrote it: each thing that differs
// named, with the log's value and this screen's.
TEST(ScreenLog, ResumedOnlyOnItsOwnMachineWithItsOwnOptions) {
    static char line[logLineSize];
    const MachineLayout twoPackages = {TopologyShown::caches, 2, 4, 4, 1};
    // In order: 5 s a turn, 2 cycles, the set's order, one thread a turn and the layout. The log
    // cases below vary one or more of these against this screen.
    const ScreenSettings settings = {5, 2, false, 1, twoPackages};
    const ScreenMachine here = screenMachine(settings, "AMD EPYC", 4);
    EXPECT_EQ(here.caption, productCaption);
    // The processors this screen covers. A log whose last entry names 7 fits, while one that names
    // 13 cannot be placed in this screen's order.
    const int32_t numbers[] = {4, 5, 6, 7};
    const struct {
        const char* name;
        uint32_t turnSeconds, cycles;
        bool alternate;
        int processors;
        const char* brand;
        MachineLayout layout;
        uint32_t threadsPerTurn;
        int32_t turnProcessor;
        // The refusal expected word for word, empty when the log may be resumed. Several
        // differences are joined by "; " in a fixed order, as "all at once" shows. The turn's
        // length is not among them: 300 s against 5 s gives no refusal, and the 60 s in the last
        // case is not mentioned.
        const char* differs;
    } cases[] = {
        {"its own", 5, 2, false, 4, "AMD EPYC", twoPackages, 1, 7, ""},
        {"another brand", 5, 2, false, 4, "Intel Xeon", twoPackages, 1, 7,
         "processor 'Intel Xeon' in the log, 'AMD EPYC' here"},
        {"more processors", 5, 2, false, 64, "AMD EPYC", twoPackages, 1, 7, "processors 64 in the log, 4 here"},
        {"another turn, which may change", 300, 2, false, 4, "AMD EPYC", twoPackages, 1, 7, ""},
        {"cycles", 5, 0, false, 4, "AMD EPYC", twoPackages, 1, 7, "cycles until interrupted in the log, 2 here"},
        {"order", 5, 2, true, 4, "AMD EPYC", twoPackages, 1, 7, "order alternate in the log, set here"},
        {"a processor not here", 5, 2, false, 4, "AMD EPYC", twoPackages, 1, 13,
         "processor 13 in the log, not one of this screen's"},
        {"another topology", 5, 2, false, 4, "AMD EPYC", {TopologyShown::caches, 1, 1, 4, 1}, 1, 7,
         "topology 'l3 1 packages 1 complexes 4 cores 1 threads_per_core' in the log, "
         "'l3 2 packages 4 complexes 4 cores 1 threads_per_core' here"},
        {"no topology shown", 5, 2, false, 4, "AMD EPYC", {TopologyShown::none, 0, 0, 0, 0}, 1, 7,
         "topology 'none' in the log, 'l3 2 packages 4 complexes 4 cores 1 threads_per_core' here"},
        {"a core's two threads a turn", 5, 2, false, 4, "AMD EPYC", twoPackages, 2, 7,
         "threads per core 2 in the log, 1 here"},
        {"all at once", 60, 2, false, 64, "Intel Xeon", twoPackages, 1, 13,
         "processor 'Intel Xeon' in the log, 'AMD EPYC' here; processors 64 in the log, 4 here; "
         "processor 13 in the log, not one of this screen's"},
    };
    for (const auto& c : cases) {
        ScreenResume resume;
        static bool failed[maxWorkers];
        static uint64_t load[maxWorkers];
        std::fill(failed, failed + maxWorkers, false);
        std::fill(load, load + maxWorkers, 0);
        static ScreenStop stops[maxWorkers];
        machineLogLine(line, c.turnSeconds, c.cycles, c.alternate, c.processors, "6.1.0", "0x1", c.brand, c.layout,
                       c.threadsPerTurn);
        readLogLine(line, &resume, failed, load, stops);
        // The machine line alone holds no turn. This entry supplies the processor that is looked
        // up in this screen's numbers.
        runningLogLine(line, soundTurn(1, 0, c.turnProcessor));
        readLogLine(line, &resume, failed, load, stops);
        EXPECT_EQ(resumeRefusal(resume, here, numbers, 4), c.differs) << c.name;
    }
    // Another program, and turns with no machine line before them.
    ScreenResume resume;
    // The record is filled by hand, with the machine copied from this screen and only its caption
    // changed, so that the program is the single difference to report.
    resume.found = true;
    resume.machineFound = true;
    resume.machine = here;
    resume.machine.caption = "Zelvik Mandelbrot Benchmark V 2.70";
    EXPECT_EQ(resumeRefusal(resume, here, numbers, 4),
              std::string("program 'Zelvik Mandelbrot Benchmark V 2.70' in the log, '") + productCaption + "' here");
    // The machine's fields are still filled in but no longer count: without machineFound there is
    // nothing to compare, so a different message is given instead of a list of differences.
    resume.machineFound = false;
    EXPECT_EQ(resumeRefusal(resume, here, numbers, 4), "it holds turns but no machine line of a screen to match them with");
    // A log of a program that logged no places: refused, since its turns'
    // places in this screen's order are unknown.
    {
        ScreenResume older;
        static bool failed[maxWorkers];
        static uint64_t load[maxWorkers];
        static ScreenStop stops[maxWorkers];
        // The line has the fields a machine line must have but none on topology. It is therefore
        // read as sound, as the assertion below requires, and the refusal comes only when it is
        // compared with this screen.
        const std::string olderLine =
            R"({"type":"machine","time":"2026-12-24T22:00:00Z","caption":")" + std::string(productCaption) +
            R"(","brand":"AMD EPYC","engine":"sse4.1","microcode":"0x1","kernel":"6.1.0","processors":4,)"
            R"("turn_seconds":5,"cycles":2,"order":"set"})";
        readLogLine(olderLine.c_str(), &older, failed, load, stops);
        ASSERT_TRUE(older.machineFound);
        runningLogLine(line, soundTurn(1, 0, 7));
        readLogLine(line, &older, failed, load, stops);
        EXPECT_EQ(resumeRefusal(older, here, numbers, 4),
                  "the log names no processor's place (written before turns were logged by core and complex)");
        // Places named but a turn's threads out of range: the line is damage.
        ScreenResume damaged;
        // 3 threads a turn is rejected while the line is read. The value 2 in the cases above is
        // accepted there, even with one thread a core, and is refused only by the comparison.
        machineLogLine(line, 5, 2, false, 4, "6.1.0", "0x1", "AMD EPYC", {TopologyShown::caches, 2, 4, 4, 2}, 3);
        readLogLine(line, &damaged, failed, load, stops);
        EXPECT_FALSE(damaged.machineFound) << line;
        EXPECT_EQ(damaged.unreadable, 1u);
    }
    // A brand beyond ASCII as the log writes it.
    EXPECT_EQ(screenMachine(settings, "Caf\xc3\xa9 CPU", 4).brand, "Caf?? CPU");
}

// Where the system shows no topology, the order is by number alone.
TEST(ScreenOrder, SetOrderOrHalvesInterleaved) {
    struct Case {
        int count;
        bool alternate;
        std::vector<int32_t> want;
    };
    // Alternating takes one processor from each half in turn. With an odd count the first half is
    // the larger: 5 splits into 0, 1, 2 and 3, 4, which gives 0, 3, 1, 4, 2. A single processor
    // has no second half and stands alone.
    const Case cases[] = {
        {1, true, {0}},
        {2, true, {0, 1}},
        {4, false, {0, 1, 2, 3}},
        {4, true, {0, 2, 1, 3}},
        {5, true, {0, 3, 1, 4, 2}},
        {8, true, {0, 4, 1, 5, 2, 6, 3, 7}},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> got(static_cast<size_t>(c.count));
        // A place of -1 throughout means that it is not known, which leaves the processor numbers
        // as the only thing to order by.
        const std::vector<ProcessorPlace> none(static_cast<size_t>(c.count), ProcessorPlace{-1, -1, -1, -1});
        placeOrder(c.count, none.data(), c.alternate, got.data());
        EXPECT_EQ(got, c.want) << c.count << (c.alternate ? " alternate" : " set");
    }
}

}  // namespace

namespace {

// The figures of `count` turns, as the screen adds them.
const ScreenFigures& figuresOf(const ScreenTurn* turns, uint32_t count) {
    // The result refers to one static record that each call clears and fills again, so it is good
    // only until the next call. Clearing first keeps one test's turns out of another's figures.
    static ScreenFigures figures;
    clearScreenFigures(&figures);
    for (uint32_t i = 0; i < count; ++i) addScreenTurn(&figures, turns[i]);
    return figures;
}

// Checks the text and the JSON made from the same three turns. Two processors fail in different
// ways, one by a wrong sum and one by a machine check alone, and both must count as errors.
TEST(ScreenResults, TableFailuresAndWhatTheKernelDoesNotShow) {
    const ScreenSettings options = {5, 2, false};  // 5 s a turn, 2 cycles
    ScreenTurn turns[3] = {soundTurn(1, 0, 4), soundTurn(1, 1, 7), soundTurn(2, 0, 4)};
    // Processor 7 miscomputed in its first run; processor 4's second turn had
    // a machine-check exception with every sum right, and corrected errors.
    turns[1].runs = 0;
    turns[1].fault.valid = false;
    turns[1].fault.failedView = 7;
    turns[1].fault.failedRow = 0;
    turns[1].fault.failedProcessor = 7;
    turns[1].fault.failedPass = 1;
    turns[1].fault.countedSum = 601;
    turns[1].fault.expectedSum = 600;
    turns[1].retries = 5;
    turns[1].retriesFailed = 3;
    // 45500000 ns is 0.0455 s, shown as 0.05 s with two decimals.
    turns[1].loadNanosToFailure = 45500000;
    turns[2].rise = {1, notShown, 2, 0};
    // 10.4 s is processor 4's load over both its turns, 5.2 s each, and not only that of the turn
    // it failed in.
    turns[2].loadNanosToFailure = 10400000000ull;
    const std::string text = screenText(testMachine(), options, figuresOf(turns, 3), turns, 3, "the last entry was processor 3, running: resumed at 4");
    // Looks for each piece anywhere in the text, so neither their order nor what stands between
    // them is checked, but the spacing of the table's columns is. Processor 4's two thermal events
    // come from cycle 1 alone, as its second turn had none. The temperature 61.25 prints as 61.2
    // with one decimal.
    for (const char* want : {
             "Each processor alone, one worker, 5 s a turn, 2 cycles, the set's order:\n",
             "Resumed : the last entry was processor 3, running: resumed at 4\n",
             "    1          4     -        -                              998.924     4         4125                -    0    -    0    2  OK\n",
             "    1          7     -        -                                    -     0         4125                -    0    -    0    2  "
             "FAILED at view 7 row 0 on processor 7: counted 601, expected 600; failed 3 of 5 retries\n",
             "  MACHINE CHECK: 1 MCE\n",
             "Processor 7 : failed in cycle 1 after 0.05 s under load; skipped in later cycles\n",
             "Processor 4 : failed in cycle 2 after 10.40 s under load; skipped in later cycles\n",
             "Reported : processor 4: 2 corrected errors (THR), the first in cycle 2; 2 thermal events (TRM), "
             "the first in cycle 1\n",
             "Reported : processor 7: 2 thermal events (TRM), the first in cycle 1\n",
             "Machine checks : DFR not shown by this kernel\n",
             "Clock [MHz] : lowest 3400, highest 4125\n",
             "Temperature [C] : lowest 61.2, highest 61.2\n",
             "Errors : 2\n",
         })
        EXPECT_NE(text.find(want), std::string::npos) << "no \"" << want << "\" in:\n" << text;

    // The null pointer in the last place says that this screen was not resumed, which the JSON
    // states as null instead of leaving the key out.
    const json got = json::parse(screenJson(testMachine(), options, figuresOf(turns, 3), turns, 3, nullptr));
    EXPECT_EQ(got["mode"], "each_processor_stress");
    EXPECT_EQ(got["valid"], false);
    EXPECT_EQ(got["errors"], 2);
    EXPECT_TRUE(got["resumed"].is_null());
    ASSERT_EQ(got["turns"].size(), 3u);
    EXPECT_TRUE(got["turns"][1]["speed"].is_null()) << "no whole run, no speed";
    EXPECT_EQ(got["turns"][1]["retries_failed"], 3);
    EXPECT_EQ(got["turns"][2]["mce"], 1);
    EXPECT_EQ(got["turns"][2]["valid"], false);
    EXPECT_FALSE(got["turns"][0].contains("type"));
    EXPECT_DOUBLE_EQ(got["clock_mhz_highest"].get<double>(), 4125.0);
    EXPECT_DOUBLE_EQ(got["temperature_highest"].get<double>(), 61.25) << "a turn's readings all lie in the range";
}

// The JSON's turns are built from the records, the log's lines too: the two
// give each turn the same fields in the same order, each figure to the
// thousandth the line writes; a stop of the machine as its line says it.
TEST(ScreenResults, JsonTurnsHoldTheirLogLinesFields) {
    using ordered = nlohmann::ordered_json;
    std::vector<ScreenTurn> turns;
    // Six turns follow, in turn sound, miscomputed, with machine checks and interrupted, without a
    // worker, without a run, and stopped by the machine. Each takes another path through the two
    // writers.
    turns.push_back(soundTurn(1, 0, 4));
    ScreenTurn failed = soundTurn(1, 1, 7);
    failed.fault.valid = false;
    failed.fault.failedView = 6;
    failed.fault.failedRow = 0;
    failed.fault.failedProcessor = 7;
    failed.fault.failedPass = 1;
    failed.fault.countedSum = 12676;
    failed.fault.expectedSum = 12616;
    failed.retries = 5;
    failed.retriesFailed = 2;
    failed.loadNanosToFailure = 7000000001ull;
    turns.push_back(failed);
    ScreenTurn checked = soundTurn(2, 0, 4);
    checked.rise = {3, 1, notShown, notShown};
    // 1.000499999 s is one nanosecond short of the halfway point 1.0005, so both writers must
    // round it down to 1.000. Rounding in two steps could carry it up to 1.001 in one of them.
    checked.nanos = 1000499999ull;  // half a thousandth from the line's last place
    checked.interrupted = true;
    turns.push_back(checked);
    ScreenTurn missing = soundTurn(2, 1, 7);
    missing.workerMissing = true;
    missing.lowest = missing.highest = {notShown, notShown};
    turns.push_back(missing);
    ScreenTurn noRun = soundTurn(3, 0, 4);
    noRun.runs = 0;
    // With runs, iterations and time all zero, both writers have to avoid dividing by zero and
    // agree on how a missing speed is given.
    noRun.iterations = noRun.runNanos = 0;
    turns.push_back(noRun);
    ScreenTurn stopped = soundTurn(3, 1, 7);
    stopped.machineStopped = true;
    turns.push_back(stopped);

    const ScreenSettings settings = {1, 3, true};
    const ScreenFigures figures = figuresOf(turns.data(), static_cast<uint32_t>(turns.size()));
    const ordered got = ordered::parse(screenJson(testMachine(), settings, figures, turns.data(), static_cast<uint32_t>(turns.size()), nullptr));
    ASSERT_EQ(got["turns"].size(), turns.size());
    static char line[logLineSize];
    for (size_t i = 0; i < turns.size(); ++i) {
        // A stop has its own kind of line, so the writer is chosen by the flag, as a log would
        // have it.
        if (turns[i].machineStopped) stoppedLogLine(line, turns[i]);
        else turnLogLine(line, turns[i]);
        // An ordered object keeps its keys as they were read, so comparing the dumps also compares
        // their order. The plain json type sorts its keys and would hide a difference.
        ordered want = ordered::parse(line);
        want.erase("type");
        want.erase("time");
        // The key is added last, so the JSON must also place it after the fields shared with the
        // log line.
        if (turns[i].machineStopped) want["machine_stopped"] = true;  // the stop said outright
        EXPECT_EQ(got["turns"][i].dump(), want.dump()) << "turn " << i;
    }
    // The two are the wrong sum and the machine check. The turn without a worker, the one without
    // a run and the one the machine stopped in are not failures.
    ASSERT_EQ(got["failures"].size(), 2u);
    turnLogLine(line, turns[1]);
    ordered want = ordered::parse(line);
    want.erase("type");
    want.erase("time");
    EXPECT_EQ(got["failures"][0].dump(), want.dump());
}

// A screen longer than its table: every turn counts in the figures, the
// failure and the coldest reading of an early turn that the table no longer
// lists too; the ring keeps the last turns in order.
TEST(ScreenResults, EveryTurnCountsBeyondTheTable) {
    const ScreenSettings options = {5, 0, false};  // 5 s a turn, until interrupted
    // The last three of 70001 turns have indexes 69998, 69999 and 70000. With two turns a cycle
    // they fall in cycles 35000, 35000 and 35001.
    constexpr uint32_t capacity = 3, total = 70001;
    static ScreenFigures figures;
    clearScreenFigures(&figures);
    ScreenTurn ring[capacity];
    uint32_t from = 0, count = 0;
    for (uint32_t i = 0; i < total; ++i) {
        // Turns go to processors 0 and 1 by turns, two to a cycle, so index 5 lies in cycle 3 and
        // index 8 in cycle 5. Processor 0 gets the 35001 even indexes, hence its 70002 thermal
        // events at 2 a turn.
        ScreenTurn turn = soundTurn(1 + i / 2, static_cast<int32_t>(i % 2), static_cast<int32_t>(i % 2));
        if (i == 5) {
            turn.processor = 9;  // failed early, then skipped
            turn.fault.valid = false;
            turn.fault.failedView = 2;
            turn.loadNanosToFailure = 1500000000;
        }
        if (i == 7) turn.lowest.clockKHz = 800000;
        if (i == 8) turn.rise.corrected = 3;
        // The same turn goes to both stores: the ring may drop it later, while the figures keep
        // its share of the totals.
        keepScreenTurn(ring, capacity, &from, &count, turn);
        addScreenTurn(&figures, turn);
    }
    // Once the ring has wrapped, its oldest turn can sit in the middle. This puts the oldest
    // first, which is needed before the array is handed on as a plain list of turns.
    orderScreenTurns(ring, &from, count);
    ASSERT_EQ(count, capacity);
    for (uint32_t k = 0; k < capacity; ++k) EXPECT_EQ(ring[k].cycle, 1 + (total - capacity + k) / 2) << k;
    const std::string text = screenText(testMachine(), options, figures, ring, count, nullptr);
    for (const char* want : {
             "Turns : the table shows the last 3 of 70001; every turn counts in the lines below it\n",
             "Processor 9 : failed in cycle 3 after 1.50 s under load; skipped in later cycles\n",
             "Reported : processor 0: 3 corrected errors (THR), the first in cycle 5; 70002 thermal events (TRM), "
             "the first in cycle 1\n",
             "Clock [MHz] : lowest 800, highest 4125\n",
             "Stress test : 364005.2 s, 70001 turns\n",
             "Errors : 1\n",
         })
        EXPECT_NE(text.find(want), std::string::npos) << "no \"" << want << "\" in:\n" << text;
    // The failure at index 5 has long left the ring, so its entry under "failures" has to come
    // from the figures. "turns" holds only the three that were kept.
    const json got = json::parse(screenJson(testMachine(), options, figures, ring, count, nullptr));
    EXPECT_EQ(got["turns"].size(), capacity);
    EXPECT_EQ(got["turns_run"], total);
    ASSERT_EQ(got["failures"].size(), 1u);
    EXPECT_EQ(got["failures"][0]["processor"], 9);
    EXPECT_EQ(got["failures"][0]["failed_view"], 2);
    EXPECT_EQ(got["valid"], false);
    EXPECT_DOUBLE_EQ(got["clock_mhz_lowest"].get<double>(), 800.0);
}

// A turn whose worker did not start ran on the main thread: not screened,
// no speed of the processor's, and not a failure of it.
TEST(ScreenResults, TurnWithoutItsWorkerIsNotScreened) {
    const ScreenSettings options = {5, 0, false};  // 5 s a turn, until interrupted
    ScreenTurn turn = soundTurn(1, 0, 4);
    // The runs and iterations of a sound turn are left in place, so the dash and the null speed
    // below follow from this flag alone. The run count of 4 is still shown.
    turn.workerMissing = true;
    const std::string text = screenText(testMachine(), options, figuresOf(&turn, 1), &turn, 1, nullptr);
    EXPECT_NE(text.find("    1          4     -        -                                    -     4 "), std::string::npos) << text;
    EXPECT_NE(text.find("  NOT SCREENED: its worker did not start\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Errors : none\n"), std::string::npos) << text;
    const json got = json::parse(screenJson(testMachine(), options, figuresOf(&turn, 1), &turn, 1, nullptr));
    EXPECT_EQ(got["turns"][0]["worker_ran"], false);
    EXPECT_TRUE(got["turns"][0]["speed"].is_null());
    // The overall result stays valid because no failure was found. That the processor was not
    // screened is said by the turn's own line and by "worker_ran".
    EXPECT_EQ(got["valid"], true);
}

}  // namespace

namespace {

// A server's screen: 12 processors on 2 packages, each turn's place logged;
// processor 9 20 % slow in both cycles, processor 5 a hair slower than the
// rest (not slow), processor 3 failed in cycle 2, processor 11 the hottest.
TEST(ScreenResults, SummaryNamesSlowAndFailedProcessorsByPlace) {
    std::vector<ScreenTurn> turns;
    for (uint32_t cycle = 1; cycle <= 2; ++cycle)
        for (int32_t p = 0; p < 12; ++p) {
            ScreenTurn turn = soundTurn(cycle, p, p);
            // Processors p and p + 6 share a core: 3 and 9 are both on core 3. Cores 0 to 2 lie in
            // complex 0 of package 10 and cores 3 to 5 in complex 1 of package 11.
            turn.place = {p % 6, p / 6, p % 6 / 3, p % 6 / 3 + 10};
            // The speeds are 998.924 for processor 0, falling slightly with the number, 989.034
            // for 5 and 799.139 for 9. The two middle ones of the twelve are 997.179 and 997.428,
            // so the median is 997.304. Three scaled MADs are only about 4.4 here and would put
            // the limit near 992.9, above processor 5. The 5 % minimum lowers it to 947.438, so
            // only 9 is slow.
            turn.runNanos = p == 9 ? 5000000000ull : p == 5 ? 4040000000ull : 4000000000ull + 1000000ull * p;
            turn.highest.milliCelsius = p == 11 && cycle == 2 ? 91500 : 60000 + 100 * p;
            turns.push_back(turn);
        }
    // Twelve turns make a cycle and are stored in processor order, so index 12 + 3 is processor 3
    // in cycle 2.
    turns[12 + 3].fault.valid = false;
    turns[12 + 3].fault.failedView = 2;
    turns[12 + 3].fault.failedRow = 17;
    const std::string text = screenSummaryText(figuresOf(turns.data(), static_cast<uint32_t>(turns.size())));
    // Ties go to the first one met: every processor has a lowest clock of 3400 MHz and 4 thermal
    // events, and processor 0 in cycle 1 is named for both. The failure's text is matched only up
    // to its row.
    for (const char* want : {
             "Summary :\n",
             "  Median : 997.304 M iterations/s over 12 processors; slow below 947.438 (3 scaled MADs, at least 5 %)\n",
             "  Slow : processor 9 (core 3, complex 1, package 11) 799.139, 0.801 of the median\n",
             "  Failed : processor 3 (core 3, complex 1, package 11) in cycle 2: FAILED at view 2 row 17",
             "  Hottest : processor 11 (core 5, complex 1, package 11) 91.5 C in cycle 2\n",
             "  Lowest clock : processor 0 (core 0, complex 0, package 10) 3400 MHz in cycle 1\n",
             "  Most thermal events (TRM) : processor 0 (core 0, complex 0, package 10) 4, the first in cycle 1\n",
         })
        EXPECT_NE(text.find(want), std::string::npos) << "no \"" << want << "\" in:\n" << text;
    EXPECT_EQ(text.find("Slow : processor 5"), std::string::npos) << text;

    const ScreenSettings settings = {5, 2, true, 1, {TopologyShown::caches, 2, 4, 6, 2}};
    const std::string table = screenText(testMachine(), settings, figuresOf(turns.data(), 24), turns.data(), 24, nullptr, nullptr);
    EXPECT_NE(table.find("Topology : 2 packages, 4 complexes (L3), 6 cores of 2 threads\n"), std::string::npos) << table;
    // The row of cycle 2 for processor 9, with core 3 and complex 1 in the columns that show a
    // dash where the place is not known.
    EXPECT_NE(table.find("\n    2          9     3        1  "), std::string::npos) << table;
    EXPECT_NE(table.find(text), std::string::npos) << "the summary ends the text:\n" << table;

    const json got = json::parse(screenJson(testMachine(), settings, figuresOf(turns.data(), 24), turns.data(), 24, nullptr, nullptr));
    EXPECT_EQ(got["topology"]["complexes_from"], "l3");
    EXPECT_EQ(got["topology"]["cores"], 6);
    // Index 9 is processor 9 in cycle 1, and its place must match the one the summary gives for
    // it.
    EXPECT_EQ(got["turns"][9]["core"], 3);
    EXPECT_EQ(got["turns"][9]["complex"], 1);
    EXPECT_EQ(got["turns"][9]["package"], 11);
    EXPECT_EQ(got["failures"][0]["processor"], 3);
    EXPECT_EQ(got["failures"][0]["core"], 3);
    ASSERT_EQ(got["summary"]["slow"].size(), 1u) << got["summary"].dump();
    EXPECT_EQ(got["summary"]["slow"][0]["processor"], 9);
    EXPECT_EQ(got["summary"]["slow"][0]["complex"], 1);
    EXPECT_EQ(got["summary"]["hottest"]["processor"], 11);
}

// Without any speed or reading: the block says so rather than naming anyone.
TEST(ScreenResults, SummaryOfNothingMeasured) {
    ScreenTurn turn = soundTurn(1, 0, 2);
    turn.runs = 0;
    // With both ends of the readings unshown, the hottest and lowest clock lines have to be left
    // out. Speed and failures keep their lines and say that there is nothing to report.
    turn.lowest = turn.highest = {notShown, notShown};
    const std::string text = screenSummaryText(figuresOf(&turn, 1));
    EXPECT_NE(text.find("  Speed : no turn with a speed\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  Failed : none\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Hottest"), std::string::npos) << text;
    EXPECT_EQ(text.find("Lowest clock"), std::string::npos) << text;
}

}  // namespace
