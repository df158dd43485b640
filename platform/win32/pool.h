// What the Win32 worker pool shows of itself beyond the platform contract,
// for its tests: the thread behind a worker number.
#pragma once

#include <windows.h>

// Worker `worker`'s thread handle, nullptr for none.
HANDLE workerThread(int worker);
