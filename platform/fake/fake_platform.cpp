// The recording fake platform: logs every call, runs workers sequentially
// when they are waited for, and checks the order the contract asks for.
#include "fake_platform.h"

#include <cstring>

// Answers the platform calls from a script and keeps what was asked: the caller sets fields of one
// global struct, runs code against these functions, then looks at the recorded calls, texts and
// misuse count. A worker is a slot that goes from free through created and resumed to ended, and
// back to free when closed. Its entry runs inside workerWaitAll on the waiting thread, so results
// do not depend on scheduling. Clocks and counters move by a set step per call, not with time.
// fakeReset comes first, as it sets the defaults and frees the slots.
FakePlatform fake;

namespace {

// free has to stay first, with value 0: fakeReset clears the slots with memset and relies on zero
// bytes meaning free.
enum class SlotState : uint8_t { free, created, resumed, ended };

struct FakeWorker {
    SlotState state;
    WorkerEntry entry;
    int32_t ordinal;  // pinned to, -1 for none
};

FakeWorker workers[maxWorkers];

// Kept outside the struct, so fakeReset leaves them pointing where fakeWatch last set them. While
// null they read as 0.
const int32_t* watchedNextRow;
const int32_t* watchedViewIndex;
const uint32_t* watchedPaletteEntry;

int32_t readWatched(const int32_t* word) { return word != nullptr ? *word : 0; }

uint32_t watchedPalette() { return watchedPaletteEntry != nullptr ? *watchedPaletteEntry : 0; }

// Each entry also takes the watched row and view index as they stand at the call, which shows how
// far the run had come when it was made.
void record(FakeCallKind kind, int worker, uint32_t value) {
    if (fake.callCount < fakeCallCapacity)
        fake.calls[fake.callCount] = {kind, worker, value, readWatched(watchedNextRow), readWatched(watchedViewIndex)};
    // Counts on past the capacity, so a callCount above fakeCallCapacity tells that later calls
    // were not stored.
    ++fake.callCount;
}

// Only the first message is kept, since later ones may just follow from it. The pointer is stored,
// not the text, so pass string literals.
void misuse(const char* what) {
    if (fake.misuse++ == 0) fake.firstMisuse = what;
}

// Checks the range before it indexes, then the state. A null return means the misuse is already
// noted and the caller has only to skip its work.
FakeWorker* workerOf(int worker, const char* call) {
    if (worker < 0 || worker >= maxWorkers || workers[worker].state == SlotState::free) {
        misuse(call);
        return nullptr;
    }
    return &workers[worker];
}

}  // namespace

void fakeReset() {
    std::memset(&fake, 0, sizeof(fake));
    std::memset(workers, 0, sizeof(workers));
    fake.processors = 1;
    fake.tickStep = 1;
    fake.scoreFromTicks = true;
    // One millisecond per clockNanos call, so with nanosStart 0 the calls are recorded as 0, 1, 2
    // and so on.
    fake.nanosStep = 1000000;
    fake.runWorkers = true;
    // Fills the frame with a marker, so pixels that were not drawn can be told from drawn ones.
    for (uint32_t& pixel : fake.frame) pixel = fakeUnwritten;
}

void fakeWatch(const int32_t* nextRow, const int32_t* viewIndex, const uint32_t* paletteEntry) {
    watchedNextRow = nextRow;
    watchedViewIndex = viewIndex;
    watchedPaletteEntry = paletteEntry;
}

bool finerWorkUnits() { return fake.finerUnits; }

void workersKeepOneLevel() {}

void workersRunOnPool() {}

void workersPrepare(int count) { record(FakeCallKind::workersPrepare, -1, static_cast<uint32_t>(count)); }

bool workerCreateSuspended(WorkerEntry entry, int worker) {
    // Counts attempts, refused ones included, so failCreate goes by attempt and not by worker:
    // failCreate[2] refuses the third call whatever its number. From the 65th attempt on, none is
    // refused by script.
    const int call = fake.createCalls++;
    bool created = !(call < 64 && fake.failCreate[call]);
    if (created && (worker < 0 || worker >= maxWorkers)) {
        misuse("worker number out of range");
        created = false;
    } else if (created && workers[worker].state != SlotState::free) {
        misuse("worker created twice");
        created = false;
    } else if (created && worker > 0 && workers[worker - 1].state == SlotState::free) {
        // A gap is only noted; the worker is still created.
        misuse("worker numbers with a gap");
    }
    // Recorded after the decision, so that the entry's value holds the outcome.
    record(FakeCallKind::workerCreate, worker, created ? 1 : 0);
    if (created) workers[worker] = {SlotState::created, entry, -1};
    return created;
}

