// The recording fake platform: logs every call, runs workers sequentially
// when they are waited for, and checks the order the contract asks for.
#include "fake_platform.h"

#include <cstring>

FakePlatform fake;

namespace {

enum class SlotState : uint8_t { free, created, resumed, ended };

struct FakeWorker {
    SlotState state;
    WorkerEntry entry;
    int worker;
};

FakeWorker workers[maxWorkers];

const int32_t* watchedNextRow;
const int32_t* watchedViewIndex;
const uint32_t* watchedPaletteEntry;

int32_t readWatched(const int32_t* word) { return word != nullptr ? *word : 0; }

uint32_t watchedPalette() { return watchedPaletteEntry != nullptr ? *watchedPaletteEntry : 0; }

void record(FakeCallKind kind, WorkerHandle handle, uint32_t value) {
    if (fake.callCount < fakeCallCapacity)
        fake.calls[fake.callCount] = {kind, handle, value, readWatched(watchedNextRow), readWatched(watchedViewIndex)};
    ++fake.callCount;
}

void misuse(const char* what) {
    if (fake.misuse++ == 0) fake.firstMisuse = what;
}

FakeWorker* workerOf(WorkerHandle handle, const char* call) {
    if (handle < 1 || handle > maxWorkers || workers[handle - 1].state == SlotState::free) {
        misuse(call);
        return nullptr;
    }
    return &workers[handle - 1];
}

}  // namespace

void fakeReset() {
    std::memset(&fake, 0, sizeof(fake));
    std::memset(workers, 0, sizeof(workers));
    fake.processMask = 0x1;
    fake.systemMask = 0x1;
    fake.tickStep = 1;
    fake.runWorkers = true;
    for (uint32_t& pixel : fake.frame) pixel = fakeUnwritten;
}

void fakeWatch(const int32_t* nextRow, const int32_t* viewIndex, const uint32_t* paletteEntry) {
    watchedNextRow = nextRow;
    watchedViewIndex = viewIndex;
    watchedPaletteEntry = paletteEntry;
}

WorkerHandle workerCreateSuspended(WorkerEntry entry, int worker) {
    const int call = fake.createCalls++;
    if (call < 64 && fake.failCreate[call]) {
        record(FakeCallKind::workerCreate, 0, static_cast<uint32_t>(worker));
        return 0;
    }
    for (int i = 0; i < maxWorkers; ++i) {
        if (workers[i].state != SlotState::free) continue;
        workers[i] = {SlotState::created, entry, worker};
        record(FakeCallKind::workerCreate, static_cast<WorkerHandle>(i + 1), static_cast<uint32_t>(worker));
        return static_cast<WorkerHandle>(i + 1);
    }
    misuse("more than 32 workers alive");
    record(FakeCallKind::workerCreate, 0, static_cast<uint32_t>(worker));
    return 0;
}

void workerSetTimeCritical(WorkerHandle handle) {
    record(FakeCallKind::workerTimeCritical, handle, 0);
    if (FakeWorker* w = workerOf(handle, "priority of no worker"); w && w->state != SlotState::created)
        misuse("priority after resume");
}

void workerSetAffinity(WorkerHandle handle, uint32_t mask) {
    record(FakeCallKind::workerAffinity, handle, mask);
    if (FakeWorker* w = workerOf(handle, "affinity of no worker"); w && w->state != SlotState::created)
        misuse("affinity after resume");
}

void workerResume(WorkerHandle handle) {
    record(FakeCallKind::workerResume, handle, 0);
    if (FakeWorker* w = workerOf(handle, "resume of no worker")) {
        if (w->state != SlotState::created) misuse("resume twice");
        else w->state = SlotState::resumed;
    }
}

void workerWaitAll(int count, const WorkerHandle* handles) {
    record(FakeCallKind::workerWaitAll, 0, static_cast<uint32_t>(count));
    for (int i = 0; i < count; ++i) {
        FakeWorker* w = workerOf(handles[i], "wait for no worker");
        if (w == nullptr) continue;
        if (w->state != SlotState::resumed) {
            misuse("wait for a worker not resumed");
            continue;
        }
        // In handle order, one after another: deterministic, and every row
        // still goes to exactly one worker.
        if (fake.runWorkers) w->entry(w->worker);
        ++fake.workersRun;
        w->state = SlotState::ended;
    }
}

void workerClose(WorkerHandle handle) {
    record(FakeCallKind::workerClose, handle, 0);
    if (FakeWorker* w = workerOf(handle, "close of no worker")) {
        if (w->state != SlotState::ended) misuse("close of a worker not ended");
        w->state = SlotState::free;
    }
}

void processStart() { record(FakeCallKind::processStart, 0, 0); }

void processAffinity(uint32_t* processMask, uint32_t* systemMask) {
    record(FakeCallKind::processAffinity, 0, fake.processMask);
    *processMask = fake.processMask;
    *systemMask = fake.systemMask;
}

void processRaisePriority() { record(FakeCallKind::processRaisePriority, 0, 0); }

uint32_t tickCount() {
    const uint32_t tick = fake.tickStart + static_cast<uint32_t>(fake.tickCalls++) * fake.tickStep;
    record(FakeCallKind::tickCount, 0, tick);
    return tick;
}

void messageBox(const char* text, const char* caption) {
    record(FakeCallKind::messageBox, 0, 0);
    std::strncpy(fake.messageText, text, sizeof(fake.messageText) - 1);
    std::strncpy(fake.messageCaption, caption, sizeof(fake.messageCaption) - 1);
}

void processExit(int exitCode) {
    record(FakeCallKind::processExit, 0, static_cast<uint32_t>(exitCode));
    throw FakeExit{};
}

void displayOpen() { record(FakeCallKind::displayOpen, 0, watchedPalette()); }

FrameTarget displayLock() {
    record(FakeCallKind::displayLock, 0, watchedPalette());
    return {reinterpret_cast<uint8_t*>(fake.frame), fakeFramePitch};
}

void displayClose() { record(FakeCallKind::displayClose, 0, 0); }
