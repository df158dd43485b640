// A file replaced whole by a rename (the metrics file), or left as it was;
// only a regular file replaced, checked before the first run; two paths of
// one file known as one.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "screening_services.h"

namespace {

std::string contentOf(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ReplaceFile, WholeOrLeftAsItWas) {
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

    // A folder that is not there: false with the reason, before the first
    // run and at a write; nothing left behind.
    const std::string absent = (folder / "absent" / "z.prom").string();
    EXPECT_FALSE(replaceCheck(absent.c_str(), &why));
    EXPECT_EQ(why, "cannot make a file in " + (folder / "absent").string() + ": No such file or directory");
    EXPECT_FALSE(replaceFile(absent.c_str(), "x\n", &why));
    EXPECT_NE(why.find("absent"), std::string::npos) << why;
    EXPECT_TRUE(replaceCheck(path.c_str(), &why)) << why;
    int entries = 0;
    for (const auto& entry : fs::directory_iterator(folder)) entries += entry.exists() ? 1 : 0;
    EXPECT_EQ(entries, 1) << "a temporary file was left in " << folder;
    EXPECT_EQ(contentOf(path), "zrtbench_valid 0\n");
    fs::remove_all(folder);
}

// Whatever is at the path but a regular file is refused before the first
// run and at every write, and left where it is: never replaced, never
// followed.
TEST(ReplaceFile, OnlyARegularFile) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("zrt-metrics-kinds-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "folder.prom" / "inside");
    const std::string f = folder.string();
    std::ofstream(f + "/target") << "theirs\n";
    fs::create_symlink(f + "/target", f + "/link.prom");
    fs::create_symlink(f + "/absent", f + "/dangling.prom");
    ASSERT_EQ(mkfifo((f + "/fifo.prom").c_str(), 0644), 0);
    const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s/socket.prom", f.c_str());
    ASSERT_EQ(bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const struct {
        const char* name;
        fs::file_type stays;
    } cases[] = {
        {"folder.prom", fs::file_type::directory}, {"link.prom", fs::file_type::symlink},
        {"dangling.prom", fs::file_type::symlink}, {"fifo.prom", fs::file_type::fifo},
        {"socket.prom", fs::file_type::socket},
    };
    for (const auto& c : cases) {
        const std::string path = f + "/" + c.name;
        std::string why;
        EXPECT_FALSE(replaceCheck(path.c_str(), &why)) << c.name;
        EXPECT_EQ(why, "not a regular file (a link, a FIFO, a device or a folder): left as it is, not replaced") << c.name;
        why.clear();
        EXPECT_FALSE(replaceFile(path.c_str(), "zrtbench_valid 1\n", &why)) << c.name;
        EXPECT_NE(why.find("not a regular file"), std::string::npos) << c.name << ": " << why;
        EXPECT_EQ(fs::symlink_status(path).type(), c.stays) << c.name << " was replaced";
    }
    close(listening);
    EXPECT_EQ(contentOf(f + "/target"), "theirs\n") << "written through the link";
    EXPECT_FALSE(fs::exists(f + "/absent")) << "made through the dangling link";
    int entries = 0;
    for (const auto& entry : fs::directory_iterator(folder)) entries += entry.path().filename().string()[0] == '.';
    EXPECT_EQ(entries, 0) << "a temporary file was left in " << folder;
    fs::remove_all(folder);
}

// Two paths of one file, however they are written; the same name in one
// folder where the file is not there yet.
TEST(ReplaceFile, SameFileHoweverNamed) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("zrt-metrics-same-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "sub");
    const std::string f = folder.string();
    std::ofstream(f + "/a") << "a\n";
    std::ofstream(f + "/b") << "b\n";
    fs::create_directory_symlink(f, f + "/sub/up");
    fs::create_hard_link(f + "/a", f + "/a-too");
    const struct {
        std::string a, b;
        bool same;
    } cases[] = {
        {f + "/a", f + "/a", true},
        {f + "/a", f + "/./sub/../a", true},
        {f + "/a", f + "/sub/up/a", true},
        {f + "/a", f + "/a-too", true},
        {f + "/a", f + "/b", false},
        {f + "/new", f + "/sub/up/new", true},
        {f + "/new", f + "/sub/new", false},
        {f + "/a", f + "/new", false},
    };
    for (const auto& c : cases) EXPECT_EQ(sameFile(c.a.c_str(), c.b.c_str()), c.same) << c.a << " and " << c.b;
    fs::remove_all(folder);
}

}  // namespace
