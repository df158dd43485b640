// The system probe: the SSE4.1 gate, the logical processor count and the
// brand string. Nothing here may use an SSE4.1 instruction.
#include <cpuid.h>

#include "probe.h"

#include "platform.h"
#include "report.h"

const char productCaption[] = "Zelvik Mandelbrot Benchmark V 2.71R-32b-MT_SSE4.1";
const char refusalText[] = "Sorry, your CPU does not support SSE4.1...";
char brandString[brandSize];
uint32_t processorsFound;
uint32_t threadsAsked;

bool processorHasSse41() {
    unsigned a, b, c, d;
    __cpuid(1, a, b, c, d);
    return (c & 0x80000) != 0;
}

void readBrandString(char brand[brandSize]) {
    // Every processor that passes the gate has these leaves, so the highest
    // extended leaf is not asked for first.
    for (unsigned leaf = 0; leaf < 3; ++leaf) {
        unsigned regs[4];
        __cpuid(0x80000002u + leaf, regs[0], regs[1], regs[2], regs[3]);
        for (int r = 0; r < 4; ++r)
            for (int byte = 0; byte < 4; ++byte)
                brand[leaf * 16 + r * 4 + byte] = static_cast<char>(regs[r] >> (8 * byte));
    }
}

ProbeResult probeSystem() {
    if (!processorHasSse41()) return ProbeResult{false, 0};
    const int found = processorCount();
    processorsFound = found > 0 ? static_cast<uint32_t>(found) : 0;
    // The command line checked the number asked for against the processors.
    runState.coreCount = threadsAsked != 0 && threadsAsked < processorsFound ? threadsAsked : processorsFound;
    readBrandString(brandString);
    writeBrandField(brandString);
    return ProbeResult{true, runState.coreCount};
}
