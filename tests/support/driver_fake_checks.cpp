// Checks over the fake platform's log shared by the schedule and run tests.
#include "driver_fake_checks.h"

#include "report.h"
#include "result_check.h"

// Every test of the driver sees the fake's log with the run state and the
// palette as they were at each call.
const bool fakeWatches = (fakeWatch(&runState.nextRow, &runState.viewIndex, &palette[1]), true);

// FakeExit thrown anywhere below runBenchmark unwinds to here and gives true; a plain return gives
// false. Exceptions of other types pass through to the test.
bool runBenchmarkToExit() {
    try {
        runBenchmark();
    } catch (const FakeExit&) {
        return true;
    }
    return false;
}

void resetRunState() {
    clearRowRecords();  // a test's worker may write no record: none of an earlier test's stays
    runState = RunState{};
    runCheck = RunCheck{};
    reportNotes[0] = '\0';
    // The pitch is in bytes, so frameTarget gets the same row layout that onlySquareWritten later
    // reads back from fake.frame.
    frameTarget = {reinterpret_cast<uint8_t*>(fake.frame), fakeFramePitch};
}

namespace {

// Both upper bounds matter: should callCount exceed fakeCallCapacity, the index still stays within
// the array. A negative i is not checked, so callers count up from 0 or more.
const FakeCall* callAt(int i) { return i < fake.callCount && i < fakeCallCapacity ? &fake.calls[i] : nullptr; }

// Success also means that callAt(at) is not null, which lets scheduleFollows dereference the same
// entry straight afterwards. Worker -1 is expected for calls that belong to no single worker; view
// serves only the failure message.
testing::AssertionResult expectCall(int at, FakeCallKind kind, int worker, int view) {
    const FakeCall* call = callAt(at);
    if (call == nullptr) return testing::AssertionFailure() << "log ends at call " << at << " in view " << view;
    if (call->kind != kind || call->worker != worker)
        return testing::AssertionFailure() << "call " << at << " in view " << view << ": kind "
                                           << static_cast<int>(call->kind) << " worker " << call->worker
                                           << ", want kind " << static_cast<int>(kind) << " worker " << worker;
    return testing::AssertionSuccess();
}

}  // namespace

// The cursor `at` moves one log entry per expected call, so an extra, missing or swapped call
// fails at the first entry that differs. A view with workers takes 6 + wanted + 6 * started
// entries: 20 for two wanted and two started. order needs at least viewTotal entries, and *next is
// written only on success.
testing::AssertionResult scheduleFollows(int from, int wanted, int started, const int32_t* order, int viewTotal,
                                         int* next) {
    int at = from;
    for (int v = 0; v < viewTotal; ++v) {
        int made = 0;
        // The clock is read before the first create, after the last resume,
        // on the wait's return and after the last close, and nowhere else.
        if (auto r = expectCall(at++, FakeCallKind::clockNanos, -1, v); !r) return r;
        // i counts attempts while made counts successes. With wanted = 3 and the second creation
        // failing, the log must show workers 0, 1, 1, and made ends at 2.
        for (int i = 0; i < wanted; ++i, ++at) {
            const FakeCall* call = callAt(at);
            if (call == nullptr || call->kind != FakeCallKind::workerCreate)
                return testing::AssertionFailure() << "view " << v << ": creation " << i << " missing at call " << at;
            if (call->viewIndex != order[v])
                return testing::AssertionFailure() << "view " << v << " renders view " << call->viewIndex
                                                   << ", want " << order[v];
            if (call->worker != made)
                return testing::AssertionFailure() << "view " << v << ": creation " << i << " is worker "
                                                   << call->worker << ", want " << made;
            // A creation that failed leaves its number to the next one.
            if (call->value == 1) ++made;
        }
        if (made != started)
            return testing::AssertionFailure() << "view " << v << ": " << made << " workers, want " << started;
        // With no worker there is nothing to pin, resume, wait for or close, so the closing clock
        // read must follow the creations directly.
        if (made == 0) {
            if (auto r = expectCall(at++, FakeCallKind::clockNanos, -1, v); !r) return r;
            continue;
        }
        // Setup and resume are checked in separate loops, so a worker resumed before the last one
        // is pinned fails here.
        for (int i = 0; i < made; ++i) {
            if (auto r = expectCall(at++, FakeCallKind::workerTimeCritical, i, v); !r) return r;
            // The cursor stays on the pin entry because its value, the processor ordinal, is
            // checked next; that line then moves it on.
            if (auto r = expectCall(at, FakeCallKind::workerPin, i, v); !r) return r;
            if (callAt(at++)->value != static_cast<uint32_t>(i))
                return testing::AssertionFailure() << "view " << v << ": worker " << i << " pinned to processor "
                                                   << callAt(at - 1)->value;
        }
        for (int i = 0; i < made; ++i) {
            if (auto r = expectCall(at, FakeCallKind::workerResume, i, v); !r) return r;
            const FakeCall* call = callAt(at++);
            // With four workers nextRow must be 3 at each of the four resumes, so a change to it
            // between two resumes fails too.
            if (call->nextRow != made - 1 || call->viewIndex != order[v])
                return testing::AssertionFailure() << "view " << v << ": resumed with nextRow " << call->nextRow
                                                   << " viewIndex " << call->viewIndex;
        }
        if (auto r = expectCall(at++, FakeCallKind::clockNanos, -1, v); !r) return r;
        if (auto r = expectCall(at, FakeCallKind::workerWaitAll, -1, v); !r) return r;
        if (callAt(at++)->value != static_cast<uint32_t>(made))
            return testing::AssertionFailure() << "view " << v << ": wait for " << callAt(at - 1)->value;
        if (auto r = expectCall(at++, FakeCallKind::clockNanos, -1, v); !r) return r;
        if (auto r = expectCall(at++, FakeCallKind::workerViewSpan, -1, v); !r) return r;
        // Each worker's times and processor must be read before its own close, and workers are
        // finished in number order.
        for (int i = 0; i < made; ++i) {
            if (auto r = expectCall(at++, FakeCallKind::workerTimes, i, v); !r) return r;
            if (auto r = expectCall(at++, FakeCallKind::workerRanOn, i, v); !r) return r;
            if (auto r = expectCall(at++, FakeCallKind::workerClose, i, v); !r) return r;
        }
        if (auto r = expectCall(at++, FakeCallKind::clockNanos, -1, v); !r) return r;
    }
    *next = at;
    return testing::AssertionSuccess();
}

// Relies on the frame holding fakeUnwritten everywhere before the run. A pixel drawn with that
// same value counts as not written.
testing::AssertionResult onlySquareWritten() {
    // Columns run over the whole pitch, in four-byte pixels, so writes beyond the visible width of
    // a row are caught as well.
    const int rowWords = fakeFramePitch / 4;
    for (int row = 0; row < screenHeight; ++row)
        for (int col = 0; col < rowWords; ++col) {
            const bool inSquare = row < viewSize && col >= imageLeftBytes / 4 && col < imageLeftBytes / 4 + viewSize;
            const uint32_t pixel = fake.frame[row * rowWords + col];
            if (inSquare && pixel == fakeUnwritten)
                return testing::AssertionFailure() << "pixel (" << col << ", " << row << ") never written";
            if (!inSquare && pixel != fakeUnwritten)
                return testing::AssertionFailure() << "pixel (" << col << ", " << row << ") outside the square written";
        }
    return testing::AssertionSuccess();
}