void workerSetTimeCritical(int worker) {
    record(FakeCallKind::workerTimeCritical, worker, 0);
    if (FakeWorker* w = workerOf(worker, "priority of no worker"); w && w->state != SlotState::created)
        misuse("priority after resume");
}

void workerPin(int worker, int ordinal) {
    record(FakeCallKind::workerPin, worker, static_cast<uint32_t>(ordinal));
    if (FakeWorker* w = workerOf(worker, "pin of no worker")) {
        // A refused pin leaves the ordinal at -1, which workerRanOn then returns.
        if (w->state != SlotState::created) misuse("pin after resume");
        else w->ordinal = worker < fakeHungCapacity && fake.refusePin[worker] ? -1 : ordinal;
    }
}

void workerResume(int worker) {
    record(FakeCallKind::workerResume, worker, 0);
    if (FakeWorker* w = workerOf(worker, "resume of no worker")) {
        if (w->state != SlotState::created) misuse("resume twice");
        else w->state = SlotState::resumed;
    }
}

bool workerWaitAll(int count) {
    record(FakeCallKind::workerWaitAll, -1, static_cast<uint32_t>(count));
    // Raised before any entry runs, so code inside an entry already sees this wait's number: with
    // stopAfterWaits 1, stopAsked is true during the first wait.
    ++fake.waits;
    bool allEnded = true;
    for (int i = 0; i < count; ++i) {
        FakeWorker* w = workerOf(i, "wait for no worker");
        if (w == nullptr) continue;
        // A worker that ended in an earlier wait counts as not resumed here too.
        if (w->state != SlotState::resumed) {
            misuse("wait for a worker not resumed");
            continue;
        }
        // A hung worker never runs, nor ends.
        if (i < fakeHungCapacity && fake.hung[i] && fake.waits >= fake.hungFromWait) {
            allEnded = false;
            continue;
        }
        // In number order, one after another: deterministic, and every row
        // still goes to exactly one worker.
        if (fake.runWorkers) (fake.entryOverride != nullptr ? fake.entryOverride : w->entry)(i);
        // With runWorkers off the entry is skipped, but the worker is still counted and ended, so
        // it can be closed.
        ++fake.workersRun;
        w->state = SlotState::ended;
    }
    return allEnded;
}

int workerRanOn(int worker) {
    record(FakeCallKind::workerRanOn, worker, 0);
    FakeWorker* w = workerOf(worker, "processor of no worker");
    if (w != nullptr && w->state == SlotState::created) misuse("processor of a worker not resumed");
    return w != nullptr ? w->ordinal : -1;
}

uint64_t processCpuNanos() {
    record(FakeCallKind::processCpuNanos, -1, 0);
    // The counter is raised first, so a step of 5 gives 5, 10, 15.
    return fake.processCpuStep * static_cast<uint64_t>(++fake.processCpuCalls);
}

bool workerEnded(int worker) {
    record(FakeCallKind::workerEnded, worker, 0);
    FakeWorker* w = workerOf(worker, "end of no worker");
    // Only a resumed slot is still running; a created one, or none at all, answers true.
    return w == nullptr || w->state != SlotState::resumed;
}

void workerClose(int worker) {
    record(FakeCallKind::workerClose, worker, 0);
    if (FakeWorker* w = workerOf(worker, "close of no worker")) {
        if (w->state != SlotState::ended) misuse("close of a worker not ended");
        // Frees the slot even after a misuse, so the number can be created again.
        w->state = SlotState::free;
    }
}

void workerViewSpan(uint64_t* firstStartNanos, uint64_t* lastEndNanos) {
    record(FakeCallKind::workerViewSpan, -1, 0);
    *firstStartNanos = 0;
    *lastEndNanos = 0;
    // The span goes by the number of waits: start 100, step 50 and length 30 give 200 to 230 after
    // the third wait. Before the first wait, or with step 0, both ends stay 0.
    if (fake.spanStep == 0 || fake.waits == 0) return;
    *firstStartNanos = fake.spanStart + static_cast<uint64_t>(fake.waits - 1) * fake.spanStep;
    *lastEndNanos = *firstStartNanos + fake.spanLength;
}

void processStart() { record(FakeCallKind::processStart, -1, 0); }

