// The platform services that only the Linux program's screening modes use:
// the machine's own reports (machine checks, clocks and temperatures, the
// topology, versions), the log that outlives the process, and a file
// replaced whole. Implemented by linux/ and the recording fake; the Windows
// program, which has no options, links none of them, and the driver, which
// both programs share, includes none of them.
#pragma once

#include <cstdint>
#include <string>

// --- The machine's own reports ----------------------------------------------

// What the value of a reading below is where the kernel does not show it.
constexpr int64_t notShown = INT64_MIN;

// One processor's counts from the kernel's interrupt table, each notShown
// where the kernel shows no such line, or does not list the processor.
struct MachineChecks {
    int64_t exceptions;  // MCE: machine-check exceptions
    int64_t deferred;    // DFR: deferred errors
    int64_t corrected;   // THR: corrected-error threshold interrupts
    int64_t thermal;     // TRM: thermal event interrupts
};
// The counts of the processor the system numbers `processor`, now.
void machineChecksRead(int processor, MachineChecks* counts);
// The counts of the first `count` processors this process may use, by
// ordinal, from one reading of the table.
void machineChecksReadOrdinals(int count, MachineChecks* byOrdinal);

// One processor's clock and temperature as the kernel exposes them to any
// user, each notShown where it exposes none.
struct ProcessorSensors {
    int64_t clockKHz;
    int64_t milliCelsius;
};
// The readings of the processor the system numbers `processor`, now.
void processorSensorsRead(int processor, ProcessorSensors* readings);

// Where a processor sits in the machine, as the system shows it to any user:
// its core (shared with its sibling threads), its core complex (the
// processors of one L3 cache, or of one die where no L3 is shown) and its
// package. Cores and complexes are numbered from 0 over the whole machine in
// the order of their lowest processor, whatever processors the process may
// use, so that two runs under different sets name them alike; -1 where not shown.
struct ProcessorPlace {
    int32_t core;
    int32_t thread;   // its place among its core's threads, from 0
    int32_t complex;
    int32_t package;  // the system's own number for it
};
// What the system showed of the machine's topology: nothing (every place
// -1: processors are then known by their numbers alone), cores and packages
// with each die standing for a complex, or cores, L3 caches and packages.
enum class TopologyShown : uint8_t { none, dies, caches };
// The places of the first `count` processors this process may use, by ordinal.
TopologyShown processorPlaces(int count, ProcessorPlace* byOrdinal);

// The kernel's release and the processor's microcode revision, "" where not known.
void systemVersions(char kernel[64], char microcode[32]);
// The id of this boot of the system, new each time the machine starts (a
// UUID's 36 characters), "" where not known: a log that names it tells a
// screen stopped in this boot from a machine that has started again since.
void bootIdentity(char id[40]);

// --- The log ----------------------------------------------------------------

// A log that outlives the process: opens `path` for appending, creating it,
// after handing each line it already holds (without its line break, lines
// longer than logLineSize left out) to eachLine. False, with the reason in
// `error`, where it cannot be read or written, and where what is at `path` is
// not a regular file of the process's own user with no other name: a link
// (never followed), a FIFO, a device, a file of another user, a hard link.
constexpr int logLineSize = 4096;
bool logOpen(const char* path, void (*eachLine)(const char* line), char error[128]);
// Appends `line` and a line break and returns once both are on the disk
// (fdatasync). False, with the system's reason in `error`, where they could
// not be written; also where the write has not returned 3 s after a stop
// was asked (stopAsked), after which the log takes no more lines. A second
// interrupt meanwhile ends the process as it does in a run.
bool logAppend(const char* line, char error[128]);

// --- Files the modes write --------------------------------------------------

// Replaces `path` with `text`: a temporary file in the same folder (hidden,
// and not ending as the target does, so a collector reading the folder never
// takes it), flushed to disk, renamed over the old one, the rename flushed too. False, with the reason in `why`, where it could
// not be, and where what is at `path` is not a regular file (a link, a FIFO,
// a device, a folder, never followed); the old file is then left as it was.
bool replaceFile(const char* path, const std::string& text, std::string* why);
// Before the first run: whether replaceFile could replace `path`, its folder
// there and taking a new file, nothing but a regular file at the path. False
// with the reason in `why`.
bool replaceCheck(const char* path, std::string* why);
// Whether paths `a` and `b` name one file: the same file where both are
// there, the same name in the same folder where neither is yet.
bool sameFile(const char* a, const char* b);
