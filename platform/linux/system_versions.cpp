// The versions a log's first line names: the kernel's release and the
// processor's microcode, as any user can read them.
#include <sys/utsname.h>

#include <cstdio>
#include <cstring>

#include "platform.h"

void systemVersions(char kernel[64], char microcode[32]) {
    kernel[0] = '\0';
    microcode[0] = '\0';
    utsname names;
    if (uname(&names) == 0) std::snprintf(kernel, 64, "%.63s", names.release);
    // The first processor's line of /proc/cpuinfo; every processor has the same.
    FILE* cpuinfo = std::fopen("/proc/cpuinfo", "re");
    if (cpuinfo == nullptr) return;
    char text[256];
    while (std::fgets(text, sizeof text, cpuinfo) != nullptr) {
        if (std::strncmp(text, "microcode", 9) != 0) continue;
        const char* value = std::strchr(text, ':');
        if (value != nullptr) {
            value += 1 + std::strspn(value + 1, " \t");
            std::snprintf(microcode, 32, "%.*s", static_cast<int>(std::strcspn(value, "\n")), value);
        }
        break;
    }
    std::fclose(cpuinfo);
}
