// The Linux program's options: argv read in order into a CommandLine, and
// --threads checked against the processors.
#include "options.h"

#include <cstdio>
#include <cstring>

#include "engine_gate.h"
#include "run_state.h"

// The limits here are plain text. The parser takes its own from maxRuns, passCount and the 100
// days in parseDuration, so a limit changed there must be changed here too, and in the error lines
// of parseCommandLine.
const char usageText[] =
    "Usage: zrtbench [--headless] [--json] [--metrics FILE] [--runs N] [--threads N]\n"
    "       zrtbench [--headless] [--json] [--metrics FILE] [--threads N] --stress DURATION\n"
    "                [--log FILE]\n"
    "       zrtbench [--headless] [--json] [--metrics FILE] --each-processor [--passes N]\n"
    "                [--log FILE]\n"
    "       zrtbench [--headless] [--json] [--metrics FILE] --each-processor --stress DURATION\n"
    "                [--cycles N] [--order set|alternate] [--log FILE] [--passes N]\n"
    "                [--threads-per-core 1|2] [--parallel K] [--summary-only]\n"
    "       zrtbench --help | --version\n"
    "       Each form also takes --engine sse4.1|avx2|avx512|widest; the long screen a\n"
    "       list of them (--engine avx512,sse4.1)\n"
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
    "                  2h, 1h30m, 2d; at most 100 days), every row checked; stops at\n"
    "                  the first miscomputation (exit 3) naming its processor;\n"
    "                  Ctrl+C ends it with the summary\n"
    "      --each-processor  the benchmark on each processor in turn, one worker\n"
    "                  pinned to it, every row checked: a table of their speeds\n"
    "      --passes N  with --each-processor: N passes of the eight views each (1 to 10)\n"
    "      --each-processor --stress DURATION  each processor alone, one worker, for\n"
    "                  DURATION in turn, over and over; a processor that miscomputes\n"
    "                  is retried, marked and skipped in later cycles; machine checks,\n"
    "                  clocks and temperatures per turn; Ctrl+C ends it with the summary\n"
    "      --cycles N  with it: N cycles over the processors (default: until Ctrl+C)\n"
    "      --order alternate  with it: processors far apart in the machine in turn\n"
    "                  (another package, another core complex; a core's second thread\n"
    "                  after every core's first), not the set's order\n"
    "      --threads-per-core 2  with it: both threads of a core at once as one turn,\n"
    "                  a worker on each (the one that miscomputes named); 1, the\n"
    "                  default, loads one thread of a core while the other idles\n"
    "      --parallel K  with it: K turns at once, each on a core complex of its\n"
    "                  own (never two in one L3), each with its own speed and check;\n"
    "                  each slot led by the order's first turn left, then one turn\n"
    "                  of each complex with the most left; more than the machine's\n"
    "                  complexes, or a machine that shows none, is refused (exit 2)\n"
    "      --summary-only  with it: of the text, only the summary after the table (the\n"
    "                  slow processors against the median, every failure with its core\n"
    "                  and complex, the extremes of temperature, clock and machine checks)\n"
    "      --log FILE  with it: one JSON line per turn, each on the disk before the next;\n"
    "                  started again with the same FILE it resumes after the last entry,\n"
    "                  or, where the machine stopped in a turn, reports that processor\n"
    "                  and tests it again first; an ended screen's FILE runs nothing,\n"
    "                  nor one of another machine or other options (exit 2);\n"
    "                  with plain --stress one line per whole run, with plain\n"
    "                  --each-processor one per processor, appended; FILE must be a\n"
    "                  regular file of your own (never a link, FIFO or device) or new\n"
    "      --engine NAME  the lane engine: sse4.1 (the default, 2 doubles a register),\n"
    "                  avx2 (4), avx512 (8, AVX-512F) or widest (the widest this\n"
    "                  processor and its kernel have); every engine renders the same\n"
    "                  image, checked against the same sums. With --each-processor\n"
    "                  --stress a list, each processor's turn once per engine in order\n"
    "      --metrics FILE  after every run (or processor) the result in FILE (a name\n"
    "                  ending in .prom) for node_exporter's textfile collector,\n"
    "                  replaced whole each time; its folder is checked before anything\n"
    "                  runs, and only a regular file at its path is ever replaced\n"
    "\n"
    "Each option is given once. A value that starts with '-' is given after '='\n"
    "(--log=-x.log): the next argument is never taken as a value where it looks\n"
    "like an option.\n"
    "\n"
    "While a run goes and standard error is a terminal, one line there shows the\n"
    "run, the pass, the view and the seconds so far.\n"
    "\n"
    "Exit status:\n"
    "  0      the run ended as it should (also the refusal on a processor without\n"
    "         SSE4.1)\n"
    "  1      another benchmark runs on this machine, the result, the --log or the\n"
    "         --metrics file could not be written, or the display was lost\n"
    "  2      a bad command line, or a --log whose screen has ended or that is\n"
    "         another screen's: nothing was run\n"
    "  3      a result check or a machine check failed, or the machine stopped during\n"
    "         a turn of the long screen\n"    "  4      a screening mode ran fewer workers than it names (threads refused)\n"
    "  128+N  ended by signal N (SIGINT, SIGTERM, SIGHUP, SIGXCPU)\n"
    "\n"
    "A screening mode ends on its first SIGINT, SIGTERM or SIGHUP with its summary\n"
    "and the status above; on SIGTERM or SIGHUP by the signal where that would be 0.\n"
    "Started with & from a script, the program keeps SIGINT ignored, as the shell\n"
    "set it: end it with SIGTERM.\n";

