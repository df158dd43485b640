// The Linux program's options: argv read in order into a CommandLine, and
// --threads checked against the processors.
#include "options.h"

#include <cstdio>
#include <cstring>

#include "run_state.h"

// Arguments become settings in two stages. parseCommandLine checks the form of the options and the
// range of --runs at once, but keeps --threads as raw text, because its upper limit is a processor
// count that only checkThreads is given. So parseCommandLine has to fill the CommandLine before
// checkThreads reads it. Both report a failure by returning false with one line in the caller's
// buffer; neither prints nor ends the process. The limit 1000 is typed out here and in the --runs
// message, so a change of maxRuns needs both edited.
const char usageText[] =
    "Usage: zrtbench [--headless] [--json] [--runs N] [--threads N]\n"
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
    "\n"
    "While a run goes and standard error is a terminal, one line there shows the\n"
    "run, the pass, the view and the seconds so far.\n"
    "\n"
    "Exit status: 0 done, 1 another benchmark runs or the result cannot be written,\n"
    "2 bad command line (nothing run), 3 a result check failed.\n";

namespace {

// snprintf cuts a long argument to fit the buffer and still ends it with a NUL.
void commandError(char error[commandErrorSize], const char* what, const char* argument) {
    std::snprintf(error, commandErrorSize, "zrtbench: %s '%s' (see zrtbench --help)", what, argument);
}

// A decimal count from 1 to maxRuns, digits only.
bool readRuns(const char* text, uint32_t* runs) {
    if (*text == '\0') return false;
    uint32_t value = 0;
    // "250" goes 2, 25, 250. "1001" is refused at its last digit, and a sign or blank at once;
    // leading zeros pass, so "007" is 7.
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return false;
        value = value * 10 + static_cast<uint32_t>(*c - '0');
        if (value > maxRuns) return false;  // also stops the sum long before it could wrap
    }
    // Catches "0" and "000", which pass the digit loop. `*runs` is written only on success.
    if (value == 0) return false;
    *runs = value;
    return true;
}

}  // namespace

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
            // The tests above guarantee that arg[6] is either '=' or the closing NUL. In the
            // separate form ++i consumes the next argument whatever it is, so "--runs --json"
            // fails naming '--json' as the number.
            const char* value = arg[6] == '=' ? arg + 7 : (i + 1 < argc ? argv[++i] : nullptr);
            if (value == nullptr) {
                std::snprintf(error, commandErrorSize, "zrtbench: --runs needs a number of runs (see zrtbench --help)");
                return false;
            }
            if (!readRuns(value, &options->runs)) {
                commandError(error, "--runs takes a whole number from 1 to 1000, not", value);
                return false;
            }
            // Lets "--runs 1" be told from the default of one run.
            options->runsGiven = true;
        } else if (std::strcmp(arg, "--threads") == 0 || std::strncmp(arg, "--threads=", 10) == 0) {
            const char* value = arg[9] == '=' ? arg + 10 : (i + 1 < argc ? argv[++i] : nullptr);
            if (value == nullptr) {
                std::snprintf(error, commandErrorSize, "zrtbench: --threads needs a number of workers (see zrtbench --help)");
                return false;
            }
            // Only the pointer is kept, so argv must outlive the options. Even "--threads=" with
            // nothing after it is accepted here and refused by checkThreads.
            options->threads = value;
        } else if (arg[0] == '-' && arg[1] != '\0') {
            commandError(error, "unknown option", arg);
            return false;
        } else {
            commandError(error, "unexpected argument", arg);
            return false;
        }
    }
    return true;
}

bool checkThreads(const CommandLine& options, int processors, uint32_t* threads, char error[commandErrorSize]) {
    *threads = 0;
    if (options.threads == nullptr) return true;
    uint32_t value = 0;
    bool number = *options.threads != '\0';
    for (const char* c = options.threads; number && *c != '\0'; ++c) {
        // The bound is tested before the next digit is added, so a long number clears `number`
        // before a wrapped value could count. After a non-digit the value is meaningless, but
        // `number` is already false.
        number = *c >= '0' && *c <= '9' && value <= static_cast<uint32_t>(maxWorkers);
        value = value * 10 + static_cast<uint32_t>(*c - '0');
    }
    if (number && value >= 1 && processors >= 1 && value <= static_cast<uint32_t>(processors)) {
        *threads = value;
        return true;
    }
    // With no processors every number is refused, and the range is still shown as 1 to 1.
    std::snprintf(error, commandErrorSize, "zrtbench: --threads takes a whole number from 1 to %d, not '%s' (see zrtbench --help)",
                  processors > 1 ? processors : 1, options.threads);
    return false;
}
