// The Linux program's results onto standard output.
#include "output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform.h"

// A result that cannot be written (a full disk, a closed pipe, a standard
// output closed at the start) is not a run that ended as it should.
void writeOut(const std::string& text) {
    const bool closed = outputClosedAtStart();
    if (!closed && std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0) return;
    std::fprintf(stderr, "zrtbench: cannot write the result to standard output: %s\n",
                 closed ? "it was closed" : std::strerror(errno));
    processExit(1);
}