namespace {

// snprintf cuts the line at commandErrorSize, so an argument of any length fits. The size is
// passed by name because an array parameter is a pointer, whose sizeof would be wrong.
void commandError(char error[commandErrorSize], const char* what, const char* argument) {
    std::snprintf(error, commandErrorSize, "zrtbench: %s '%s' (see zrtbench --help)", what, argument);
}

// An option's file name: given and not empty, else its error, which says how
// to name a file that starts with '-'.
bool fileNameGiven(const char* option, const char* value, char error[commandErrorSize]) {
    // Both cases occur: isValueOption leaves nullptr where no usable argument follows, and an
    // empty string for "--log=".
    if (value != nullptr && *value != '\0') return true;
    std::snprintf(error, commandErrorSize,
                  "zrtbench: %s needs a file name; one that starts with '-' is given as %s=NAME (see zrtbench --help)",
                  option, option);
    return false;
}

// Whether a file's name ends in .prom after a name of its own: node_exporter's
// textfile collector reads no other.
bool promName(const char* path) {
    // Only the part after the last slash counts, so a folder's name cannot satisfy the test. The
    // length must exceed 5: "out/a.prom" has a base of 6 characters and passes, while "out/.prom"
    // has one of exactly 5 and is refused.
    const char* slash = std::strrchr(path, '/');
    const char* base = slash != nullptr ? slash + 1 : path;
    const size_t length = std::strlen(base);
    return length > 5 && std::strcmp(base + length - 5, ".prom") == 0;
}

// An option given without its value, the line that says what it needs.
void valueNeeded(char error[commandErrorSize], const char* option, const char* what) {
    std::snprintf(error, commandErrorSize, "zrtbench: %s needs %s (see zrtbench --help)", option, what);
}

// A decimal count from 1 to `most`, digits only.
bool readCount(const char* text, uint32_t most, uint32_t* count) {
    // An empty text would pass the digit loop without a single test. `count` is written only on
    // success, so a refused value leaves the caller's number as it was.
    if (*text == '\0') return false;
    uint32_t value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return false;
        // With `most` 1000, "1001" goes through 1, 10 and 100 to 1001 and is refused at its last
        // digit. Leading zeros are accepted: "007" reads as 7.
        value = value * 10 + static_cast<uint32_t>(*c - '0');
        if (value > most) return false;  // also stops the sum long before it could wrap
    }
    // "0" and "000" get through the loop, since they are digits and below the limit.
    if (value == 0) return false;
    *count = value;
    return true;
}

