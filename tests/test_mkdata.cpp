// mkdata makes the shipped world's files from their sources.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "e2e.h"

namespace fs = std::filesystem;

// Runs mkdata on copies of the two source files in a directory of its own, then compares the three
// files it makes, byte for byte, with the shipped ones. The run's status is asserted first, so a
// failed run is told with its own error text.
TEST(ShippedWorld, IsWhatMkdataMakesFromItsSources)
{
    TempDir top;
    fs::create_directories(top.path() / "tools");
    fs::create_directories(top.path() / "data");
    for (const char *src : {"world.txt", "demo.walk"})
        fs::copy_file(sourceDir() / "tools" / src, top.path() / "tools" / src);
    RunResult r = runProgram(toolBinary("mkdata"), {"all", top.path().string()}, top.path());
    ASSERT_EQ(r.status, 0) << r.err;
    TempDir shipped;
    shipped.copyShippedData();
    for (const char *made : {"trig.dat", "wall.dat", "demo.fil"}) {
        std::ifstream in(top.path() / "data" / made, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        EXPECT_EQ(s.str(), shipped.read(made)) << made;
    }
}
