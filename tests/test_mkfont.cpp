// mkfont builds the shipped font from its readable source and refuses a
// source it cannot read as glyphs.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "e2e.h"

namespace {

// Runs mkfont as a separate program in a temporary directory and judges it by its exit status, its
// error text and the bytes of the font it leaves. One test rebuilds the shipped font, one checks
// the place of each bit in a small source, and one feeds it sources it must refuse.
std::string fileBytes(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Mkfont, RebuildsTheShippedFontFromItsSource)
{
    TempDir dir;
    std::string source = (sourceDir() / "tools" / "font8x8.txt").string();
    RunResult r = runProgram(toolBinary("mkfont"), {source, "font8x8.fnt"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    std::string built = dir.read("font8x8.fnt");
    // 256 character codes with 8 rows each, one byte to a row, make 2048 bytes.
    EXPECT_EQ(built.size(), 2048u);
    EXPECT_TRUE(built == fileBytes(sourceDir() / "data" / "font8x8.fnt"))
        << "data/font8x8.fnt is not what tools/font8x8.txt gives; run mkfont again";
}

TEST(Mkfont, SetsBitZeroForTheLeftmostPixel)
{
    TempDir dir;
    dir.write("two.txt", "; a comment\n\nglyph 41 A\n#.......\n.......#\n########\n........\n"
                         "........\n........\n........\n...#....\nglyph ff\n"
                         "........\n........\n........\n........\n........\n........\n........\n#......#\n");
    RunResult r = runProgram(toolBinary("mkfont"), {"two.txt", "two.fnt"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    std::string font = dir.read("two.fnt");
    ASSERT_EQ(font.size(), 2048u);
    // Codes the source does not give stay zero, so the whole font can be compared at once. Row r
    // of code c is byte 8 * c + r; the row ...#.... has its mark at place 3 and gives 1 << 3 =
    // 0x08.
    std::string want(2048, '\0');
    want[8 * 0x41 + 0] = '\x01';
    want[8 * 0x41 + 1] = '\x80';
    want[8 * 0x41 + 2] = '\xFF';
    want[8 * 0x41 + 7] = '\x08';
    want[8 * 0xFF + 7] = '\x81';
    EXPECT_TRUE(font == want);
}

TEST(Mkfont, RefusesASourceItCannotRead)
{
    // Seven good rows, so each case decides by its eighth what is wrong.
    const std::string rows7 = "........\n........\n........\n........\n........\n........\n........\n";
    struct Case {
        const char *name;
        std::string source; // empty name: no file at all
        const char *message;
    };
    const Case cases[] = {
        {"no such file", "", "cannot open 'font.txt'"},
        {"no glyphs", "; nothing here\n", "no glyphs"},
        {"a row of 7", "glyph 41\n" + rows7 + ".......\n", "8 characters"},
        {"a row with other marks", "glyph 41\n" + rows7 + "...x....\n", "8 characters"},
        {"too few rows", "glyph 41\n" + rows7, "fewer than 8 rows"},
        {"code out of range", "glyph 100\n" + rows7 + "........\n", "hex 00..FF"},
        {"code not hex", "glyph zz\n" + rows7 + "........\n", "hex 00..FF"},
        {"code twice", "glyph 41\n" + rows7 + "........\nglyph 41\n" + rows7 + "........\n",
         "given before"},
        {"a stray line", "A\n", "expected \"glyph HH\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // An empty source stands for a file that does not exist, so nothing is written for it.
        if (!c.source.empty())
            dir.write("font.txt", c.source);
        RunResult r = runProgram(toolBinary("mkfont"), {"font.txt", "font.fnt"}, dir.path());
        EXPECT_EQ(r.status, 255);
        // Only a part of the message is asked for, so its other words may change.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // A refused source must leave no font behind, not even a partial one.
        EXPECT_FALSE(dir.exists("font.fnt"));
    }
}

} // namespace