bool readRuns(const char* text, uint32_t* runs) { return readCount(text, maxRuns, runs); }

// --engine's list: names separated by commas, each once, widest alone.
bool readEngines(const char* text, CommandLine* options, char error[commandErrorSize]) {
    // Fills `options` name by name, so a list refused halfway leaves its earlier engines there;
    // the caller must drop the options on false. What the processor has is not asked here:
    // chooseEngines does that later.
    options->engineGiven = true;
    // Entries are written from index 0, over whatever engine and count a fresh CommandLine starts
    // with.
    options->engineCount = 0;
    const char* name = text;
    for (;;) {
        const char* comma = std::strchr(name, ',');
        // The names are not copied or terminated: each is a start and a length within `text`. For
        // "avx512,sse4.1" the first pass has length 6 up to the comma, the second starts after it
        // and runs to the end.
        const size_t length = comma != nullptr ? static_cast<size_t>(comma - name) : std::strlen(name);
        // Catches an empty value, a comma at either end and two commas in a row.
        if (length == 0) {
            commandError(error, "--engine takes sse4.1, avx2, avx512 or widest, or a list of them, not", text);
            return false;
        }
        int found = -1;
        // Lengths must be equal as well as the letters: strncmp alone would take "avx" for the
        // first engine name that begins so.
        for (int e = 0; e < laneEngineCount; ++e)
            if (std::strlen(laneEngineNames[e]) == length && std::strncmp(name, laneEngineNames[e], length) == 0) found = e;
        const bool widest = length == 6 && std::strncmp(name, "widest", 6) == 0;
        if (found < 0 && !widest) {
            // The name may be followed by a comma and more names, so it is copied out by its
            // length. At most 40 characters are taken, which fit the buffer with the ending NUL.
            char unknown[64];
            std::snprintf(unknown, sizeof unknown, "%.*s", static_cast<int>(length < 40 ? length : 40), name);
            commandError(error, "--engine: no engine is named", unknown);
            return false;
        }
        if (widest) {
            // The two tests cover the two sides: in "avx2,widest" an engine is already counted, in
            // "widest,avx2" a comma follows.
            if (options->engineCount != 0 || comma != nullptr) {
                commandError(error, "--engine widest stands alone, not in the list", text);
                return false;
            }
            options->engineWidest = true;
            found = static_cast<int>(LaneEngine::sse41);  // until chooseEngines finds the widest
        }
        // Refusing repeats also bounds the list: each entry is a different index below
        // laneEngineCount, so there are never more entries than engines.
        for (int i = 0; i < options->engineCount; ++i)
            if (options->engines[i] == static_cast<LaneEngine>(found)) {
                std::snprintf(error, commandErrorSize, "zrtbench: --engine names %s twice (see zrtbench --help)",
                              laneEngineNames[found]);
                return false;
            }
        options->engines[options->engineCount++] = static_cast<LaneEngine>(found);
        if (comma == nullptr) return true;
        name = comma + 1;
    }
}

// An argument that is an option ("--json", "-h"), which no option takes as
// its value when it follows it; "-" alone is a value.
bool looksLikeOption(const char* text) { return text[0] == '-' && text[1] != '\0'; }

