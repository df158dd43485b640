// --metrics FILE: the metrics text written so that a scrape never reads
// half of one.
#pragma once

#include <string>

#include "metrics.h"

// Replaces `path` with `text`: a temporary file in the same folder (hidden,
// not ending in .prom, so the collector never reads it), flushed to disk,
// renamed over the old one. False, with the reason in `why`, where it could
// not be; the old file is then left as it was.
bool replaceFile(const char* path, const std::string& text, std::string* why);

// The result of `result` (its time set now) into `path`; where it cannot be
// written, a line on standard error and the process ends with exit code 1.
void writeMetrics(const char* path, MetricsResult result);
