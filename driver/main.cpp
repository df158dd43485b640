// The program's entry point; kept apart so that tests can link the driver.
#include "main_sequence.h"

int main() { runBenchmark(); }