// Whether `arg` is option `name`, alone or as name=value; `value` gets what
// follows '=', or else the next argument, which it takes unless it looks
// like an option (nullptr for none): "--log --json" never logs to "--json".
bool isValueOption(const char* arg, const char* name, int argc, const char* const* argv, int* i, const char** value) {
    // The name must be followed by the end or by '='. So "--threads-per-core" is not taken for
    // "--threads", whose next character would be '-', and the order in which the parser tries the
    // two does not matter.
    const size_t length = std::strlen(name);
    if (std::strncmp(arg, name, length) != 0 || (arg[length] != '\0' && arg[length] != '=')) return false;
    // After '=' the value is taken as it is, even with a leading '-' or empty. Otherwise a value
    // that is taken moves `i` on, so that the parser's loop does not read it again as an argument;
    // one that looks like an option stays for the next round.
    if (arg[length] == '=') *value = arg + length + 1;
    else *value = *i + 1 < argc && !looksLikeOption(argv[*i + 1]) ? argv[++*i] : nullptr;
    return true;
}

// The options seen so far, by name (up to any '='): a second one is refused,
// never taken over the first. Room for every option the program has.
struct SeenOptions {
    // An unknown option ends the parse at once, so only names the program knows gather here. A new
    // option needs no change as long as there are fewer than this many.
    static constexpr int most = 64;
    // Pointers into argv, not copies. With "--runs=3" the name is not terminated where it ends,
    // hence the length kept beside each.
    const char* names[most];
    size_t lengths[most];
    int count = 0;
};

// False where option `arg` was seen already; else it is noted.
bool firstTime(SeenOptions* seen, const char* arg) {
    // The value is left out of the comparison, so "--runs=3" followed by "--runs 5" is found as a
    // repeat of the same six characters.
    const char* equals = std::strchr(arg, '=');
    const size_t length = equals != nullptr ? static_cast<size_t>(equals - arg) : std::strlen(arg);
    for (int k = 0; k < seen->count; ++k)
        if (seen->lengths[k] == length && std::strncmp(seen->names[k], arg, length) == 0) return false;
    if (seen->count < SeenOptions::most) {
        seen->names[seen->count] = arg;
        seen->lengths[seen->count++] = length;
    }
    return true;
}

}  // namespace

namespace {

// Why the modes and options read do not go together, or nullptr where they do:
// the modes each run on their own terms.
const char* modesClash(const CommandLine& options) {
    // The first clash found is the one reported, so the order of these tests decides the message
    // where several apply. stressSeconds other than 0 serves as "--stress was given", which holds
    // because parseDuration refuses a duration of zero.
    if (options.stressSeconds != 0 && options.runsGiven) return "--stress and --runs do not go together";
    if (options.eachProcessor && options.runsGiven) return "--each-processor and --runs do not go together";
    if (options.eachProcessor && options.threads != nullptr)
        return "--each-processor runs one worker: --threads does not go with it";
    if (options.passesGiven && !options.eachProcessor) return "--passes goes only with --each-processor";
    // The long screen is the two options together, so either one missing is a clash. The same
    // condition guards each option that belongs to that screen alone; a new one needs its own test
    // here.
    if ((options.cyclesGiven || options.orderGiven) && (!options.eachProcessor || options.stressSeconds == 0))
        return "--cycles and --order go only with --each-processor --stress";
    if (options.threadsPerCoreGiven && (!options.eachProcessor || options.stressSeconds == 0))
        return "--threads-per-core goes only with --each-processor --stress";
    if (options.parallelGiven && (!options.eachProcessor || options.stressSeconds == 0))
        return "--parallel goes only with --each-processor --stress";
    if (options.summaryOnly && (!options.eachProcessor || options.stressSeconds == 0))
        return "--summary-only goes only with --each-processor --stress";
    // Reached only for the long screen, since the test above has refused --summary-only anywhere
    // else.
    if (options.summaryOnly && options.json)
        return "--summary-only shortens the text: the JSON has the summary as \"summary\"";
    if (options.log != nullptr && !options.eachProcessor && options.stressSeconds == 0)
        return "--log goes only with --stress or --each-processor";
    // The plain run and plain --each-processor read engines[0] alone, so a second name would be
    // dropped without a word.
    if (options.engineCount > 1 && (!options.eachProcessor || options.stressSeconds == 0))
        return "--engine takes several engines only with --each-processor --stress";
    return nullptr;
}

}  // namespace

