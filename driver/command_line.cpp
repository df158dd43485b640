// The command line: options read from argv, the runs they ask for, and their
// result as text or JSON. The runs themselves are the main sequence's; only
// the result is built with the heap, after the last run.
#include "command_line.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform.h"
#include "screening.h"

// Run n is kept at index n - 1 by afterRun. readRuns refuses counts above maxRuns, so the array
// cannot be overrun, and its fixed storage spares the runs any heap use.
RunRecord runRecords[maxRuns];

// The limits 1000 and 10 are written out here and again in parseCommandLine's messages, while the
// parser itself tests maxRuns and passCount. A change to either constant needs all these texts
// changed too.
const char usageText[] =
    "Usage: zrtbench [--headless] [--json] [--runs N] [--threads N]\n"
    "       zrtbench [--headless] [--json] [--threads N] --stress DURATION\n"
    "       zrtbench [--headless] [--json] --each-processor [--passes N]\n"
    "       zrtbench --help | --version\n"
    "\n"
    "Renders eight fixed views of the Mandelbrot set ten times on every logical\n"
    "processor and reports the speed in million iterations per second. Without\n"
    "options it runs once, full screen where there is a display, and shows its\n"
    "report on standard output and in a box.\n"
    "\n"
    "  -h, --help      show this help and end\n"
    "      --version   show the caption and the build and end\n"
    "      --headless  never open a window or a box, even with a display\n"
    "      --json      the result as one JSON object on standard output; no box\n"
    "      --runs N    N whole runs one after the other (1 to 1000): each run's\n"
    "                  speed, then the median, the lowest, the highest and the spread\n"
    "      --threads N N workers on the first N processors this process may use\n"
    "                  (1 to all of them; 1 gives the single-processor score)\n"
    "      --stress DURATION  whole runs one after the other for DURATION (90s, 10m,\n"
    "                  2h), every row checked; stops at the first miscomputation\n"
    "                  (exit 3) naming its processor; Ctrl+C ends it with the summary\n"
    "      --each-processor  the benchmark on each processor in turn, one worker\n"
    "                  pinned to it, every row checked: a table of their speeds\n"
    "      --passes N  with --each-processor: N passes of the eight views each (1 to 10)\n"
    "\n"
    "While a run goes and standard error is a terminal, one line there shows the\n"
    "run, the pass, the view and the seconds so far.\n"
    "\n"
    "Exit status: 0 done, 1 another benchmark runs or the result cannot be written,\n"
    "2 bad command line (nothing run), 3 a result check failed.\n";

namespace {

// Keys in the order they are set, the caption first.
using Json = nlohmann::ordered_json;

// --- Options ---------------------------------------------------------------------

void commandError(char error[commandErrorSize], const char* what, const char* argument) {
    // snprintf cuts a long argument to fit the buffer and still terminates it, so an argument of
    // any length can be quoted here.
    std::snprintf(error, commandErrorSize, "zrtbench: %s '%s' (see zrtbench --help)", what, argument);
}

// A decimal count from 1 to `most`, digits only.
bool readCount(const char* text, uint32_t most, uint32_t* count) {
    if (*text == '\0') return false;
    uint32_t value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return false;
        value = value * 10 + static_cast<uint32_t>(*c - '0');
        if (value > most) return false;  // also stops the sum long before it could wrap
    }
    // Refuses "0" and "000", while leading zeros before another digit are accepted: "007" gives 7.
    // On every refusal *count keeps its old value.
    if (value == 0) return false;
    *count = value;
    return true;
}

bool readRuns(const char* text, uint32_t* runs) { return readCount(text, maxRuns, runs); }

}  // namespace

