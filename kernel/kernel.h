// The render kernel: the fixed views, the palette, the escape index and the
// worker that renders rows of the current view into the frame target.
#pragma once

#include <cstdint>

constexpr int viewCount = 8;
constexpr int viewSize = 600;        // pixels per row and rows per view
constexpr int iterationBudget = 2400;  // highest escape index; also "never escaped"
constexpr int paletteSize = iterationBudget + 1;
constexpr int rampSize = 60;
constexpr int screenWidth = 800;
constexpr int screenHeight = 600;
constexpr int imageLeftBytes = 400;  // the square starts at screen column 100

// A square of the complex plane sampled on a 600 x 600 grid.
struct View {
    double xStart;
    double xEnd;
    double yStart;
};

// 600 escape indices of the row in hand, private to one worker.
struct IndexRow {
    int32_t index[viewSize];
};

// The surface the workers draw into: 32-bit pixels 0x00RRGGBB, rows `pitch` bytes apart.
struct FrameTarget {
    uint8_t* address;
    int32_t pitch;
};

extern const View viewTable[viewCount];
extern const uint32_t colorRamp[rampSize];
extern uint32_t palette[paletteSize];

// Fills the palette: the ramp forty times over, then black for index 2400.
// Called once, before any worker runs.
void buildPalette();

// The grid spacing of a view: |xEnd - xStart| / rowWidth, in double precision.
double viewStep(const View& view, int32_t rowWidth);

// Real part of column `col`: columns 0-5 by the lane engine's additions,
// the others as step * col + xStart.
double columnReal(double xStart, double step, int col);

// Imaginary part of row `row`: step * row + yStart.
double rowImaginary(double yStart, double step, int row);

// The scalar reference: the position (1..2400) of the first value of
// z1 = c, z(k+1) = zk^2 + c whose squared magnitude reaches 4.0; 2400 if none does.
int32_t escapeIndex(double cr, double ci);

// Thread entry of a worker: renders rows of view `viewIndex` claimed from
// `nextRow` into `frameTarget`, then adds its sum of escape indices to `passTotal`.
// `w` is the worker number and its first claim (rowOfClaim: row w unless the
// run hands out rows in an order of its own).
void renderWorker(int w);

// Makes the plan of work units (work_units.h) for `workers` workers, 1 to
// 8192. Called on the main thread before any worker of the run starts, and
// again only if the count changes. The first call also samples the views'
// cost, so it belongs before the run's start time (docs/performance.md).
void planWorkUnits(int workers);

// Before view `view` of the Linux program: each group's claim counter at the
// count of its workers among the first `started` less one, so that the
// units of workers that did not start are claimed too, and its flag set
// where those workers' own units are all the group has.
void resetUnitCounters(int view, int started);

// After the view's unit workers have all ended: the sum of the escape
// indices they rendered, over every group.
uint32_t unitViewSum();

// Thread entry of a worker of the Linux program: renders units of view
// `viewIndex` of the plan into `frameTarget`: the unit of its group given
// by its number, then units claimed from its group's counter, then from the
// other groups' in turn until the plan has none left; then adds its sum of
// escape indices to its group's, which unitViewSum gathers.
// A worker beyond the plan's units renders nothing.
void renderUnitWorker(int w);
