// The readers of the machine's own reports on fixtures of the kernel's files
// (AMD's, Intel's and a qemu guest's interrupt tables, processors offline,
// lines missing; sysfs trees of k10temp, coretemp and a package zone) and on
// this machine's own, whatever it shows.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "machine_reports.h"

namespace {

std::string shown(int64_t value) { return value == notShown ? "not shown" : std::to_string(value); }

const std::string fixtures = ZRT_FIXTURES;
constexpr int64_t no = notShown;

struct ChecksCase {
    const char* file;
    int processor;
    MachineChecks want;  // exceptions, deferred, corrected, thermal
};

const ChecksCase checksCases[] = {
    {"interrupts_amd.txt", 0, {0, 0, 1, 0}},
    {"interrupts_amd.txt", 1, {0, 0, 0, 3}},
    {"interrupts_amd.txt", 2, {1, 2, 17, 0}},
    {"interrupts_amd.txt", 3, {0, 0, 0, 0}},
    {"interrupts_amd.txt", 4, {no, no, no, no}},  // no such processor
    // Intel's: no DFR line, which is not shown rather than 0.
    {"interrupts_intel.txt", 0, {0, no, 0, 1205}},
    {"interrupts_intel.txt", 7, {0, no, 5, 0}},
    // CPU1 and CPU4 offline: the columns are CPU0, 2, 3, 5; no TRM line.
    {"interrupts_offline.txt", 0, {0, 5, 10, no}},
    {"interrupts_offline.txt", 1, {no, no, no, no}},
    {"interrupts_offline.txt", 2, {2, 6, 20, no}},
    {"interrupts_offline.txt", 5, {9, 8, 40, no}},
    // The qemu guest's own table (Debian's kernel under TCG): every line shown.
    {"interrupts_qemu_guest.txt", 3, {0, 0, 0, 0}},
    {"interrupts_qemu_guest.txt", 4, {no, no, no, no}},
    {"no_such_file", 0, {no, no, no, no}},
};

TEST(MachineChecks, ReadsTheProcessorsColumnOfEachLine) {
    for (const ChecksCase& c : checksCases) {
        MachineChecks got;
        readMachineChecks((fixtures + "/" + c.file).c_str(), c.processor, &got);
        EXPECT_EQ(got.exceptions, c.want.exceptions) << c.file << " processor " << c.processor << ": MCE";
        EXPECT_EQ(got.deferred, c.want.deferred) << c.file << " processor " << c.processor << ": DFR";
        EXPECT_EQ(got.corrected, c.want.corrected) << c.file << " processor " << c.processor << ": THR";
        EXPECT_EQ(got.thermal, c.want.thermal) << c.file << " processor " << c.processor << ": TRM";
    }
}

// Every processor of a file's cases at once, in the cases' order reversed:
// each its own column, as read alone.
TEST(MachineChecks, ManyProcessorsInOneReading) {
    for (const char* file : {"interrupts_amd.txt", "interrupts_intel.txt", "interrupts_offline.txt"}) {
        std::vector<int> processors;
        std::vector<MachineChecks> want;
        for (const ChecksCase& c : checksCases)
            if (std::string(c.file) == file) {
                processors.insert(processors.begin(), c.processor);
                want.insert(want.begin(), c.want);
            }
        std::vector<MachineChecks> got(processors.size());
        readMachineChecksOf((fixtures + "/" + file).c_str(), processors.data(), static_cast<int>(processors.size()),
                            got.data());
        for (size_t i = 0; i < processors.size(); ++i) {
            EXPECT_EQ(got[i].exceptions, want[i].exceptions) << file << " processor " << processors[i];
            EXPECT_EQ(got[i].deferred, want[i].deferred) << file << " processor " << processors[i];
            EXPECT_EQ(got[i].corrected, want[i].corrected) << file << " processor " << processors[i];
            EXPECT_EQ(got[i].thermal, want[i].thermal) << file << " processor " << processors[i];
        }
    }
}

// The count of `label` in `processor`'s column of the table `text`, read
// another way (whole lines split into words), or notShown.
int64_t countIn(const std::string& text, const std::string& label, int processor) {
    std::istringstream lines(text);
    std::string header, line, word;
    std::getline(lines, header);
    std::istringstream names(header);
    int column = -1;
    for (int i = 0; names >> word; ++i)
        if (word == "CPU" + std::to_string(processor)) column = i;
    if (column < 0) return notShown;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        words >> word;
        if (word != label) continue;
        for (int i = 0; i <= column; ++i) words >> word;
        return std::stoll(word);
    }
    return notShown;
}

TEST(MachineChecks, ThisMachinesTable) {
    std::ifstream file("/proc/interrupts");
    if (!file) GTEST_SKIP() << "no /proc/interrupts";
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    MachineChecks got;
    // Processor 0 is online (it cannot be taken offline on x86), and the
    // counts cannot change much between two reads: they rise on errors only.
    readMachineChecks("/proc/interrupts", 0, &got);
    EXPECT_EQ(got.exceptions, countIn(text, "MCE:", 0));
    EXPECT_EQ(got.deferred, countIn(text, "DFR:", 0));
    EXPECT_EQ(got.corrected, countIn(text, "THR:", 0));
    EXPECT_EQ(got.thermal, countIn(text, "TRM:", 0));
    std::printf("this machine, processor 0: MCE %s, DFR %s, THR %s, TRM %s\n", shown(got.exceptions).c_str(),
                shown(got.deferred).c_str(), shown(got.corrected).c_str(), shown(got.thermal).c_str());
}

struct SensorsCase {
    const char* tree;
    int processor;
    int64_t clockKHz;
    int64_t milliCelsius;
};

const SensorsCase sensorsCases[] = {
    // k10temp's Tctl for every processor, not the nvme drive's reading;
    // cpufreq's scaling clock, the average clock where the driver has one.
    {"sys_k10temp", 0, 3400000, 61250},
    {"sys_k10temp", 1, 4125000, 61250},
    {"sys_k10temp", 2, no, 61250},
    // coretemp: the processor's core in its package's hwmon, else the package.
    {"sys_coretemp", 0, 2900000, 47000},
    {"sys_coretemp", 1, no, 52000},
    {"sys_coretemp", 2, no, 58000},
    {"sys_coretemp", 3, no, 60000},
    // No processor hwmon: the package's thermal zone, not ACPI's.
    {"sys_zone", 0, no, 45000},
    {"no_such_tree", 0, no, no},
};

TEST(ProcessorSensors, ReadsWhatTheTreeExposes) {
    for (const SensorsCase& c : sensorsCases) {
        ProcessorSensors got;
        readProcessorSensors((fixtures + "/" + c.tree).c_str(), c.processor, &got);
        EXPECT_EQ(got.clockKHz, c.clockKHz) << c.tree << " processor " << c.processor;
        EXPECT_EQ(got.milliCelsius, c.milliCelsius) << c.tree << " processor " << c.processor;
    }
}

TEST(ProcessorSensors, ThisMachinesSysfs) {
    ProcessorSensors got;
    processorSensorsRead(0, &got);
    std::printf("this machine, processor 0: clock (kHz) %s, temperature (millidegrees) %s\n", shown(got.clockKHz).c_str(),
                shown(got.milliCelsius).c_str());
    if (got.clockKHz != notShown) {
        EXPECT_TRUE(got.clockKHz >= 100000 && got.clockKHz <= 10000000) << got.clockKHz;
    }
    if (got.milliCelsius != notShown) {
        EXPECT_TRUE(got.milliCelsius >= -40000 && got.milliCelsius <= 150000) << got.milliCelsius;
    }
}

}  // namespace
