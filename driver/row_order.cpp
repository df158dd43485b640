// The rows of each view costliest first, made once from the known row sums.
#include "row_order.h"

#include <algorithm>

#include "row_sums.h"

namespace {
int16_t order[viewCount][viewSize];
bool made;
}  // namespace

const int16_t* costliestRowsFirst(int view) {
    if (!made) {
        for (int v = 0; v < viewCount; ++v) {
            int16_t* rows = order[v];
            for (int r = 0; r < viewSize; ++r) rows[r] = static_cast<int16_t>(r);
            const uint32_t* sums = knownRowSum[v];
            std::sort(rows, rows + viewSize,
                      [sums](int16_t a, int16_t b) { return sums[a] != sums[b] ? sums[a] > sums[b] : a < b; });
        }
        made = true;
    }
    return order[view];
}
