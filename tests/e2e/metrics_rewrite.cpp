// metrics_rewrite: replaces FILE with the metrics of an --each-processor
// result over PROCESSORS processors, COUNT times, each time with all their
// speeds one figure (1, 2, 3 ... thousand M iterations/s): a large file, so
// that a scrape between a write's parts would see a part of it.
// Usage: metrics_rewrite FILE PROCESSORS COUNT
#include <cstdio>
#include <cstdlib>
#include <string>

#include "metrics.h"
#include "screening_services.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: metrics_rewrite FILE PROCESSORS COUNT\n");
        return 2;
    }
    static ProcessorRun runs[maxWorkers];
    static char brand[brandSize];  // no brand, no processors probed: only the turns
    const int processors = std::atoi(argv[2]);
    const int count = std::atoi(argv[3]);
    if (processors < 1 || processors > maxWorkers || count < 1) return 2;
    for (int time = 1; time <= count; ++time) {
        for (int i = 0; i < processors; ++i) runs[i] = {i, 1000000 * (time % 9 + 1), 1000000000, RunCheck{}};
        MetricsResult result = eachProcessorMetrics({0, 0, brand}, runs, processors, time == count);
        std::string why;
        if (!replaceFile(argv[1], metricsText(result), &why)) {
            std::fprintf(stderr, "metrics_rewrite: %s\n", why.c_str());
            return 1;
        }
    }
    return 0;
}
