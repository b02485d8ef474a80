// mktextures draws the shipped textures.
#include <gtest/gtest.h>

#include <string>

#include "e2e.h"

// Has mktextures draw into an empty directory and compares the three pictures byte for byte with
// the shipped ones, after making sure that each was written at all.
TEST(ShippedTextures, AreWhatMktexturesDraws)
{
    TempDir dir;
    RunResult r = runProgram(toolBinary("mktextures"), {dir.path().string()}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    TempDir shipped;
    shipped.copyShippedData();
    for (const char *name : {"wall.pcx", "floor.pcx", "ceiling.pcx"}) {
        SCOPED_TRACE(name);
        std::string made = dir.read(name);
        ASSERT_FALSE(made.empty());
        EXPECT_TRUE(made == shipped.read(name)) << "run mktextures data";
    }
}
