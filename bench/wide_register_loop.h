// The register-only loop of a wide engine's step, written once over a
// register type like the engines' body (kernel/wide_lanes.h): included only by
// register_loop_avx2.cpp and register_loop_avx512.cpp, internal linkage only.
#pragma once

#include <cstdint>

namespace {

// `mEveryValue`: the squared magnitude m computed at every value of a group,
// as an engine that stores the first three as snapshots does, or only at the
// fourth, as one that tests only there and replays a group on an escape.
template <class Lanes, int chains, bool mEveryValue>
uint64_t registerLoopWith(int64_t groups) {
    using V = typename Lanes::V;
    // Points inside the main cardioid, which never escape, one per lane.
    alignas(64) double cr[chains][Lanes::width];
    for (int r = 0; r < chains; ++r)
        for (int l = 0; l < Lanes::width; ++l) cr[r][l] = -0.40 + 0.55 * (r * Lanes::width + l) / (chains * Lanes::width);
    const V ci = Lanes::set1(0.125), two = Lanes::set1(2.0);
    V x[chains], y[chains], c[chains];
    for (int r = 0; r < chains; ++r) c[r] = x[r] = Lanes::load(cr[r]), y[r] = ci;
    for (int64_t g = 0; g < groups; ++g) {
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i)
#pragma GCC unroll 16
            for (int r = 0; r < chains; ++r) {
                const V xx = Lanes::mul(x[r], x[r]);
                const V yy = Lanes::mul(y[r], y[r]);
                if (mEveryValue || i == 3) {
                    V m = Lanes::add(xx, yy);
                    asm volatile("" : "+v"(m));  // computed, as the engine computes it, though nothing reads it
                }
                y[r] = Lanes::add(Lanes::mul(Lanes::mul(two, y[r]), x[r]), ci);
                x[r] = Lanes::add(Lanes::sub(xx, yy), c[r]);
            }
    }
    unsigned escaped = 0;
    for (int r = 0; r < chains; ++r)
        escaped |= Lanes::escaped(Lanes::add(Lanes::mul(x[r], x[r]), Lanes::mul(y[r], y[r])));
    return escaped ? 0 : static_cast<uint64_t>(groups) * 4 * chains * Lanes::width;
}

template <class Lanes, bool mEveryValue>
uint64_t registerLoopChains(int64_t groups, int chains) {
    switch (chains) {
        case 2: return registerLoopWith<Lanes, 2, mEveryValue>(groups);
        case 3: return registerLoopWith<Lanes, 3, mEveryValue>(groups);
        case 6: return registerLoopWith<Lanes, 6, mEveryValue>(groups);
        case 8: return registerLoopWith<Lanes, 8, mEveryValue>(groups);
        default: return registerLoopWith<Lanes, 4, mEveryValue>(groups);
    }
}

}  // namespace
