// The one instance of the shared run state and of the frame target.
#include "driver/run_state.h"

RunState runState = {0, 7, passCount, 0, viewSize, 0, 0, 0, {}, 0, 0};
FrameTarget frameTarget = {nullptr, 0};
