// Putting a newly written file in the place of the old one (pc/replace.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>

#include "../pc/pc.h"
#include "e2e.h"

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

} // namespace