// Reads argv once from left to right and stops at the first error, so the error names the leftmost
// one. On false, `options` may be partly filled and must not be used. The file names and the
// --threads text in it point into argv, which has to outlive them.
bool parseCommandLine(int argc, const char* const* argv, CommandLine* options, char error[commandErrorSize]) {
    *options = CommandLine{};
    error[0] = '\0';
    SeenOptions seen;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* value = nullptr;
        // Values are not noted as options: isValueOption has already moved past them, so the same
        // text may be the value of two options.
        if (looksLikeOption(arg) && !firstTime(&seen, arg)) {
            const char* equals = std::strchr(arg, '=');
            // The precision of %.*s must be an int. It cuts the name before '=', so "--runs=5" is
            // reported as "--runs".
            const int length = equals != nullptr ? static_cast<int>(equals - arg) : static_cast<int>(std::strlen(arg));
            std::snprintf(error, commandErrorSize, "zrtbench: %.*s is given twice; give each option once (see zrtbench --help)",
                          length, arg);
            return false;
        }
        // Help and version end the parse here: later arguments are not read and clashes are not
        // looked for. "--help --bogus" shows the help, while "--bogus --help" is an error, as the
        // unknown option comes first.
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
        } else if (isValueOption(arg, "--runs", argc, argv, &i, &value)) {
            if (value == nullptr) {
                valueNeeded(error, "--runs", "a number of runs");
                return false;
            }
            if (!readRuns(value, &options->runs)) {
                commandError(error, "--runs takes a whole number from 1 to 1000, not", value);
                return false;
            }
            options->runsGiven = true;
        } else if (isValueOption(arg, "--threads", argc, argv, &i, &value)) {
            if (value == nullptr) {
                valueNeeded(error, "--threads", "a number of workers");
                return false;
            }
            // Kept as text: its upper limit is the number of processors, which the parser does not
            // know. checkThreads turns it into a number later, so "--threads abc" passes here.
            options->threads = value;
        } else if (isValueOption(arg, "--stress", argc, argv, &i, &value)) {
            if (value == nullptr) {
                valueNeeded(error, "--stress", "a duration such as 90s, 10m, 2h, 1h30m or 2d");
                return false;
            }
            if (!parseDuration(value, &options->stressSeconds)) {
                commandError(error, "--stress takes a duration such as 90s, 10m, 2h, 1h30m or 2d, not", value);
                return false;
            }
        } else if (isValueOption(arg, "--cycles", argc, argv, &i, &value)) {
            if (value == nullptr) {
                valueNeeded(error, "--cycles", "a number of cycles");
                return false;
            }
            // The limit is maxCycles, but the message spells it out as 100000, so the two have to
            // be changed together. The same goes for --runs, --parallel and --passes.
            if (!readCount(value, maxCycles, &options->cycles)) {
                commandError(error, "--cycles takes a whole number from 1 to 100000, not", value);
                return false;
            }
            options->cyclesGiven = true;
        } else if (isValueOption(arg, "--order", argc, argv, &i, &value)) {
            if (value == nullptr) {
                valueNeeded(error, "--order", "set or alternate");
                return false;
            }
            if (std::strcmp(value, "set") != 0 && std::strcmp(value, "alternate") != 0) {
                commandError(error, "--order takes set or alternate, not", value);
                return false;
            }
            // Only the two accepted words get this far, so anything that is not "alternate" is
            // "set".
            options->orderAlternate = std::strcmp(value, "alternate") == 0;
            options->orderGiven = true;
        } else if (isValueOption(arg, "--log", argc, argv, &i, &value)) {
            if (!fileNameGiven("--log", value, error)) return false;
            options->log = value;
        } else if (isValueOption(arg, "--engine", argc, argv, &i, &value)) {
            if (value == nullptr) {
                std::snprintf(error, commandErrorSize,
                              "zrtbench: --engine needs sse4.1, avx2, avx512 or widest (see zrtbench --help)");
                return false;
            }
            if (!readEngines(value, options, error)) return false;
        } else if (isValueOption(arg, "--threads-per-core", argc, argv, &i, &value)) {
            // A missing value and a wrong one share this message, so nullptr is replaced by a
            // string first: %s must not be given a null pointer.
            if (value == nullptr || (std::strcmp(value, "1") != 0 && std::strcmp(value, "2") != 0)) {
                commandError(error, "--threads-per-core takes 1 or 2, not", value != nullptr ? value : "");
                return false;
            }
            // The text is exactly "1" or "2" by now, so its first character is enough.
            options->threadsPerCore = value[0] == '2' ? 2 : 1;
            options->threadsPerCoreGiven = true;
        } else if (isValueOption(arg, "--parallel", argc, argv, &i, &value)) {
            if (value == nullptr) {
                valueNeeded(error, "--parallel", "a number of turns at once");
                return false;
            }
            if (!readCount(value, maxParallel, &options->parallel)) {
                commandError(error, "--parallel takes a whole number from 1 to 1024, not", value);
                return false;
            }
            options->parallelGiven = true;
        } else if (std::strcmp(arg, "--summary-only") == 0) {
            options->summaryOnly = true;
        } else if (std::strcmp(arg, "--each-processor") == 0) {
            options->eachProcessor = true;
        } else if (isValueOption(arg, "--passes", argc, argv, &i, &value)) {
            if (value == nullptr) {
                valueNeeded(error, "--passes", "a number of passes");
                return false;
            }
            if (!readCount(value, static_cast<uint32_t>(passCount), &options->passes)) {
                commandError(error, "--passes takes a whole number from 1 to 10, not", value);
                return false;
            }
            options->passesGiven = true;
        } else if (isValueOption(arg, "--metrics", argc, argv, &i, &value)) {
            if (!fileNameGiven("--metrics", value, error)) return false;
            // Checked while parsing, so that a name the collector would pass over is refused
            // before any run. Whether the file can be written is tested later, by runCommandLine.
            if (!promName(value)) {
                commandError(error, "--metrics takes a name ending in .prom, the only files node_exporter reads, not",
                             value);
                return false;
            }
            options->metrics = value;
        } else if (arg[0] == '-' && arg[1] != '\0') {
            // Options without a value also end here when given one: "--json=1" equals no name
            // above, as those are compared whole. A lone "-" fails the second test and becomes an
            // unexpected argument.
            commandError(error, "unknown option", arg);
            return false;
        } else {
            commandError(error, "unexpected argument", arg);
            return false;
        }
    }
    // Looked for only after the last argument, so the order on the command line does not matter:
    // "--passes 2 --each-processor" is as good as the other way round.
    const char* clash = modesClash(*options);
    if (clash != nullptr) {
        std::snprintf(error, commandErrorSize, "zrtbench: %s (see zrtbench --help)", clash);
        return false;
    }
    return true;
}

