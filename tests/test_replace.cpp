// Putting a newly written file in the place of the old one (pc/replace.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "../pc/pc.h"
#include "e2e.h"
#include "heap_limit.h"

namespace fs = std::filesystem;

namespace {

class Replace : public testing::Test {
protected:
    std::string path(const char *name) const { return (dir.path() / name).string(); }
    int replace(const std::string &fresh, int written = 1)
    {
        dir.write("shadow.fil.new", fresh);
        testing::internal::CaptureStderr();
        int ok = pc_replace_file(path("shadow.fil.new").c_str(), path("shadow.fil").c_str(), written);
        err = testing::internal::GetCapturedStderr();
        return ok;
    }
    TempDir dir;
    std::string err;
};

TEST_F(Replace, KeepsTheReplacedFileOnlyWhenItDiffers)
{
    struct Case {
        const char *name;
        const char *old;  // nullptr: none
        const char *bak;  // shadow.bak before
        const char *fresh;
        const char *bakAfter; // nullptr: none
    };
    const Case cases[] = {
        {"no file before", nullptr, nullptr, "new", nullptr},
        {"different content", "old", nullptr, "new", "old"},
        {"same content leaves the backup", "same", "older", "same", "older"},
        {"a newer backup replaces the older", "old", "older", "new", "old"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(path("shadow.fil"));
        fs::remove(path("shadow.bak"));
        if (c.old)
            dir.write("shadow.fil", c.old);
        if (c.bak)
            dir.write("shadow.bak", c.bak);
        EXPECT_EQ(replace(c.fresh), 1);
        EXPECT_EQ(err, "");
        EXPECT_EQ(dir.read("shadow.fil"), c.fresh);
        EXPECT_FALSE(dir.exists("shadow.fil.new"));
        EXPECT_EQ(dir.exists("shadow.bak"), c.bakAfter != nullptr);
        if (c.bakAfter) {
            EXPECT_EQ(dir.read("shadow.bak"), c.bakAfter);
        }
    }
}

TEST_F(Replace, AFailureLeavesTheOldFileAndSaysWhy)
{
    dir.write("shadow.fil", "old");
    errno = ENOSPC;
    EXPECT_EQ(replace("half", 0), 0);
    EXPECT_EQ(err, "render: cannot write " + path("shadow.fil") + ": No space left on device\n");
    EXPECT_EQ(dir.read("shadow.fil"), "old");
    EXPECT_FALSE(dir.exists("shadow.fil.new"));

    // The backup's place is taken by a directory with something in it.
    fs::create_directories(path("shadow.bak/x"));
    EXPECT_EQ(replace("new"), 0);
    EXPECT_NE(err.find("cannot be kept as a backup"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(dir.read("shadow.fil"), "old");
    EXPECT_FALSE(dir.exists("shadow.fil.new"));
}

// Files of the same size, sparse so that they are quickly made, alike but
// for their last byte or alike to the end: compared a chunk at a time, the
// 512 MiB pair under a limit that two whole copies in memory would pass.
// (Reading a hole still costs the kernel a page a time: one pair of that
// size keeps the test to about two seconds.)
TEST_F(Replace, FilesFarLargerThanMemoryAllowsAreComparedAsStreams)
{
    auto sparse = [&](const char *name, std::streamoff size, char last) {
        std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
        out.seekp(size - 1);
        out.put(last);
    };
    struct Case {
        const char *name;
        std::streamoff size;
        char oldLast, freshLast;
        bool backup;
    };
    const Case cases[] = {
        {"512 MiB, the last byte differs", 512ll << 20, 'a', 'b', true},
        {"alike, past a few chunks", (3ll << 20) + 5, 'a', 'a', false},
        {"alike but one byte short", (3ll << 20) + 5, 'a', 'a', true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(path("shadow.bak"));
        sparse("shadow.fil", c.size, c.oldLast);
        sparse("shadow.fil.new", c.size - (c.backup && c.oldLast == c.freshLast), c.freshLast);
        int ok = 0;
        testing::internal::CaptureStderr();
        {
            HeapLimit limit;
            ok = pc_replace_file(path("shadow.fil.new").c_str(), path("shadow.fil").c_str(), 1);
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(ok, 1);
        EXPECT_EQ(dir.exists("shadow.bak"), c.backup);
        if (c.backup) {
            EXPECT_EQ(fs::file_size(path("shadow.bak")), static_cast<uintmax_t>(c.size));
        }
        EXPECT_FALSE(dir.exists("shadow.fil.new"));
    }
}

} // namespace
