// The readers behind the machine's own reports, each over a path that the
// program sets to the kernel's and a test to its fixtures.
#pragma once

#include "platform.h"
#include "screening_services.h"
#include "processors.h"

// The counts of processor `processor` in the interrupt table at `path` (the
// kernel's /proc/interrupts): its column is the one the header names
// CPU<processor>, so processors that are offline, and left out, are no gap.
void readMachineChecks(const char* path, int processor, MachineChecks* counts);
// The same for `count` processors at once, numbered processors[0 ... count - 1]
// (each below maxWorkers), into counts[0 ... count - 1], in one pass.
void readMachineChecksOf(const char* path, const int* processors, int count, MachineChecks* counts);

// The clock and temperature of processor `processor` below the sysfs root
// `sys` (the kernel's /sys).
void readProcessorSensors(const char* sys, int processor, ProcessorSensors* readings);

// A processor list as sysfs writes it ("0-3,8,10-11", a line break after; a
// bare line break for none) into `set`; false for anything else, or a
// processor beyond maxProcessors.
bool parseProcessorList(const char* text, ProcessorSet* set);
// The places of `count` processors numbered processors[0 ... count - 1]
// below the sysfs root `sys` (the kernel's /sys), into places[0 ... count - 1];
// cores and complexes numbered over the online processors the tree lists.
// Where a processor of the machine shows no siblings or package, none at all.
TopologyShown readTopology(const char* sys, const int* processors, int count, ProcessorPlace* places);
