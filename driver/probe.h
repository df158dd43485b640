// The system probe: the SSE4.1 gate, the logical processor count and the
// processor's brand string. It only finds; the caller decides what to show.
#pragma once

#include <cstdint>

#include "run_state.h"

constexpr int brandSize = 48;

// Title of both message boxes.
extern const char productCaption[];
// Shown instead of the report on a processor without SSE4.1.
extern const char refusalText[];
// The processor's brand string exactly as CPUID returns it.
extern char brandString[brandSize];

// True when CPUID leaf 1 reports SSE4.1 (bit 19 of ECX).
bool processorHasSse41();
// The processors the probe found this process may use.
extern uint32_t processorsFound;
// Workers per view asked for (the Linux program's --threads); 0 for one per
// processor found.
extern uint32_t threadsAsked;
// CPUID leaves 0x80000002..4, EAX EBX ECX EDX of each, into `brand`.
void readBrandString(char brand[brandSize]);

// What the probe found.
struct ProbeResult {
    bool sse41;          // the processor passes the gate; nothing else was probed without it
    uint32_t coreCount;  // the logical processors counted (runState.coreCount)
};

// Main sequence step 1. On a processor with SSE4.1: counts the processors,
// sets coreCount (one worker per processor, or threadsAsked of them), reads
// the brand and copies it into the report. Without SSE4.1 it touches nothing
// and says so; the caller shows the refusal.
ProbeResult probeSystem();