void workerTimes(int worker, uint64_t* cpuMicros, uint64_t* runMicros) {
    record(FakeCallKind::workerTimes, worker, 0);
    *cpuMicros = 0;
    *runMicros = 0;
    FakeWorker* w = workerOf(worker, "times of no worker");
    // Closing frees the slot, so times must be asked for before workerClose; after it both stay 0.
    if (w == nullptr) return;
    if (w->state != SlotState::ended) misuse("times of a worker not ended");
    *cpuMicros = fake.workerCpuMicros[worker];
    *runMicros = fake.workerRunMicros[worker];
}

uint32_t processCpuQuota() {
    record(FakeCallKind::processCpuQuota, -1, fake.cpuQuotaMilli);
    return fake.cpuQuotaMilli;
}

int processorCount() {
    record(FakeCallKind::processorCount, -1, static_cast<uint32_t>(fake.processors));
    return fake.processors;
}

void processRaisePriority() { record(FakeCallKind::processRaisePriority, -1, 0); }

uint32_t tickCount() {
    // The first call returns tickStart itself, and the sum wraps at 32 bits as unsigned arithmetic
    // does.
    const uint32_t tick = fake.tickStart + static_cast<uint32_t>(fake.tickCalls++) * fake.tickStep;
    record(FakeCallKind::tickCount, -1, tick);
    return tick;
}

uint64_t clockNanos() {
    const uint64_t nanos = fake.nanosStart + static_cast<uint64_t>(fake.nanosCalls++) * fake.nanosStep;
    // Recorded in milliseconds, as an entry's value has only 32 bits.
    record(FakeCallKind::clockNanos, -1, static_cast<uint32_t>(nanos / 1000000));
    return nanos;
}

bool scoreFromTicks() { return fake.scoreFromTicks; }

void messageBox(const char* text, const char* caption) {
    record(FakeCallKind::messageBox, -1, 0);
    // Copies at most size - 1 bytes; the last byte, zero since fakeReset, ends a text that was
    // cut.
    std::strncpy(fake.messageText, text, sizeof(fake.messageText) - 1);
    std::strncpy(fake.messageCaption, caption, sizeof(fake.messageCaption) - 1);
}

void processExit(int exitCode) {
    record(FakeCallKind::processExit, -1, static_cast<uint32_t>(exitCode));
    // Throws in place of ending the process, so the caller's remaining code does not run and the
    // exit can be caught. Thrown from an entry, it leaves workerWaitAll with that slot still
    // resumed.
    throw FakeExit{};
}

// The value is the watched palette entry, which shows whether it was set before the display
// opened.
void displayOpen() { record(FakeCallKind::displayOpen, -1, watchedPalette()); }

FrameTarget displayLock() {
    record(FakeCallKind::displayLock, -1, watchedPalette());
    return {reinterpret_cast<uint8_t*>(fake.frame), fakeFramePitch};
}

void displayClose() { record(FakeCallKind::displayClose, -1, 0); }

const char* platformName() { return "fake platform"; }

void messageBoxOnly(const char* text, const char* caption) {
    record(FakeCallKind::messageBoxOnly, -1, 0);
    std::strncpy(fake.boxText, text, sizeof(fake.boxText) - 1);
    std::strncpy(fake.boxCaption, caption, sizeof(fake.boxCaption) - 1);
}

bool errorIsTerminal() {
    record(FakeCallKind::errorIsTerminal, -1, fake.errorTerminal);
    return fake.errorTerminal;
}

bool outputClosedAtStart() { return false; }

void interruptAsksStop() { record(FakeCallKind::interruptAsksStop, -1, 0); }

bool stopAsked() { return fake.stopAfterWaits != 0 && fake.waits >= fake.stopAfterWaits; }

const char* stopSignalName() {
    if (!stopAsked()) return nullptr;
    return fake.stopSignal != nullptr ? fake.stopSignal : "SIGINT";
}

int processorNumber(int ordinal) {
    // With processorBase 8 and 4 processors, ordinal 3 is number 11 and ordinal 4 gives -1.
    return ordinal >= 0 && ordinal < fake.processors ? fake.processorBase + ordinal : -1;
}

void progressLine(const char* line) {
    record(FakeCallKind::progressLine, -1, 0);
    ++fake.progressLines;
    std::strncpy(fake.progress, line, sizeof(fake.progress) - 1);
}

