// The Linux program's entry point: the command line decides, and without
// arguments it is the benchmark's own run.
#include "command_line.h"

int main(int argc, char** argv) { runCommandLine(argc, argv); }
