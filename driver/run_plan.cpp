// The run plan of the run going, and the program's own.
#include "run_plan.h"

RunPlan runPlan;

RunPlan benchmarkPlan() {
    RunPlan plan;
    plan.workers = runState.coreCount;
    return plan;
}
