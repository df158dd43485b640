// The lane engines and the worker entries that render with each. The run
// picks one engine at its start and takes its workers from here.
#pragma once

#include <cstdint>

#include "kernel.h"

// sse41 is the six-lane engine, the Windows program's only one and the one
// of a run without options; avx2 and avx512 are the Linux program's wide
// engines (lane_feed.h). Each renders every pixel to the same escape index.
enum class LaneEngine : int32_t { sse41, avx2, avx512 };
constexpr int laneEngineCount = 3;

// Each engine's name on the command line and in the outputs, its
// instructions' name, and the report's line for it.
constexpr const char* laneEngineNames[laneEngineCount] = {"sse4.1", "avx2", "avx512"};
constexpr const char* laneEngineInstructions[laneEngineCount] = {"SSE4.1", "AVX2", "AVX-512F"};
constexpr const char* laneEngineTitles[laneEngineCount] = {"SSE4.1 (2 doubles a register)", "AVX2 (4 doubles a register)",
                                                           "AVX-512F (8 doubles a register)"};
constexpr const char* laneEngineName(LaneEngine e) { return laneEngineNames[static_cast<int>(e)]; }

using KernelWorker = void (*)(int w);

// renderWorker's contract (rows claimed from nextRow, their records, the sum
// into passTotal) with engine `engine`.
KernelWorker rowWorkerOf(LaneEngine engine);
// Writes every page of the wide engines' escape indices once, before the
// clock, so that the first view of a run does not pay their page faults
// (with the display buffer's, a millisecond of a 70 ms run on 15 processors).
void touchWideWorkerMemory();

// renderUnitWorker's contract (units of the plan, their records, the group
// sums) with engine `engine`.
KernelWorker unitWorkerOf(LaneEngine engine);
