// --metrics FILE: the file replaced whole by a rename, or left as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "metrics_file.h"

namespace {

std::string contentOf(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Metrics, TheFileIsReplacedWholeOrLeftAsItWas) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("zrt-metrics-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string path = (folder / "zrtbench.prom").string();
    std::string why;
    ASSERT_TRUE(replaceFile(path.c_str(), "zrtbench_valid 1\n", &why)) << why;
    ASSERT_TRUE(replaceFile(path.c_str(), "zrtbench_valid 0\n", &why)) << why;
    EXPECT_EQ(contentOf(path), "zrtbench_valid 0\n");
    struct stat status = {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);  // the collector's own user reads it

    // A target that cannot be replaced (a folder in its place) and a folder
    // that is not there: false with the reason, nothing left behind.
    const std::string occupied = (folder / "taken.prom").string();
    fs::create_directories(fs::path(occupied) / "inside");
    EXPECT_FALSE(replaceFile(occupied.c_str(), "zrtbench_valid 1\n", &why));
    EXPECT_NE(why.find("rename"), std::string::npos) << why;
    EXPECT_TRUE(fs::is_directory(fs::path(occupied) / "inside"));
    EXPECT_FALSE(replaceFile((folder / "absent" / "z.prom").string().c_str(), "x\n", &why));
    EXPECT_NE(why.find("absent"), std::string::npos) << why;
    int entries = 0;
    for (const auto& entry : fs::directory_iterator(folder)) entries += entry.exists() ? 1 : 0;
    EXPECT_EQ(entries, 2) << "a temporary file was left in " << folder;
    EXPECT_EQ(contentOf(path), "zrtbench_valid 0\n");
    fs::remove_all(folder);
}

}  // namespace
