// The log file for real: the lines it holds handed back when it is opened, a
// last line cut by a crash handed back too and ended, so that the next line
// starts on its own; a log that cannot be opened refused with its reason.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform.h"

namespace {

std::vector<std::string> handed;
void keep(const char* line) { handed.emplace_back(line); }

std::string contents(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(LogFile, HandsBackItsLinesThenAppends) {
    char folder[] = "/tmp/zrt-log.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/screen.log";
    std::ofstream(path) << "{\"type\":\"machine\"}\n\n{\"type\":\"running\",\"proc";  // cut in its last line
    char error[128];
    handed.clear();
    ASSERT_TRUE(logOpen(path.c_str(), keep, error)) << error;
    EXPECT_EQ(handed, (std::vector<std::string>{"{\"type\":\"machine\"}", "{\"type\":\"running\",\"proc"}));
    ASSERT_TRUE(logAppend("{\"type\":\"turn\"}"));
    ASSERT_TRUE(logAppend("{\"type\":\"turn\",\"n\":2}"));
    EXPECT_EQ(contents(path),
              "{\"type\":\"machine\"}\n\n{\"type\":\"running\",\"proc\n{\"type\":\"turn\"}\n{\"type\":\"turn\",\"n\":2}\n");
    std::remove(path.c_str());
    rmdir(folder);
}

TEST(LogFile, RefusedWhereItCannotBeWritten) {
    char error[128];
    handed.clear();
    EXPECT_FALSE(logOpen("/nonexistent-folder/screen.log", keep, error));
    EXPECT_STREQ(error, "No such file or directory");
    EXPECT_FALSE(logOpen("/tmp", keep, error));  // a folder
    EXPECT_STREQ(error, "Is a directory");
    EXPECT_TRUE(handed.empty());
}

}  // namespace
