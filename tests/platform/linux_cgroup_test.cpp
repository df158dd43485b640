// The cgroup quota parser over a hierarchy of the test's own: the lowest
// limit on the process's group and its parents, cgroup v2 and v1.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "services.h"

namespace {

// The cgroup quota over a hierarchy of the test's own: a v2 mount and a v1
// cpu mount in a temporary folder, the process in v2's /a/b and v1's /x/y.
struct QuotaFile {
    const char* path;  // below the temporary folder
    const char* text;
};
struct QuotaCase {
    const char* name;
    QuotaFile files[4];
    const char* v1Options;  // the v1 mount's super options
    const char* v2Root;     // the v2 mount's root within its hierarchy
    uint32_t milli;
};

void writeText(const std::string& path, const char* text) {
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    std::fputs(text, f);
    std::fclose(f);
}

TEST(Process, CgroupQuotaIsTheLowestLimitOnTheProcessAndItsParents) {
    const QuotaCase cases[] = {
        {"v2 own limit", {{"v2/a/b/cpu.max", "200000 100000\n"}}, "rw,cpu", "/", 2000},
        {"v2 parent's lower limit", {{"v2/a/b/cpu.max", "max 100000\n"}, {"v2/a/cpu.max", "150000 100000\n"}},
         "rw,cpu", "/", 1500},
        {"v2 none", {{"v2/a/b/cpu.max", "max 100000\n"}, {"v2/cpu.max", "max 100000\n"}}, "rw,cpu", "/", 0},
        {"v1 own limit", {{"v1/x/y/cpu.cfs_quota_us", "50000\n"}, {"v1/x/y/cpu.cfs_period_us", "100000\n"}},
         "rw,cpu,cpuacct", "/", 500},
        {"v1 none", {{"v1/x/y/cpu.cfs_quota_us", "-1\n"}, {"v1/x/y/cpu.cfs_period_us", "100000\n"}}, "rw,cpu",
         "/", 0},
        {"v1 hierarchy without the cpu controller",
         {{"v1/x/y/cpu.cfs_quota_us", "50000\n"}, {"v1/x/y/cpu.cfs_period_us", "100000\n"}}, "rw,cpuacct", "/", 0},
        {"the lower of v1 and v2",
         {{"v2/a/b/cpu.max", "200000 100000\n"},
          {"v1/x/cpu.cfs_quota_us", "100000\n"},
          {"v1/x/cpu.cfs_period_us", "100000\n"}},
         "rw,cpu", "/", 1000},
        {"a quota too small to show is still one", {{"v2/a/b/cpu.max", "1 1000000\n"}}, "rw,cpu", "/", 1},
        {"v2 mounted from within its hierarchy", {{"v2/b/cpu.max", "300000 100000\n"}}, "rw,cpu", "/a", 3000},
        {"not numbers", {{"v2/a/b/cpu.max", "abc 100000\n"}, {"v1/x/y/cpu.cfs_quota_us", "\n"}}, "rw,cpu", "/", 0},
        {"no period", {{"v2/a/b/cpu.max", "200000\n"}}, "rw,cpu", "/", 0},
        {"period 0", {{"v2/a/b/cpu.max", "200000 0\n"}}, "rw,cpu", "/", 0},
        {"a number past 2^62", {{"v2/a/b/cpu.max", "99999999999999999999999 100000\n"}}, "rw,cpu", "/", 0},
        {"empty file", {{"v2/a/b/cpu.max", ""}}, "rw,cpu", "/", 0},
    };
    for (const QuotaCase& c : cases) {
        char dirTemplate[] = "/tmp/zrt-quota-XXXXXX";
        ASSERT_NE(mkdtemp(dirTemplate), nullptr);
        const std::string dir = dirTemplate;
        for (const char* folder : {"/v2", "/v2/a", "/v2/a/b", "/v2/b", "/v1", "/v1/x", "/v1/x/y"})
            ASSERT_EQ(mkdir((dir + folder).c_str(), 0755), 0) << folder;
        for (const QuotaFile& f : c.files)
            if (f.path != nullptr) writeText(dir + "/" + f.path, f.text);
        const std::string mountInfo = "22 1 0:21 / /proc rw - proc proc rw\n"
                                      "30 1 0:26 " + std::string(c.v2Root) + " " + dir +
                                      "/v2 rw,relatime - cgroup2 cgroup2 rw\n"
                                      "31 1 0:27 / " + dir + "/v1 rw,relatime - cgroup cgroup " + c.v1Options + "\n";
        const std::string cgroups = "4:memory:/m\n3:cpu,cpuacct:/x/y\n0::/a/b\n";
        EXPECT_EQ(cgroupCpuQuota(mountInfo.c_str(), cgroups.c_str()), c.milli) << c.name;
        std::system(("rm -rf " + dir).c_str());
    }
    // Texts with no cgroup lines or mounts at all.
    EXPECT_EQ(cgroupCpuQuota("", ""), 0u);
    EXPECT_EQ(cgroupCpuQuota("garbage without fields", "0::"), 0u);
}

}  // namespace
