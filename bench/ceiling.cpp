// The ceiling of the lane engine: its own group loop (snapshot stores and
// group tests included) with nothing else, on six points inside the main
// cardioid, which never escape. A pair whose budget runs out starts afresh,
// as a refilled lane would. Built for SSE4.1 like the engine itself.
#include <smmintrin.h>

#include "workloads.h"
#include "lane_step.h"

uint64_t ceilingLoop(int64_t groups) {
    LaneState lanes;
    const GroupConstants k = {_mm_set1_pd(0.125), _mm_set1_pd(2.0), _mm_set1_pd(4.0),
                              _mm_set1_epi64x(static_cast<long long>(0x8000000000000000ULL))};
    __m128d* cr = reinterpret_cast<__m128d*>(lanes.cr);
    cr[0] = _mm_set_pd(-0.10, -0.20);
    cr[1] = _mm_set_pd(0.05, -0.30);
    cr[2] = _mm_set_pd(0.15, -0.40);
    __m128d x0 = cr[0], x1 = cr[1], x2 = cr[2], y0 = k.ci, y1 = k.ci, y2 = k.ci;
    uint32_t budget[3] = {freshBudgetWord, freshBudgetWord, freshBudgetWord};
    // Every budget runs out after 600 groups, all three in the same group.
    const int64_t rounds = groups / (iterationBudget / 4);
    int escaped = 0;
    for (int64_t round = 0; round < rounds; ++round) {
        for (int pair = 0; pair < 3; ++pair) {
            int fired = pair;
            const __m128d d4 = runGroups(x0, y0, x1, y1, x2, y2, budget[0], budget[1], budget[2], fired, lanes, k);
            escaped |= fired != pair || _mm_movemask_pd(d4) != 3;
            budget[pair] = freshBudgetWord;
        }
    }
    // Six lanes, four iterations each per group; an escape would mean the
    // points were badly chosen, and then the figure is no ceiling.
    return escaped ? 0 : static_cast<uint64_t>(rounds) * (iterationBudget / 4) * 24;
}
