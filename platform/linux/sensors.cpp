// A processor's clock and temperature from what sysfs shows any user: the
// clock from cpufreq, the temperature from the hwmon drivers of the
// processor's own sensors, else from the package's thermal zone. Nothing
// needs root or a module of its own.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine_reports.h"

namespace {

constexpr int pathSize = 512;
// A file's path below a folder's of pathSize.
constexpr int filePathSize = pathSize + 64;

// The first line of a small file, without its line break; false where it
// cannot be read.
bool readLine(const char* path, char* text, int size) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const ssize_t got = read(fd, text, static_cast<size_t>(size - 1));
    close(fd);
    if (got <= 0) return false;
    text[got] = '\0';
    text[std::strcspn(text, "\n")] = '\0';
    return true;
}

// A file holding one decimal integer; notShown where it holds none.
int64_t readNumber(const char* path) {
    char text[32];
    if (!readLine(path, text, sizeof text)) return notShown;
    const char* c = text;
    const bool negative = *c == '-';
    if (negative) ++c;
    if (*c == '\0') return notShown;
    int64_t value = 0;
    for (; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9' || value > 1000000000000LL) return notShown;
        value = value * 10 + (*c - '0');
    }
    return negative ? -value : value;
}

int64_t clockOf(const char* sys, int processor) {
    char path[pathSize];
    // The average over the last moments where the driver gives one, else the
    // clock the governor last asked for.
    static const char* const files[] = {"cpuinfo_avg_freq", "scaling_cur_freq"};
    for (const char* file : files) {
        std::snprintf(path, sizeof path, "%s/devices/system/cpu/cpu%d/cpufreq/%s", sys, processor, file);
        const int64_t value = readNumber(path);
        if (value > 0) return value;
    }
    return notShown;
}

// The directories below `folder` whose names begin with `prefix`, in the
// order of their number, each handed to `each` until it returns true.
template <typename Each>
void eachNumbered(const char* folder, const char* prefix, Each each) {
    // Sorted by number so that the answer does not depend on the order readdir gives.
    const size_t prefixLength = std::strlen(prefix);
    long last = -1;
    for (;;) {
        DIR* dir = opendir(folder);
        if (dir == nullptr) return;
        long next = -1;
        while (const dirent* entry = readdir(dir)) {
            if (std::strncmp(entry->d_name, prefix, prefixLength) != 0) continue;
            char* end = nullptr;
            const long number = std::strtol(entry->d_name + prefixLength, &end, 10);
            if (end == entry->d_name + prefixLength || *end != '\0') continue;
            if (number > last && (next < 0 || number < next)) next = number;
        }
        closedir(dir);
        if (next < 0) return;
        char path[filePathSize];
        std::snprintf(path, sizeof path, "%s/%s%ld", folder, prefix, next);
        if (each(path)) return;
        last = next;
    }
}

// The reading of the temp*_input whose temp*_label is `label` in the hwmon
// folder `hwmon`; notShown where there is none.
int64_t labelled(const char* hwmon, const char* label) {
    for (int i = 1; i <= 64; ++i) {
        char path[filePathSize + 64], text[64];
        std::snprintf(path, sizeof path, "%s/temp%d_label", hwmon, i);
        if (!readLine(path, text, sizeof text) || std::strcmp(text, label) != 0) continue;
        std::snprintf(path, sizeof path, "%s/temp%d_input", hwmon, i);
        return readNumber(path);
    }
    return notShown;
}

int64_t higher(int64_t a, int64_t b) { return a == notShown ? b : b == notShown ? a : (a > b ? a : b); }

int64_t temperatureOf(const char* sys, int processor) {
    char path[pathSize];
    std::snprintf(path, sizeof path, "%s/devices/system/cpu/cpu%d/topology/physical_package_id", sys, processor);
    const int64_t package = readNumber(path);
    std::snprintf(path, sizeof path, "%s/devices/system/cpu/cpu%d/topology/core_id", sys, processor);
    const int64_t core = readNumber(path);

    // coretemp: one hwmon per package, named by its "Package id P" reading;
    // in it the processor's core, else the package. k10temp: the control
    // temperature (Tctl, on older kernels Tdie), else the hottest die, and
    // the hottest package's where there are several, which it does not name.
    int64_t coretemp = notShown, k10temp = notShown;
    char folder[pathSize];
    std::snprintf(folder, sizeof folder, "%s/class/hwmon", sys);
    eachNumbered(folder, "hwmon", [&](const char* hwmon) {
        char file[filePathSize + 64], name[32];
        std::snprintf(file, sizeof file, "%s/name", hwmon);
        if (!readLine(file, name, sizeof name)) return false;
        if (std::strcmp(name, "coretemp") == 0 && package != notShown) {
            char label[48];
            std::snprintf(label, sizeof label, "Package id %lld", static_cast<long long>(package));
            const int64_t whole = labelled(hwmon, label);
            if (whole == notShown) return false;  // another package's
            std::snprintf(label, sizeof label, "Core %lld", static_cast<long long>(core));
            const int64_t own = core != notShown ? labelled(hwmon, label) : notShown;
            coretemp = own != notShown ? own : whole;
            return true;
        }
        if (std::strcmp(name, "k10temp") == 0) {
            int64_t reading = labelled(hwmon, "Tctl");
            if (reading == notShown) reading = labelled(hwmon, "Tdie");
            for (int ccd = 1; reading == notShown && ccd <= 16; ++ccd) {
                char label[16];
                std::snprintf(label, sizeof label, "Tccd%d", ccd);
                reading = labelled(hwmon, label);
            }
            k10temp = higher(k10temp, reading);
        }
        return false;
    });
    if (coretemp != notShown) return coretemp;
    if (k10temp != notShown) return k10temp;

    // The package's thermal zone, the hottest where there are several.
    int64_t zone = notShown;
    std::snprintf(folder, sizeof folder, "%s/class/thermal", sys);
    eachNumbered(folder, "thermal_zone", [&](const char* thermal) {
        char file[filePathSize + 64], type[32];
        std::snprintf(file, sizeof file, "%s/type", thermal);
        if (readLine(file, type, sizeof type) && std::strcmp(type, "x86_pkg_temp") == 0) {
            std::snprintf(file, sizeof file, "%s/temp", thermal);
            zone = higher(zone, readNumber(file));
        }
        return false;
    });
    return zone;
}

}  // namespace

void readProcessorSensors(const char* sys, int processor, ProcessorSensors* readings) {
    readings->clockKHz = clockOf(sys, processor);
    readings->milliCelsius = temperatureOf(sys, processor);
}

void processorSensorsRead(int processor, ProcessorSensors* readings) { readProcessorSensors("/sys", processor, readings); }
