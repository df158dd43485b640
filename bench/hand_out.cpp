// How busy N equal workers keep when they claim whole rows (the Windows
// program) and when they claim the work units of the Linux program's plan:
// a simulation of greedy claiming, view by view, from the kernel's own escape
// index of every pixel. Prints, for each worker count,
//   workers N rows R units U
// R and U the busy share: the time one worker takes for the eight views row
// by row, over N times the views' spans.
//
// A unit's time is the engine's own: its rounds (one iteration of all six
// lanes) replayed from the escape indices, as the engine hands out columns,
// the group loop until a lane finds no column and then the tail's rounds
// until its longest lane ends; plus a cost per pixel and per unit.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <queue>
#include <vector>

#include "kernel.h"
#include "lane_engine.h"
#include "work_units.h"

namespace {

// The costs, measured with build/linux/bench/kernel_bench on the project's
// 15-processor build machine (best of 5 interleaved repetitions each):
// - a round and a pixel: the least-squares fit of time = rounds x r + 360000 p
//   to the engine/view/0-7 times, the rounds replayed as below (`hand_out
//   --fit` prints them), in two runs: r = 2.379 and 2.369 ns, p = 9.76 and 8.79 ns;
// - a unit beyond its rounds and pixels (row set-up, seeding, the sweep):
//   engine/segments/W against the same fit, per segment, in three runs:
//   36-85 ns for W = 6, 37-100 for 12, 39-141 for 25, 28-182 for 50, and
//   -39-245 and -151-521 for 100 and 200, whose fewer segments leave more of
//   the runs' noise on each; 150 ns is taken;
// - a claim: claim/threads:15, all 15 processors claiming at once, 91 ns of
//   each thread's time per claim, and 6.6 ns of the counter's (all threads'
//   claims follow each other at one per 6.6 ns); one thread alone 4.5 ns.
constexpr double roundNs = 2.37;
constexpr double pixelNs = 9.3;
constexpr double unitNs = 150;
constexpr double claimNs = 91;
constexpr double counterNs = 6.6;

const int workerCounts[] = {2, 4, 8, 15, 16, 32, 48, 64, 96, 128, 192, 256, 512, 1024};

int32_t escape[viewCount][viewSize][viewSize];

void renderViews() {
    LaneState lanes;
    IndexRow row;
    for (int v = 0; v < viewCount; ++v) {
        const View& view = viewTable[v];
        const double step = viewStep(view, viewSize);
        for (int r = 0; r < viewSize; ++r) {
            computeRowIndices(lanes, row, view.xStart, step, rowImaginary(view.yStart, step, r));
            std::memcpy(escape[v][r], row.index, sizeof row.index);
        }
    }
}

int groupsFor(int32_t e) { return (e + 3) / 4; }

// The rounds the engine runs for columns [first, end) with escape indices e:
// lanes start on the first six columns; a lane whose pixel ends in group g
// takes the next column from group g + 1 on; when one finds none, the pairs
// after its own have run three of that group's four rounds, and the tail
// runs until the live lane with the most values left has tested them.
// Fewer than six columns go to the tail alone.
double engineRounds(const int32_t* e, int first, int end) {
    if (end - first < laneCount) return *std::max_element(e + first, e + end);
    int column[laneCount], lastGroup[laneCount], startGroup[laneCount];
    for (int k = 0; k < laneCount; ++k) {
        column[k] = first + k;
        startGroup[k] = 1;
        lastGroup[k] = groupsFor(e[first + k]);
    }
    int cursor = first + laneCount - 1;
    for (int group = 1;; ++group)
        for (int pair = 0; pair < laneCount / 2; ++pair) {
            uint32_t retired = 0;
            for (int k = 2 * pair; k < 2 * pair + 2; ++k) {
                if (lastGroup[k] != group) continue;
                if (++cursor >= end) {
                    retired |= 1u << k;
                } else {
                    column[k] = cursor;
                    startGroup[k] = group + 1;
                    lastGroup[k] = group + groupsFor(e[cursor]);
                }
            }
            if (!retired) continue;
            int tail = 0;
            for (int k = 0; k < laneCount; ++k) {
                if (retired & (1u << k) || (k / 2 <= pair && lastGroup[k] == group)) continue;
                const int used = 4 * (group - startGroup[k] + 1) - (k / 2 > pair ? 1 : 0);
                tail = std::max(tail, std::max(1, e[column[k]] - used));
            }
            // Rounds 1-3 of the group for all pairs, the fourth for pairs 0 to `pair`.
            return 4.0 * (group - 1) + 3 + (pair + 1) / 3.0 + tail;
        }
}

double unitTime(int v, const WorkUnit& u) {
    return roundNs * engineRounds(escape[v][u.row], u.first, u.end) + pixelNs * (u.end - u.first) + unitNs;
}

// The span of view v with `workers` workers: worker w takes unit w, then each
// worker that ends a unit claims the next one; a claim costs the worker
// claimNs and holds the counter counterNs, so that claims made together queue.
// A worker whose claim finds no unit ends; one beyond the units never starts.
double span(int v, int workers, const WorkUnit* units, int count) {
    std::priority_queue<double, std::vector<double>, std::greater<double>> busyUntil;
    for (int w = 0; w < workers && w < count; ++w) busyUntil.push(unitTime(v, units[w]));
    int next = workers;
    double counterFree = 0, end = 0;
    while (!busyUntil.empty()) {
        const double t = busyUntil.top();
        busyUntil.pop();
        const double start = std::max(t, counterFree);
        counterFree = start + counterNs;
        if (next < count)
            busyUntil.push(start + claimNs + unitTime(v, units[next++]));
        else
            end = std::max(end, start + claimNs);
    }
    return end;
}

WorkUnit rowUnits[viewSize];

// The rounds of each view in whole rows and of a pass in segments of W
// columns, for fitting the costs above to kernel_bench's times.
void printRounds() {
    for (int v = 0; v < viewCount; ++v) {
        double rounds = 0;
        for (int r = 0; r < viewSize; ++r) rounds += engineRounds(escape[v][r], 0, viewSize);
        std::printf("view %d rounds %.0f\n", v, rounds);
    }
    for (int width : {6, 12, 25, 50, 100, 200}) {
        double rounds = 0;
        for (int v = 0; v < viewCount; ++v)
            for (int r = 0; r < viewSize; ++r)
                for (int first = 0; first < viewSize; first += width)
                    rounds += engineRounds(escape[v][r], first, first + width);
        std::printf("segments %d rounds %.0f\n", width, rounds);
    }
}

}  // namespace

int main(int argc, char** argv) {
    renderViews();
    if (argc > 1 && std::strcmp(argv[1], "--fit") == 0) {
        printRounds();
        return 0;
    }
    for (int r = 0; r < viewSize; ++r) rowUnits[r] = {static_cast<int16_t>(r), 0, static_cast<int16_t>(viewSize)};
    double alone = 0;
    for (int v = 0; v < viewCount; ++v)
        for (const WorkUnit& u : rowUnits) alone += unitTime(v, u);

    for (int workers : workerCounts) {
        planWorkUnits(workers);
        double rowSpans = 0, unitSpans = 0;
        for (int v = 0; v < viewCount; ++v) {
            rowSpans += span(v, workers, rowUnits, viewSize);
            unitSpans += span(v, workers, workPlan.unit[v], workPlan.unitCount[v]);
        }
        std::printf("workers %d rows %.3f units %.3f\n", workers, alone / (workers * rowSpans),
                    alone / (workers * unitSpans));
    }
}