// Runs after a successful parse and before anything renders. `allowed` has the engines this
// machine may use; a named engine outside it is an error, not replaced by a narrower one, and one
// such name refuses the whole list.
bool chooseEngines(CommandLine* options, uint32_t allowed, char error[commandErrorSize]) {
    if (options->engineWidest) {
        // The loop keeps the last allowed engine, so LaneEngine has to be ordered from narrowest
        // to widest. Where none is allowed sse41 stays, and the call still succeeds.
        options->engines[0] = LaneEngine::sse41;
        for (int e = 0; e < laneEngineCount; ++e)
            if (engineAllowed(allowed, static_cast<LaneEngine>(e))) options->engines[0] = static_cast<LaneEngine>(e);
        return true;
    }
    for (int i = 0; i < options->engineCount; ++i) {
        if (engineAllowed(allowed, options->engines[i])) continue;
        // strcat checks no size, so all the names in laneEngineNames with their separators must
        // fit here; keep that in mind when adding an engine.
        char here[64] = "";
        for (int e = 0; e < laneEngineCount; ++e)
            if (engineAllowed(allowed, static_cast<LaneEngine>(e))) {
                if (here[0] != '\0') std::strcat(here, ", ");
                std::strcat(here, laneEngineNames[e]);
            }
        std::snprintf(error, commandErrorSize, "zrtbench: this processor has no %s (engines here: %s)",
                      laneEngineInstructions[static_cast<int>(options->engines[i])], here[0] != '\0' ? here : "none");
        return false;
    }
    return true;
}

