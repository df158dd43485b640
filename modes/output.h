// The Linux program's results onto standard output, for the command line and
// the screening modes alike.
#pragma once

#include <string>

// Writes the result on standard output; ends the process with exit code 1
// where it cannot be written.
void writeOut(const std::string& text);
