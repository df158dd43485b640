// The sum of the escape indices of every row of every view, as every correct
// machine counts them, so that the run can name the row (and the processor
// that rendered it) that miscomputed.
#pragma once

#include <cstdint>

#include "kernel.h"

extern const uint32_t knownRowSum[viewCount][viewSize];