// Fills options from left to right and returns false with a message in error at the first argument
// it refuses; options may then be partly filled. Help and version return at once, so "--help
// --bogus" shows the help while "--bogus --help" is refused.
bool parseCommandLine(int argc, const char* const* argv, CommandLine* options, char error[commandErrorSize]) {
    *options = CommandLine{};
    error[0] = '\0';
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
            options->help = true;
            return true;
        }
        if (std::strcmp(arg, "--version") == 0) {
            options->version = true;
            return true;
        }
        if (std::strcmp(arg, "--headless") == 0) {
            options->headless = true;
        } else if (std::strcmp(arg, "--json") == 0) {
            options->json = true;
        } else if (std::strcmp(arg, "--runs") == 0 || std::strncmp(arg, "--runs=", 7) == 0) {
            // arg[6] is either '=' or the terminator of a bare "--runs", so the index stays inside
            // the string. "--runs=5" reads from arg + 7; "--runs 5" takes the next argument and
            // advances i past it, so that it is not parsed again as an option. "--runs --json"
            // therefore tries "--json" as the count and is refused.
            const char* value = arg[6] == '=' ? arg + 7 : (i + 1 < argc ? argv[++i] : nullptr);
            if (value == nullptr) {
                std::snprintf(error, commandErrorSize, "zrtbench: --runs needs a number of runs (see zrtbench --help)");
                return false;
            }
            if (!readRuns(value, &options->runs)) {
                commandError(error, "--runs takes a whole number from 1 to 1000, not", value);
                return false;
            }
            // Tells "--runs 1" from the default single run: resultJson gives the first a "runs"
            // array and the second one flat object.
            options->runsGiven = true;
        } else if (std::strcmp(arg, "--threads") == 0 || std::strncmp(arg, "--threads=", 10) == 0) {
            const char* value = arg[9] == '=' ? arg + 10 : (i + 1 < argc ? argv[++i] : nullptr);
            if (value == nullptr) {
                std::snprintf(error, commandErrorSize, "zrtbench: --threads needs a number of workers (see zrtbench --help)");
                return false;
            }
            // Kept as text, because its upper limit is the processor count, which parsing does not
            // know; checkThreads reads the number later.
            options->threads = value;
        } else if (std::strcmp(arg, "--stress") == 0 || std::strncmp(arg, "--stress=", 9) == 0) {
            const char* value = arg[8] == '=' ? arg + 9 : (i + 1 < argc ? argv[++i] : nullptr);
            // The null test must come first, as parseDuration reads its text at once. The message
            // gets an empty string in place of a missing value, since a null pointer must not
            // reach %s.
            if (value == nullptr || !parseDuration(value, &options->stressSeconds)) {
                commandError(error, "--stress takes a duration such as 90s, 10m or 2h, not", value != nullptr ? value : "");
                return false;
            }
        } else if (std::strcmp(arg, "--each-processor") == 0) {
            options->eachProcessor = true;
        } else if (std::strcmp(arg, "--passes") == 0 || std::strncmp(arg, "--passes=", 9) == 0) {
            const char* value = arg[8] == '=' ? arg + 9 : (i + 1 < argc ? argv[++i] : nullptr);
            if (value == nullptr || !readCount(value, static_cast<uint32_t>(passCount), &options->passes)) {
                commandError(error, "--passes takes a whole number from 1 to 10, not", value != nullptr ? value : "");
                return false;
            }
            options->passesGiven = true;
        } else if (arg[0] == '-' && arg[1] != '\0') {
            // A lone "-" does not come here: it has no second character and is reported as an
            // unexpected argument.
            commandError(error, "unknown option", arg);
            return false;
        } else {
            commandError(error, "unexpected argument", arg);
            return false;
        }
    }
    // The modes each run on their own terms.
    const char* clash = nullptr;
    // Tested after the loop, so the order of the options does not matter, and only the first clash
    // found is reported. stressSeconds needs no flag of its own: parseDuration refuses zero, so a
    // nonzero value means --stress was given.
    if (options->stressSeconds != 0 && options->runsGiven) clash = "--stress and --runs do not go together";
    else if (options->stressSeconds != 0 && options->eachProcessor) clash = "--stress and --each-processor do not go together";
    else if (options->eachProcessor && options->runsGiven) clash = "--each-processor and --runs do not go together";
    else if (options->eachProcessor && options->threads != nullptr)
        clash = "--each-processor runs one worker: --threads does not go with it";
    else if (options->passesGiven && !options->eachProcessor) clash = "--passes goes only with --each-processor";
    if (clash != nullptr) {
        std::snprintf(error, commandErrorSize, "zrtbench: %s (see zrtbench --help)", clash);
        return false;
    }
    return true;
}

