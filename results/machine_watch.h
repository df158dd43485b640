// What a screen's summary says of the machine's own reports (MachineWatch)
// and of the processors' clocks and temperatures, as text and JSON fields.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "records.h"

// "Clock [MHz] : lowest L, highest H" and the same of the temperature, each
// ended by a line break.
std::string readingsText(const ProcessorSensors& lowest, const ProcessorSensors& highest);
// clock_mhz_lowest, clock_mhz_highest, temperature_lowest, temperature_highest
// (degrees), null where not shown.
void addReadingsFields(nlohmann::ordered_json& out, const ProcessorSensors& lowest, const ProcessorSensors& highest);
// A reading in thousandths (kHz as MHz, millidegrees as degrees) with
// `decimals`, or "-" where not shown.
std::string readingText(int64_t value, int decimals);

// The summary's lines ("Machine check : ...", "Reported : ...", the counts
// not shown), each ended by a line break; "" where there is nothing to say.
std::string machineWatchText(const MachineWatch& watch);
// mce, dfr, thr, trm (their rise, null where not shown) and, where one
// failed, machine_check_processor.
void addMachineWatchFields(nlohmann::ordered_json& out, const MachineWatch& watch);
