// The versions a log's first line names: the kernel's release and the
// processor's microcode, as any user can read them; and the boot's id.
#include <sys/utsname.h>

#include <cstdio>
#include <cstring>

#include "platform.h"
#include "screening_services.h"
#include "services.h"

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

void bootIdentity(char id[40]) {
    id[0] = '\0';
    char text[64];
    // A UUID and its line break; anything else is not taken for one.
    const int length = readSmallFile("/proc/sys/kernel/random/boot_id", text, sizeof text);
    if (length != 37 || text[36] != '\n') return;
    for (int i = 0; i < 36; ++i) {
        const char c = text[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return;
    }
    std::memcpy(id, text, 36);
    id[36] = '\0';
}