// Reads digits followed by one unit letter, s, m or h, and stores the length in seconds: "2h"
// gives 2 * 3600 = 7200. *seconds is written only on success.
bool parseDuration(const char* text, uint32_t* seconds) {
    uint64_t value = 0;
    const char* c = text;
    for (; *c >= '0' && *c <= '9'; ++c) {
        value = value * 10 + static_cast<uint64_t>(*c - '0');
        // Bounds the digits before the unit is known, at 100 days or 8640000. This keeps the sum
        // from wrapping, and also the product below, which is at most 8640000 * 3600 and fits 64
        // bits.
        if (value > 100u * 24 * 3600) return false;
    }
    if (c == text || c[1] != '\0') return false;
    const uint64_t unit = *c == 's' ? 1 : *c == 'm' ? 60 : *c == 'h' ? 3600 : 0;
    // The limit is applied again to the product: "2400h" is exactly 8640000 seconds and passes,
    // "2401h" does not. The result therefore fits the 32 bits it is cast to.
    if (unit == 0 || value == 0 || value * unit > 100u * 24 * 3600) return false;
    *seconds = static_cast<uint32_t>(value * unit);
    return true;
}

// Turns the text of --threads into a number once the processor count is known. Without the option
// it succeeds with *threads at 0, which stands for no request; on a refusal *threads is 0 as well.
bool checkThreads(const CommandLine& options, int processors, uint32_t* threads, char error[commandErrorSize]) {
    *threads = 0;
    if (options.threads == nullptr) return true;
    uint32_t value = 0;
    bool number = *options.threads != '\0';
    for (const char* c = options.threads; number && *c != '\0'; ++c) {
        // Tests the value before the new digit goes in, so a long string of digits stops soon
        // after passing maxWorkers. The next line still runs once for a refused character, but
        // number is false by then and the value is not used.
        number = *c >= '0' && *c <= '9' && value <= static_cast<uint32_t>(maxWorkers);
        value = value * 10 + static_cast<uint32_t>(*c - '0');
    }
    // processors is tested for at least 1 before the cast, as a negative count would become a huge
    // unsigned limit.
    if (number && value >= 1 && processors >= 1 && value <= static_cast<uint32_t>(processors)) {
        *threads = value;
        return true;
    }
    // The upper end is shown as at least 1, so the message cannot offer a range such as 1 to 0.
    std::snprintf(error, commandErrorSize, "zrtbench: --threads takes a whole number from 1 to %d, not '%s' (see zrtbench --help)",
                  processors > 1 ? processors : 1, options.threads);
    return false;
}

// --- Figures ---------------------------------------------------------------------

RunSummary summarizeRuns(const RunRecord* records, uint32_t count) {
    // Sorting a copy leaves the records in run order. The copy is static and shared by all calls,
    // so the function must not run on two threads at once, and count must not exceed maxRuns.
    static uint32_t sorted[maxRuns];
    for (uint32_t i = 0; i < count; ++i) sorted[i] = static_cast<uint32_t>(records[i].speedValue);
    std::sort(sorted, sorted + count);
    RunSummary summary = {};
    // Must come before the lines below: with no runs, count - 1 would wrap round and index far
    // outside the array.
    if (count == 0) return summary;
    summary.lowest = sorted[0];
    summary.highest = sorted[count - 1];
    // An odd count has a middle element. An even count takes the mean of the middle two, added as
    // doubles so that the sum cannot wrap, and rounded to a whole number: in the default rounding
    // mode 100 and 101 give 100.5 and then 100, the even neighbour.
    if (count % 2 == 1) summary.median = sorted[count / 2];
    else summary.median = static_cast<uint32_t>(std::nearbyint((double(sorted[count / 2 - 1]) + sorted[count / 2]) / 2));
    // The whole range as a share of the median: 950, 1000 and 1050 give 100 * 100 / 1000 = 10
    // percent. A zero median leaves the spread at 0 rather than dividing by it.
    if (summary.median != 0) summary.spreadPercent = 100.0 * (summary.highest - summary.lowest) / summary.median;
    return summary;
}

// Speeds are held in thousandths. 1234567 becomes "1234.567", and 1005 becomes "1.005", where %03u
// keeps the zeros. The largest 32-bit value takes 11 characters, so 16 are enough.
std::string speedText(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%03u", v / 1000, v % 1000);
    return text;
}

