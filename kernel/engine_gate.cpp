// The engines' gate: CPUID and XGETBV, in code built for SSE2 alone.
#include "engine_gate.h"

#include <cpuid.h>

namespace {

constexpr uint32_t sse41Bit = 1u << 19;    // leaf 1 ECX
constexpr uint32_t osxsaveBit = 1u << 27;  // leaf 1 ECX: XGETBV may run, XCR0 is the kernel's choice
constexpr uint32_t avxBit = 1u << 28;      // leaf 1 ECX
constexpr uint32_t avx2Bit = 1u << 5;      // leaf 7 EBX
constexpr uint32_t avx512fBit = 1u << 16;  // leaf 7 EBX
constexpr uint64_t avxState = 0x6;         // XCR0: SSE and AVX registers saved
constexpr uint64_t avx512State = 0xE0;     // XCR0: the mask registers and both halves of the upper ZMM

}  // namespace

uint32_t enginesAllowed(const ProcessorFeatures& f) {
    uint32_t engines = 0;
    if (f.leaf1Ecx & sse41Bit) engines |= 1u << static_cast<int>(LaneEngine::sse41);
    const uint32_t leaf7Ebx = f.highestLeaf >= 7 ? f.leaf7Ebx : 0;
    const uint64_t xcr0 = f.leaf1Ecx & osxsaveBit ? f.xcr0 : 0;
    const bool avxSaved = (f.leaf1Ecx & avxBit) && (xcr0 & avxState) == avxState;
    if (avxSaved && (leaf7Ebx & avx2Bit)) {
        engines |= 1u << static_cast<int>(LaneEngine::avx2);
        if ((leaf7Ebx & avx512fBit) && (xcr0 & avx512State) == avx512State)
            engines |= 1u << static_cast<int>(LaneEngine::avx512);
    }
    return engines;
}

ProcessorFeatures processorFeatures() {
    ProcessorFeatures f = {};
    uint32_t a, b, c, d;
    __cpuid(0, a, b, c, d);
    f.highestLeaf = a;
    __cpuid(1, a, b, c, d);
    f.leaf1Ecx = c;
    if (f.highestLeaf >= 7) {
        __cpuid_count(7, 0, a, b, c, d);
        f.leaf7Ebx = b;
    }
    if (f.leaf1Ecx & osxsaveBit) {
        uint32_t low, high;
        asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        f.xcr0 = static_cast<uint64_t>(high) << 32 | low;
    }
    return f;
}
