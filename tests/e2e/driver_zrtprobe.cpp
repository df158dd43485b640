// zrtprobe: prints what the probe finds (the gate, the processor count and
// the brand string) for the scripted tests, which run it under emulation.
#include <cstdio>
#include <cstring>

#include "probe.h"
#include "platform.h"

int main() {
    char brand[brandSize];
    readBrandString(brand);
    std::printf("sse41 %d\ncores %d\nbrand %.*s\n", processorHasSse41() ? 1 : 0, processorCount(),
                static_cast<int>(strnlen(brand, brandSize)), brand);
}
