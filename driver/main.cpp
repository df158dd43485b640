// The program's entry point; kept apart so that tests can link the driver.
#include "driver.h"

int main() { runBenchmark(); }
