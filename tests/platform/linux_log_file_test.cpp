// The log file for real: the lines it holds handed back when it is opened, a
// last line cut by a crash handed back too and ended, so that the next line
// starts on its own; anything but a regular file of this user with one name
// refused at once with its reason, nothing read from it or written through
// it; the policy of what is accepted, as a table of fstat's answers.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "file_checks.h"
#include "platform.h"
#include "screening_services.h"

namespace {

std::vector<std::string> handed;
void keep(const char* line) { handed.emplace_back(line); }

std::string contents(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A fresh folder of the test's own, removed with what it holds.
struct Folder {
    std::string path;
    Folder() {
        char name[] = "/tmp/zrt-log.XXXXXX";
        path = mkdtemp(name) != nullptr ? name : "";
    }
    ~Folder() { std::system(("rm -rf '" + path + "'").c_str()); }
};

TEST(LogFile, HandsBackItsLinesThenAppends) {
    Folder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string path = folder.path + "/screen.log";
    std::ofstream(path) << "{\"type\":\"machine\"}\n\n{\"type\":\"running\",\"proc";  // cut in its last line
    char error[128];
    handed.clear();
    ASSERT_TRUE(logOpen(path.c_str(), keep, error)) << error;
    EXPECT_EQ(handed, (std::vector<std::string>{"{\"type\":\"machine\"}", "{\"type\":\"running\",\"proc"}));
    ASSERT_TRUE(logAppend("{\"type\":\"turn\"}", error)) << error;
    ASSERT_TRUE(logAppend("{\"type\":\"turn\",\"n\":2}", error)) << error;
    EXPECT_EQ(contents(path),
              "{\"type\":\"machine\"}\n\n{\"type\":\"running\",\"proc\n{\"type\":\"turn\"}\n{\"type\":\"turn\",\"n\":2}\n");

    // A path with nothing there: made, empty, and appended to.
    const std::string fresh = folder.path + "/fresh.log";
    handed.clear();
    ASSERT_TRUE(logOpen(fresh.c_str(), keep, error)) << error;
    EXPECT_TRUE(handed.empty());
    ASSERT_TRUE(logAppend("{}", error)) << error;
    EXPECT_EQ(contents(fresh), "{}\n");
}

// Each kind of thing found at the path: refused at once, its reason named,
// and a link's target neither read nor written.
TEST(LogFile, RefusesAnythingButItsOwnRegularFile) {
    Folder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string f = folder.path;
    std::ofstream(f + "/target.log") << "{\"type\":\"machine\"}\n";
    ASSERT_EQ(symlink((f + "/target.log").c_str(), (f + "/link.log").c_str()), 0);
    ASSERT_EQ(symlink((f + "/absent.log").c_str(), (f + "/dangling.log").c_str()), 0);
    ASSERT_EQ(mkfifo((f + "/fifo.log").c_str(), 0600), 0);
    std::ofstream(f + "/named.log") << "{}\n";
    ASSERT_EQ(link((f + "/named.log").c_str(), (f + "/other-name.log").c_str()), 0);
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {"/nonexistent-folder/screen.log", "No such file or directory"},
        {"/tmp", "Is a directory"},
        {f + "/link.log", "a symbolic link: give the path of the log itself"},
        {f + "/dangling.log", "a symbolic link: give the path of the log itself"},
        {f + "/fifo.log", "a FIFO, not a regular file"},
        {"/dev/null", "a character device, not a regular file"},
        {"/dev/zero", "a character device, not a regular file"},
        {"/dev/full", "a character device, not a regular file"},
        {f + "/named.log", "the file has 2 names (hard links), not one"},
    };
    for (const auto& c : cases) {
        char error[128] = "unset";
        handed.clear();
        EXPECT_FALSE(logOpen(c.path.c_str(), keep, error)) << c.path;
        EXPECT_STREQ(error, c.reason) << c.path;
        EXPECT_TRUE(handed.empty()) << c.path << ": read " << handed.size() << " lines";
    }
    EXPECT_EQ(contents(f + "/target.log"), "{\"type\":\"machine\"}\n") << "written through the link";
    EXPECT_NE(access((f + "/absent.log").c_str(), F_OK), 0) << "created through the dangling link";
}

TEST(LogFile, PolicyOfTypeOwnerAndNames) {
    const struct {
        mode_t mode;
        uid_t owner;
        nlink_t links;
        uid_t user;
        const char* reason;  // nullptr: allowed
    } cases[] = {
        {S_IFREG | 0644, 1000, 1, 1000, nullptr},
        {S_IFREG | 0600, 0, 1, 0, nullptr},
        {S_IFREG | 0666, 65534, 1, 0, "owned by user 65534 (nobody), not by this user, 0 (root)"},
        {S_IFREG | 0666, 0, 1, 65534, "owned by user 0 (root), not by this user, 65534 (nobody)"},
        {S_IFREG | 0644, 1000, 2, 1000, "the file has 2 names (hard links), not one"},
        {S_IFIFO | 0644, 1000, 1, 1000, "a FIFO, not a regular file"},
        {S_IFCHR | 0666, 0, 1, 0, "a character device, not a regular file"},
        {S_IFBLK | 0660, 0, 1, 0, "a block device, not a regular file"},
        {S_IFSOCK | 0755, 1000, 1, 1000, "a socket, not a regular file"},
        {S_IFDIR | 0755, 1000, 2, 1000, "a folder, not a regular file"},
    };
    for (const auto& c : cases) {
        char error[128] = "unset";
        const bool allowed = logFileAllowed(c.mode, c.owner, c.links, c.user, error);
        EXPECT_EQ(allowed, c.reason == nullptr) << std::oct << c.mode << " owner " << std::dec << c.owner;
        EXPECT_STREQ(error, c.reason != nullptr ? c.reason : "") << std::oct << c.mode;
    }
}

}  // namespace
