// Between the Linux thread services and the Linux display.
#pragma once

// Shows the surface as drawn so far. Called by the main thread while it waits
// for a view's workers, about once per display refresh, and once more when
// they have all ended. Does nothing where there is no window.
void presentFrame();
