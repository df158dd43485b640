// The Linux program's results onto standard output.
#include "output.h"

#include <cstdio>

#include "platform.h"

// A result that cannot be written (a full disk, a closed pipe) is not a run
// that ended as it should.
void writeOut(const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0) return;
    std::fputs("zrtbench: cannot write the result to standard output\n", stderr);
    processExit(1);
}
