// Which lane engines this processor and this operating system can run: the
// gate that comes before any instruction of an engine. Built for SSE2 alone.
#pragma once

#include <cstdint>

#include "engine_workers.h"

// What the gate reads: CPUID leaf 0's highest leaf, leaf 1's ECX, leaf 7's
// EBX (0 where there is no leaf 7), and XCR0 (0 where OSXSAVE is clear, as
// XGETBV may not run there).
struct ProcessorFeatures {
    uint32_t highestLeaf;
    uint32_t leaf1Ecx;
    uint32_t leaf7Ebx;
    uint64_t xcr0;
};

// Bit e set for each LaneEngine e the features allow: sse41 with SSE4.1
// (leaf 1 ECX bit 19); avx2 with AVX2 (leaf 7 EBX bit 5), AVX (leaf 1 ECX bit
// 28) and the kernel saving the SSE and AVX state (OSXSAVE, XCR0 bits 1-2);
// avx512 with AVX-512F (leaf 7 EBX bit 16), avx2's conditions, and the kernel
// saving the AVX-512 state too (XCR0 bits 5-7).
uint32_t enginesAllowed(const ProcessorFeatures& features);

// This processor's features, read with CPUID and, where OSXSAVE says the
// kernel has enabled it, XGETBV.
ProcessorFeatures processorFeatures();

inline bool engineAllowed(uint32_t engines, LaneEngine engine) {
    return engines & (1u << static_cast<int>(engine));
}
