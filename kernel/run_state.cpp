// The one instance of the shared run state and of the frame target.
#include "run_state.h"

RunState runState;
FrameTarget frameTarget = {nullptr, 0};
RowRecord rowRecords[viewSize];
