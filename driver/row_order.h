// The order in which a view hands out its whole rows to several workers:
// costliest first, by the known row sums (a row's iterations), so that the
// last rows claimed are the cheapest and the workers end within a cheap row
// of each other rather than one costly row apart.
#pragma once

#include <cstdint>

// View `view`'s rows, 0 to 599 once each, by known row sum from the highest;
// rows of equal sums by number.
const int16_t* costliestRowsFirst(int view);