std::string brandText() {
    // Starts from the full size and trims backwards, so a brand that fills the whole array without
    // a terminator is still read correctly.
    size_t length = brandSize;
    while (length > 0 && (brandString[length - 1] == '\0' || brandString[length - 1] == ' ')) --length;
    return std::string(brandString, length);
}

namespace {

double speedNumber(uint32_t v) { return v / 1000.0; }

// The lines of a text broken at carriage returns, empty ones left out: the
// report's "\r\r" line breaks and the notes each begin a line.
Json linesOf(const char* text) {
    Json lines = Json::array();
    std::string line;
    // The loop has no end condition because the terminator must first flush the last line.
    // "a\r\rb" gives two entries, and an empty text gives an empty array.
    for (const char* c = text;; ++c) {
        if (*c == '\r' || *c == '\0') {
            if (!line.empty()) lines.push_back(line);
            line.clear();
            if (*c == '\0') break;
        } else {
            line += *c;
        }
    }
    return lines;
}

// The report as messageBox prints it: the caption, then the text with every
// carriage return a line break.
std::string printedMessage(const char* text) {
    std::string out = std::string(productCaption) + "\n";
    for (const char* c = text; *c != '\0'; ++c) out += *c == '\r' ? '\n' : *c;
    return out + "\n";
}

// Keys appear in the order they are assigned, and one whose condition fails is absent rather than
// null, so a reader of the JSON must test for it.
Json runObject(const RunRecord& record) {
    const RunCheck& check = record.check;
    Json run;
    run["speed"] = speedNumber(static_cast<uint32_t>(record.speedValue));
    // To the microsecond where the run was timed so (the Linux program).
    run["elapsed_ms"] = std::round(record.elapsedNanos / 1000.0) / 1000.0;
    run["iterations"] = check.iterations;
    run["valid"] = check.valid;
    run["workers"] = check.workersRan;
    // The run-condition notes, each only where its report line is there.
    if (check.workersRan < check.workersWanted) run["workers_wanted"] = check.workersWanted;
    if (check.cpuQuotaMilli != 0) run["cpu_quota"] = check.cpuQuotaMilli / 1000.0;
    run["cpu_share"] = check.cpuSharePermille / 1000.0;
    // Dividing by 100, rounding and dividing by 10 leaves microseconds with one decimal: 12345 ns
    // becomes 123 and then 12.3.
    if (check.viewGapsMeasured != 0) run["view_gap_us"] = std::round(check.viewGapNanos / 100.0) / 10.0;
    if (check.disturbed) run["disturbed"] = true;
    if (!check.valid) {
        // View, row and processor are negative when there is none to name. Zero is a real index,
        // which is why the tests are >= 0 and not != 0.
        if (check.failedView >= 0) run["failed_view"] = check.failedView;
        if (check.failedRow >= 0) run["failed_row"] = check.failedRow;
        if (check.failedProcessor >= 0) run["failed_processor"] = check.failedProcessor;
        run["failed_pass"] = check.failedPass;
        run["counted_sum"] = check.countedSum;
        run["expected_sum"] = check.expectedSum;
    }
    run["notes"] = linesOf(record.notes);
    run["report"] = linesOf(record.message);
    return run;
}

bool allValid(const RunRecord* records, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (!records[i].check.valid) return false;
    return true;
}

}  // namespace

