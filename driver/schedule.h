// The run schedule: ten passes over views 7 to 0, each view rendered by one
// worker per logical processor and waited for.
#pragma once

// The workers one view runs with: coreCount, or one when it is 0.
int workersPerView();
// Renders view `viewIndex` with one worker per processor and waits for all;
// the view's sum lands in passTotal.
void runView();
// Views 7 down to 0, then one eighth of passTotal into runTotal.
void runPass();
// passCount (10) passes, counting passesLeft down to 0.
void runSchedule();
