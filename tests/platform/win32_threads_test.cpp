// The Win32 thread services where the system fails them: a worker that
// cannot be resumed and a wait that fails still end the view whole, with no
// hang, before the wait returns. The failures are made by closing a worker's
// handle under the services.
#include <gtest/gtest.h>
#include <windows.h>

#include "platform.h"
#include "pool.h"

namespace {

volatile LONG ran[4];

void slowWorker(int worker) {
    Sleep(worker == 1 ? 200 : 20);
    InterlockedIncrement(&ran[worker]);
}

void clear() {
    for (int i = 0; i < 4; ++i) ran[i] = 0;
}

TEST(Win32Threads, AWorkerThatCannotBeResumedRunsOnTheWaitingThread) {
    clear();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(workerCreateSuspended(slowWorker, i));
    // Worker 2's handle closed: its resume fails.
    ASSERT_TRUE(CloseHandle(workerThread(2)));
    for (int i = 0; i < 3; ++i) workerResume(i);
    workerWaitAll(3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ran[i], 1) << "worker " << i << " when the wait returned";
    for (int i = 0; i < 3; ++i) workerClose(i);
}

TEST(Win32Threads, AFailedWaitStillReturnsOnlyOnceEveryWorkerHasEnded) {
    clear();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(workerCreateSuspended(slowWorker, i));
    for (int i = 0; i < 3; ++i) workerResume(i);
    // Worker 0's handle closed while it runs: the wait for all of them fails.
    ASSERT_TRUE(CloseHandle(workerThread(0)));
    workerWaitAll(3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ran[i], 1) << "worker " << i << " when the wait returned";
    for (int i = 0; i < 3; ++i) workerClose(i);

    // The next view waits as before.
    clear();
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(workerCreateSuspended(slowWorker, i));
    for (int i = 0; i < 2; ++i) workerResume(i);
    workerWaitAll(2);
    EXPECT_EQ(ran[0] + ran[1], 2);
    for (int i = 0; i < 2; ++i) workerClose(i);
}

}  // namespace