void machineChecksRead(int processor, MachineChecks* counts) {
    ++fake.machineCheckReads;
    *counts = fake.machineChecks;
    if (!fake.risingSet || processor != fake.risingProcessor) return;
    // Only reads of the rising processor count, and the first already includes a rise: 10
    // corrected rising by 2 reads 12, 14, 16. A count that is notShown stays so.
    const int64_t reads = ++fake.risingReads;
    const auto rise = [reads](int64_t count, int64_t by) { return count == notShown ? count : count + by * reads; };
    const MachineChecks& by = fake.risingBy;
    *counts = {rise(counts->exceptions, by.exceptions), rise(counts->deferred, by.deferred),
               rise(counts->corrected, by.corrected), rise(counts->thermal, by.thermal)};
}

void machineChecksReadOrdinals(int count, MachineChecks* byOrdinal) {
    for (int k = 0; k < count; ++k) machineChecksRead(processorNumber(k), &byOrdinal[k]);
}

void processorSensorsRead(int, ProcessorSensors* readings) {
    // One counter serves all processors, so the rise follows the order of reads; the first read is
    // unchanged.
    const int64_t rise = fake.sensorsRiseBy * fake.sensorReads++;
    *readings = fake.sensors;
    if (readings->clockKHz != notShown) readings->clockKHz += rise;
    if (readings->milliCelsius != notShown) readings->milliCelsius += rise;
}

TopologyShown processorPlaces(int count, ProcessorPlace* byOrdinal) {
    for (int k = 0; k < count; ++k)
        byOrdinal[k] = fake.topology == TopologyShown::none || k >= maxWorkers ? ProcessorPlace{-1, -1, -1, -1}
                                                                              : fake.places[k];
    return fake.topology;
}

void systemVersions(char kernel[64], char microcode[32]) {
    std::strcpy(kernel, "6.1.0-fake");
    std::strcpy(microcode, "0x1");
}

void bootIdentity(char id[40]) { std::memcpy(id, fake.bootId, sizeof fake.bootId); }

bool logOpen(const char*, void (*eachLine)(const char* line), char error[128]) {
    if (fake.logRefused) {
        std::strcpy(error, "Permission denied");
        return false;
    }
    // The same buffer is used for each line, so eachLine has to copy what it wants to keep.
    static char line[logLineSize];
    for (const char* c = fake.logHeld; *c != '\0';) {
        const size_t length = std::strcspn(c, "\n");
        // Empty lines and lines too long for the buffer are skipped, not cut.
        if (length > 0 && length < sizeof line) {
            std::memcpy(line, c, length);
            line[length] = '\0';
            eachLine(line);
        }
        // Steps over the newline only where there is one, so a last line without it is still
        // passed on and the loop stops at the terminator.
        c += length + (c[length] == '\n');
    }
    return true;
}

bool logAppend(const char* line, char error[128]) {
    // With logFailsFrom 3, two appends pass and the third and later ones fail. Appends are not
    // counted while it is 0.
    if (fake.logFailsFrom != 0 && ++fake.logAppends >= fake.logFailsFrom) {
        std::strcpy(error, stopAsked() ? "its write has not returned 3 s after the stop was asked"
                                       : "No space left on device");
        return false;
    }
    const size_t used = std::strlen(fake.logAppended);
    // The 2 is for the newline and the terminator.
    if (used + std::strlen(line) + 2 > sizeof fake.logAppended) {
        std::strcpy(error, "No space left on device");
        return false;
    }
    std::strcat(fake.logAppended, line);
    std::strcat(fake.logAppended, "\n");
    return true;
}

bool replaceFile(const char* path, const std::string& text, std::string* why) {
    if (fake.replaceRefusal != nullptr) {
        *why = fake.replaceRefusal;
        return false;
    }
    // Checked before anything is copied, so a refusal leaves the previous replacement's path and
    // text in place.
    if (std::strlen(path) >= sizeof fake.replacedPath || text.size() >= sizeof fake.replacedText) {
        *why = "longer than the fake records";
        return false;
    }
    std::strcpy(fake.replacedPath, path);
    std::memcpy(fake.replacedText, text.data(), text.size());
    fake.replacedText[text.size()] = '\0';
    ++fake.replacements;
    return true;
}

bool replaceCheck(const char*, std::string* why) {
    if (fake.replaceRefusal == nullptr) return true;
    *why = fake.replaceRefusal;
    return false;
}

bool sameFile(const char*, const char*) { return fake.sameFiles; }
