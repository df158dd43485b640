// --metrics FILE: the metrics text written so that a scrape never reads
// half of one.
#pragma once

#include "metrics.h"

// The result of `result` (its time set now) into `path`; where it cannot be
// written, a line on standard error and the process ends with exit code 1.
void writeMetrics(const char* path, MetricsResult result);
