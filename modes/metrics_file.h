// --metrics FILE: the metrics text written so that a scrape never reads
// half of one.
#pragma once

#include <string>

#include "metrics.h"

// Replaces `path` with `text`: a temporary file in the same folder (hidden,
// not ending in .prom, so the collector never reads it), flushed to disk,
// renamed over the old one. False, with the reason in `why`, where it could
// not be, and where what is at `path` is not a regular file (a link, a FIFO,
// a device, a folder, never followed); the old file is then left as it was.
bool replaceFile(const char* path, const std::string& text, std::string* why);
// Before the first run: whether replaceFile could replace `path`, its folder
// there and taking a new file, nothing but a regular file at the path. False
// with the reason in `why`.
bool replaceCheck(const char* path, std::string* why);
// Whether paths `a` and `b` name one file: the same file where both are
// there, the same name in the same folder where neither is yet.
bool sameFile(const char* a, const char* b);

// The result of `result` (its time set now) into `path`; where it cannot be
// written, a line on standard error and the process ends with exit code 1.
void writeMetrics(const char* path, MetricsResult result);