std::string resultJson(const CommandLine& options, const RunRecord* records, uint32_t count) {
    Json result;
    result["caption"] = std::string(productCaption);
    // Only a single run without --runs gets the flat form. "--runs 1" takes the other branch, so a
    // script that passes --runs finds the same shape whatever the count.
    if (!options.runsGiven && count == 1) {
        result.update(runObject(records[0]));
    } else {
        const RunSummary summary = summarizeRuns(records, count);
        result["speed"] = speedNumber(summary.median);
        result["speed_lowest"] = speedNumber(summary.lowest);
        result["speed_highest"] = speedNumber(summary.highest);
        result["spread_percent"] = std::round(summary.spreadPercent * 100) / 100;
        result["valid"] = allValid(records, count);
        result["runs"] = Json::array();
        for (uint32_t i = 0; i < count; ++i) result["runs"].push_back(runObject(records[i]));
    }
    result["threads"] = runState.coreCount;
    result["logical_processors"] = processorsFound;
    result["brand"] = brandText();
    // A brand that is not UTF-8 still gives valid JSON, its odd bytes replaced.
    return result.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string resultText(const CommandLine& options, const RunRecord* records, uint32_t count) {
    // Unlike the JSON, the text of "--runs 1" is the plain report. This branch reads records[0],
    // so count must be at least 1.
    if (!options.runsGiven || count == 1) return printedMessage(records[0].message);
    // The caption and each run's line came while the runs went (runLine).
    const RunSummary summary = summarizeRuns(records, count);
    char spread[32];
    std::snprintf(spread, sizeof spread, "%.2f", summary.spreadPercent);
    std::string out;
    out += "\nMedian speed [Million Iterations / Second] : " + speedText(summary.median) + "\n";
    out += "Lowest : " + speedText(summary.lowest) + "\n";
    out += "Highest : " + speedText(summary.highest) + "\n";
    out += std::string("Spread : ") + spread + " % of the median\n";
    out += "\nLogical CPU cores detected : " + std::to_string(runState.coreCount) + "\n";
    // strnlen stops at brandSize, since the brand may have no terminator inside the array.
    out += "\nCPU Brand detected : " + std::string(brandString, strnlen(brandString, brandSize)) + "\n";
    return out;
}

namespace {

// One run's line of the text with several runs, its notes below it.
std::string runLine(const RunRecord& record, uint32_t run, uint32_t runs) {
    std::string line = "Run " + std::to_string(run) + " of " + std::to_string(runs) + " : " +
                       speedText(static_cast<uint32_t>(record.speedValue)) + " M iterations/s in " +
                       std::to_string(record.elapsedMs) + " ms\n";
    for (const auto& note : linesOf(record.notes)) line += "  " + note.get<std::string>() + "\n";
    return line;
}

// The box at the end of several runs: the summary in the report's form.
std::string summaryBox(const RunRecord* records, uint32_t count) {
    // Lines are parted by "\r\r" as in a run's own report, because this text goes to the box
    // directly and not through printedMessage.
    const RunSummary summary = summarizeRuns(records, count);
    char spread[32];
    std::snprintf(spread, sizeof spread, "%.2f", summary.spreadPercent);
    std::string text = "Median of " + std::to_string(count) + " runs [Million Iterations / Second] : " +
                       speedText(summary.median) + "\r\rLowest " + speedText(summary.lowest) + ", highest " +
                       speedText(summary.highest) + ", spread " + spread + " %\r\rLogical CPU cores detected : " +
                       std::to_string(runState.coreCount) + "\r\rCPU Brand detected : " +
                       std::string(brandString, strnlen(brandString, brandSize));
    if (!allValid(records, count)) text += "\r\rResult check : FAILED (see the runs on standard output)";
    return text;
}

// Kept at file scope because afterRun is a plain callback that receives only the run number, yet
// must know whether JSON or several runs were asked for.
CommandLine commandLine;

}  // namespace

// A result that cannot be written (a full disk, a closed pipe) is not a run
// that ended as it should.
void writeOut(const std::string& text) {
    // fwrite may only fill the stream's buffer, so a full disk can show up as late as the flush.
    // Both must succeed before the result counts as written.
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0) return;
    std::fputs("zrtbench: cannot write the result to standard output\n", stderr);
    processExit(1);
}

namespace {

// After each run: its figures kept, its line where several runs are shown as
// text, and the progress line on to the next run.
void afterRun(uint32_t run) {
    // run counts from 1. The globals read below describe the run that has just ended, so they are
    // copied before the sequence goes on to the next.
    RunRecord& record = runRecords[run - 1];
    record.speedValue = speedValue;
    record.elapsedMs = elapsedMs;
    record.elapsedNanos = elapsedNanos;
    record.check = runCheck;
    std::memcpy(record.notes, reportNotes, reportNotesSize);
    // Ends the notes even if the copied block had no terminator, as linesOf reads up to one.
    record.notes[reportNotesSize - 1] = '\0';
    // strncpy adds no terminator when the text fills the size it is given. The last byte is left
    // out of the copy and relies on the zero it has from static storage.
    std::strncpy(record.message, reportMessage(), sizeof record.message - 1);
    progress.run = run + 1;
    // A single run prints its whole report at the end instead, and JSON output must stay one
    // object with no lines before it.
    if (!commandLine.json && commandLine.runsGiven && commandLine.runs > 1) {
        if (progress.shown) progressLine("");  // the line goes on stdout's terminal line too
        writeOut(runLine(record, run, commandLine.runs));
    }
}

}  // namespace

