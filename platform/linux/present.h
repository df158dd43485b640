// The seam between the Linux thread services and the Linux display: the
// display hands the workers' wait the function that shows the surface.
#pragma once

typedef void (*FramePresenter)();

// Defined by the thread services: from now on workerWaitAll calls `present`
// about once per display refresh while it waits for a view's workers, and
// once more when they have all ended. nullptr (the start) presents nothing.
void setFramePresenter(FramePresenter present);

// Defined by the display: shows the surface as drawn so far. Does nothing
// where there is no window.
void presentFrame();
// Defined by the display, the function it hands the wait: has the surface
// shown. On X11 a presenter thread shows it and this returns at once; elsewhere
// it shows it before returning. displayClose shows every frame asked for.
void requestFrame();
