// The program's own run plan.
#include "run_plan.h"

RunPlan benchmarkPlan() {
    RunPlan plan;
    plan.workers = runState.coreCount;
    return plan;
}
