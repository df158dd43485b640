// The folds over the records, written once for every mode and writer.
#include "records.h"

#include <cmath>

namespace {

constexpr int64_t MachineChecks::*countFields[] = {&MachineChecks::exceptions, &MachineChecks::deferred,
                                                   &MachineChecks::corrected, &MachineChecks::thermal};

int64_t plus(int64_t total, int64_t rise) {
    if (rise == notShown) return total;
    return total == notShown ? rise : total + rise;
}

bool rose(int64_t rise) { return rise != notShown && rise > 0; }

}  // namespace

int64_t riseOf(int64_t from, int64_t to) { return from == notShown || to == notShown ? notShown : to - from; }

MachineChecks riseOf(const MachineChecks& from, const MachineChecks& to) {
    MachineChecks rise;
    for (auto field : countFields) rise.*field = riseOf(from.*field, to.*field);
    return rise;
}

void addRise(MachineChecks* total, const MachineChecks& rise) {
    for (auto field : countFields) total->*field = plus(total->*field, rise.*field);
}

bool failedByMachineCheck(const MachineChecks& rise) { return rose(rise.exceptions) || rose(rise.deferred); }

void widenReadings(ProcessorSensors* lowest, ProcessorSensors* highest, const ProcessorSensors& now) {
    constexpr int64_t ProcessorSensors::*readings[] = {&ProcessorSensors::clockKHz, &ProcessorSensors::milliCelsius};
    for (auto field : readings) {
        const int64_t value = now.*field;
        if (value == notShown) continue;
        if (lowest->*field == notShown || value < lowest->*field) lowest->*field = value;
        if (highest->*field == notShown || value > highest->*field) highest->*field = value;
    }
}

void foldConditions(RunCheck* into, const RunCheck& run, bool first) {
    // The run that lacked the most workers, of equal ones the one that wanted
    // the most: runs of several workers and of fewer (turns at once, some
    // ended) lack none where each started all of its own.
    const auto lacked = [](const RunCheck& check) {
        return check.workersRan < check.workersWanted ? check.workersWanted - check.workersRan : 0u;
    };
    if (first || lacked(run) > lacked(*into) || (lacked(run) == lacked(*into) && run.workersWanted > into->workersWanted)) {
        into->workersRan = run.workersRan;
        into->workersWanted = run.workersWanted;
    }
    if (run.cpuQuotaMilli != 0 && (into->cpuQuotaMilli == 0 || run.cpuQuotaMilli < into->cpuQuotaMilli))
        into->cpuQuotaMilli = run.cpuQuotaMilli;
    if (first || run.cpuSharePermille < into->cpuSharePermille) into->cpuSharePermille = run.cpuSharePermille;
    into->disturbed = into->disturbed || run.disturbed;
    into->engine = run.engine;  // one engine a mode's runs; the long screen's last turn's
}

uint64_t speedOver(uint64_t iterations, uint64_t nanos) {
    if (nanos == 0) return 0;
    return static_cast<uint64_t>(std::nearbyint(static_cast<double>(iterations) * 1e6 / static_cast<double>(nanos)));
}

bool turnFailed(const ScreenTurn& turn) { return !turn.fault.valid || failedByMachineCheck(turn.rise); }

uint64_t turnSpeed(const ScreenTurn& turn) { return speedOver(turn.iterations, turn.runNanos); }
