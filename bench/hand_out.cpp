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
#include "run_state.h"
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
//   Every add on a line that other workers write (a counter, a row's record,
//   the pass total) and every read of a flag that changed is taken to cost
//   its worker the 91 ns and to hold its line the 6.6 ns.
constexpr double roundNs = 2.37;
constexpr double pixelNs = 9.3;
constexpr double unitNs = 150;
constexpr double claimNs = 91;
constexpr double counterNs = 6.6;
constexpr int recordsPerLine = 64 / sizeof(RowRecord);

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

// One cache line that workers add to: an add starts once the line is free,
// holds it counterNs and returns to its worker claimNs after its start, so
// that adds made together queue.
struct Line {
    double freeAt = 0;
    double add(double t) {
        const double start = std::max(t, freeAt);
        freeAt = start + counterNs;
        return start + claimNs;
    }
};

// The span of view v with `workers` workers claiming as renderUnitWorker
// does: a worker takes the unit of its group given by its number unclaimed;
// at a unit's end it adds the unit's sum to its row's record (a part of a
// row only: a whole row's record is written with plain stores), then reads
// its group's flag and, unless the last unit is taken, claims the next one
// with an add on the group's counter; then the same from each other group in
// turn; at its end it adds its sum to its own group's total (the whole-row
// worker to the one pass total). The flag's line, written
// once, costs a worker the line's transfer where it changed since the worker
// last read it (or was never read), nothing otherwise, and never queues. The
// whole-row worker (`rows`) claims from one counter, adding until a claim
// finds no row. Counters, totals and each line of rows' records are lines
// of their own, each queueing its adds.
double span(int v, int workers, const WorkUnit* units, int count, bool rows) {
    const int groups = rows ? 1 : workPlan.groups;
    const int groupSize = rows ? workers : workPlan.groupSize;
    const int32_t rowFirst[] = {0, count};
    const int32_t* groupFirst = rows ? rowFirst : workPlan.groupFirst[v];
    struct Event {
        double t;
        int unit, group, hop, worker;
        bool operator>(const Event& o) const { return t > o.t; }
    };
    std::priority_queue<Event, std::vector<Event>, std::greater<Event>> events;
    std::vector<Line> counter(groups);
    std::vector<int32_t> claimed(groups);  // each group's units handed out so far, from its first
    std::vector<double> takenAt(groups, 1e300);  // when each group's flag is set
    std::vector<char> flagRead(static_cast<size_t>(groups) * workers, 0);
    std::vector<Line> total(groups);
    Line records[viewSize / recordsPerLine];
    double end = 0;
    for (int g = 0; g < groups; ++g) {
        const int n = std::min(groupSize, workers - g * groupSize);
        claimed[g] = n;
        if (groupFirst[g] + n >= groupFirst[g + 1]) takenAt[g] = 0;
        // A worker without a unit of its own starts at once on the next group.
        for (int k = 0; k < n; ++k) {
            const int32_t u = groupFirst[g] + k;
            const int w = g * groupSize + k;
            if (u < groupFirst[g + 1])
                events.push({unitTime(v, units[u]), u, g, 0, w});
            else
                events.push({0, -1, g, 0, w});
        }
    }
    while (!events.empty()) {
        Event e = events.top();
        events.pop();
        double t = e.t;
        if (e.unit >= 0 && units[e.unit].end - units[e.unit].first < viewSize)
            t = records[units[e.unit].row / recordsPerLine].add(t);
        for (;;) {
            const int g = e.group;
            const int32_t groupEnd = groupFirst[g + 1];
            bool claim = true;
            if (!rows) {
                // The flag's line is written once: read where it changed since
                // this worker last read it (or never read), cached otherwise.
                char& read = flagRead[static_cast<size_t>(g) * workers + e.worker];
                const bool taken = takenAt[g] <= t;
                if (!read || taken) t += claimNs;
                read = 1;
                claim = !taken;
            }
            if (claim) {
                t = counter[g].add(t);
                const int32_t u = groupFirst[g] + claimed[g]++;
                if (!rows && u >= groupEnd - 1) takenAt[g] = std::min(takenAt[g], t);
                if (u < groupEnd) {
                    events.push({t + unitTime(v, units[u]), u, g, e.hop, e.worker});
                    break;
                }
            }
            if (++e.hop >= groups) {
                end = std::max(end, total[std::min(e.worker / groupSize, groups - 1)].add(t));
                break;
            }
            e.group = g + 1 == groups ? 0 : g + 1;
            e.unit = -1;
        }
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
            rowSpans += span(v, workers, rowUnits, viewSize, true);
            unitSpans += span(v, workers, workPlan.unit[v], workPlan.unitCount[v], false);
        }
        std::printf("workers %d rows %.3f units %.3f\n", workers, alone / (workers * rowSpans),
                    alone / (workers * unitSpans));
    }
}