// Sums number and unit pairs: "1h30m" adds 1 x 3600, then 30 x 60, and gives 5400. `seconds` is
// written only on success.
bool parseDuration(const char* text, uint32_t* seconds) {
    // 100 days are 8640000 seconds, well within the 32 bits of the result.
    constexpr uint64_t most = 100u * 24 * 3600;
    const char units[] = "dhms";
    const uint64_t unitSeconds[] = {24 * 3600, 3600, 60, 1};
    uint64_t total = 0;
    // An index into `units`, one past the last unit used. After "30m" it is 3, so in "30m1h" the
    // search for 'h' starts at 's' and fails; a repeated unit fails in the same way.
    int nextUnit = 0;  // units go from days down to seconds, each at most once
    const char* c = text;
    // The body runs at least once, so that an empty text is refused for its missing digits and
    // does not pass as a duration of nothing.
    do {
        uint64_t value = 0;
        const char* digits = c;
        for (; *c >= '0' && *c <= '9'; ++c) {
            value = value * 10 + static_cast<uint64_t>(*c - '0');
            // Keeps the product below in range: at most 8640000 x 86400, some 7.5 x 10^11, which
            // 64 bits hold easily.
            if (value > most) return false;
        }
        // Every number has its unit letter; a number alone ends at the NUL,
        // past which nothing may be read.
        if (c == digits || *c == '\0') return false;
        int unit = nextUnit;
        while (unit < 4 && units[unit] != *c) ++unit;
        // An unknown letter and one out of order both end at 4, past the last unit.
        if (unit == 4) return false;
        total += value * unitSeconds[unit];
        // The limit holds for the sum as well as for each number: "100d" is accepted, "100d1s" is
        // one second too long.
        if (total > most) return false;
        nextUnit = unit + 1;
        ++c;
    } while (*c != '\0');
    // "0s" is well formed but refused, because 0 in stressSeconds means that no --stress was
    // given.
    if (total == 0) return false;
    *seconds = static_cast<uint32_t>(total);
    return true;
}

// Turns the text that parseCommandLine kept into a number, now that the processors are known.
// `threads` is 0 unless a valid number was read, also after an error.
bool checkThreads(const CommandLine& options, int processors, uint32_t* threads, char error[commandErrorSize]) {
    *threads = 0;
    if (options.threads == nullptr) return true;
    uint32_t value = 0;
    bool number = *options.threads != '\0';
    for (const char* c = options.threads; number && *c != '\0'; ++c) {
        // `value` is tested before the digit is added, so it goes at most one digit past
        // maxWorkers before the next character ends the loop and it cannot grow until it wraps.
        number = *c >= '0' && *c <= '9' && value <= static_cast<uint32_t>(maxWorkers);
        // Also runs for the character that was just refused, but the result is then not used: "4x"
        // leaves 112 in `value`, with `number` false.
        value = value * 10 + static_cast<uint32_t>(*c - '0');
    }
    // `processors` is tested before its cast, which would turn a negative count into a huge limit.
    if (number && value >= 1 && processors >= 1 && value <= static_cast<uint32_t>(processors)) {
        *threads = value;
        return true;
    }
    // The range shown never ends below 1, even where no processors were counted.
    std::snprintf(error, commandErrorSize, "zrtbench: --threads takes a whole number from 1 to %d, not '%s' (see zrtbench --help)",
                  processors > 1 ? processors : 1, options.threads);
    return false;
}
