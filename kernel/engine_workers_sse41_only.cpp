// The worker entries of a build with the six-lane engine alone (the Windows
// program): every engine's are the six-lane engine's.
#include "engine_workers.h"

void touchWideWorkerMemory() {}

KernelWorker rowWorkerOf(LaneEngine) { return renderWorker; }

KernelWorker unitWorkerOf(LaneEngine) { return renderUnitWorker; }
