// --metrics FILE: the file replaced whole (replaceFile), so that a scrape
// never reads half of one.
#include "metrics_file.h"

#include <cstdio>
#include <ctime>

#include "platform.h"
#include "screening_services.h"

void writeMetrics(const char* path, MetricsResult result) {
    result.resultTime = static_cast<int64_t>(std::time(nullptr));
    std::string why;
    if (replaceFile(path, metricsText(result), &why)) return;
    std::fprintf(stderr, "zrtbench: cannot write the metrics to '%s': %s\n", path, why.c_str());
    processExit(1);
}