std::string versionText() {
#if defined(__clang__)
    // Clang is tested first because it defines __GNUC__ as well and would otherwise be reported as
    // GCC.
    const char* compiler = "Clang " __clang_version__;
#elif defined(__GNUC__)
    const char* compiler = "GCC " __VERSION__;
#else
    const char* compiler = "an unknown compiler";
#endif
    return std::string(productCaption) + "\nbuilt with " + compiler + " for " + platformName() + "\n";
}

// Settles everything that can be refused or answered without a run first, then claims the machine,
// runs, and writes the result. Each outcome ends in processExit with its own status, so output
// must be written before that call.
void runCommandLine(int argc, const char* const* argv) {
    if (argc <= 1) runBenchmark();

    char error[commandErrorSize];
    if (!parseCommandLine(argc, argv, &commandLine, error)) {
        std::fprintf(stderr, "%s\n", error);
        processExit(2);
    }
    if (commandLine.help) {
        writeOut(usageText);
        processExit(0);
    }
    if (commandLine.version) {
        writeOut(versionText());
        processExit(0);
    }
    // Writes threadsAsked directly, before any run starts; without --threads it is left alone. A
    // refusal exits with 2, the same status as a parsing error.
    if (commandLine.threads != nullptr && !checkThreads(commandLine, processorCount(), &threadsAsked, error)) {
        std::fprintf(stderr, "%s\n", error);
        processExit(2);
    }
    // Only a run claims the machine: help, version and refusals never wait on one.
    processStart();
    const bool box = !commandLine.headless && !commandLine.json;
    // The gate before the probe's own, whose refusal would show a box.
    if (!processorHasSse41()) {
        // The refusal takes the form the result would have had: a box, a JSON object or plain
        // text. All three end with status 0.
        if (box) messageBox(refusalText, productCaption);
        else if (commandLine.json)
            writeOut(Json{{"caption", std::string(productCaption)}, {"refusal", std::string(refusalText)}}.dump(2) + "\n");
        else writeOut(printedMessage(refusalText));
        processExit(0);
    }

    // Parsing has refused the two options together, so at most one of these modes is asked for.
    if (commandLine.stressSeconds != 0) runStress(commandLine);
    if (commandLine.eachProcessor) runEachProcessor(commandLine);

    // Set before the sequence starts, because afterRun advances progress.run and reads
    // progress.shown.
    progress.shown = errorIsTerminal();
    progress.run = 1;
    progress.runs = commandLine.runs;
    if (!commandLine.json && commandLine.runsGiven && commandLine.runs > 1)
        writeOut(std::string(productCaption) + "\n");
    // Only --headless clears the second argument; --json by itself drops the box but not this.
    runSequence(commandLine.runs, !commandLine.headless, afterRun);
    // Clears the progress line, which may share a terminal with the result printed next.
    if (progress.shown) progressLine("");

    const uint32_t count = commandLine.runs;
    if (commandLine.json) {
        writeOut(resultJson(commandLine, runRecords, count));
    } else {
        writeOut(resultText(commandLine, runRecords, count));
        if (box) {
            // A single run shows its message as it stands, with its carriage returns; several show
            // the summary. The text has already gone to standard output, hence messageBoxOnly.
            const std::string shown = count == 1 ? std::string(runRecords[0].message) : summaryBox(runRecords, count);
            messageBoxOnly(shown.c_str(), productCaption);
        }
    }
    // One invalid run among many is enough for the failure status, even though the result has been
    // written in full.
    processExit(allValid(runRecords, count) ? 0 : invalidRunExitCode);
}
