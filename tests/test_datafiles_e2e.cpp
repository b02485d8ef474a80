// What render makes of data files whose headers promise more than the
// file holds, and of text files that an editor began with a byte-order mark.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e.h"
#include "heap_limit.h"

namespace fs = std::filesystem;

namespace {

// A 256-colour PCX header claiming width x height, the data, the marker
// and a grey palette.
std::string pcxClaiming(unsigned width, unsigned height, const std::string &data)
{
    std::string s(128, '\0');
    s[0] = 10;
    s[1] = 5;
    s[2] = 1;
    s[3] = 8;
    s[65] = 1;
    auto word = [&s](size_t at, unsigned v) {
        s[at] = static_cast<char>(v & 0xFF);
        s[at + 1] = static_cast<char>(v >> 8);
    };
    word(8, width - 1);
    word(10, height - 1);
    word(66, width);
    return s + data + '\x0C' + std::string(768, '\x40');
}

// n walls of five numbers, each number a sign and a digit.
std::string shortestWalls(int n)
{
    std::string walls;
    for (int i = 0; i < n; i++)
        walls += "-0-0-0-0-0";
    return walls;
}

// Both the refusal and the start that works are seen before the first
// frame: Esc waits in the keyboard from the start.
RunResult start(const TempDir &dir, std::map<std::string, std::string> env = {})
{
    env["RENDER_TIMER"] = "1";
    env["RENDER_KEYS"] = "0:01";
    return runProgram(renderBinary(), {}, dir.path(), env, 30);
}

TEST(OversizedHeaders, AreRefusedBeforeTheirMemoryIsAsked)
{
    struct Case {
        const char *file;
        std::string bytes;
        const char *message;
    };
    const Case cases[] = {
        {"wall.pcx", pcxClaiming(65535, 65535, ""), "fatal error: graphinit: Cannot load 'wall.pcx' file\n"},
        {"ceiling.pcx", pcxClaiming(65535, 65535, "\xC2\x04\x09"),
         "fatal error: graphinit: Cannot load 'ceiling.pcx' file\n"},
        {"wall.dat", "100000000\n",
         "fatal error: CreateWallList: 'wall.dat' of 10 bytes cannot hold 100000000 walls\n"},
        // Walls as short as walls can be, one fewer than the count.
        {"wall.dat", "50" + shortestWalls(49),
         "fatal error: CreateWallList: 'wall.dat' of 492 bytes cannot hold 50 walls\n"},
    };
    ASSERT_EQ(pcxClaiming(65535, 65535, "").size(), 897u);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        dir.copyShippedData();
        dir.write(c.file, c.bytes);
        // Refused as it stands, not because the memory ran out; and under
        // a limit that leaves room for the program and none for what the
        // header claims (a limit the address sanitizer, which maps far
        // more at start, makes wide).
        for (bool limited : {false, true}) {
            SCOPED_TRACE(limited ? "little memory" : "all memory");
            RunResult r;
            if (limited) {
                HeapLimit limit;
                r = start(dir);
            } else {
                r = start(dir);
            }
            EXPECT_EQ(r.status, 255) << r.out << r.err;
            std::vector<std::string> out = lines(r.out);
            ASSERT_FALSE(out.empty());
            EXPECT_EQ(out.back() + "\n", c.message);
        }
    }
}

TEST(OversizedHeaders, WallsAsShortAsWallsCanBeStillLoad)
{
    TempDir dir;
    dir.copyShippedData();
    dir.write("wall.dat", "49" + shortestWalls(49));
    RunResult r = start(dir);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

TEST(ByteOrderMark, BeforeTheTextDataFilesIsSkipped)
{
    const std::string mark = "\xEF\xBB\xBF";
    TempDir plain;
    plain.copyShippedData();
    fs::create_directory(plain.path() / "cap");
    RunResult want = start(plain, {{"RENDER_CAPTURE", (plain.path() / "cap").string()}});
    ASSERT_EQ(want.status, 0) << want.out << want.err;
    Capture wantFrame = readCapture((plain.path() / "cap/frame_00000.png").string());
    ASSERT_TRUE(wantFrame.ok);

    const std::vector<std::vector<std::string>> cases = {
        {"render.cfg"}, {"wall.dat"}, {"trig.dat"}, {"render.cfg", "wall.dat", "trig.dat"}};
    for (const std::vector<std::string> &files : cases) {
        TempDir dir;
        dir.copyShippedData();
        std::string names;
        for (const std::string &f : files) {
            dir.write(f, mark + dir.read(f));
            names += f + " ";
        }
        SCOPED_TRACE(names);
        fs::create_directory(dir.path() / "cap");
        RunResult got = start(dir, {{"RENDER_CAPTURE", (dir.path() / "cap").string()}});
        ASSERT_EQ(got.status, 0) << got.out << got.err;
        EXPECT_EQ(got.out, want.out);
        EXPECT_EQ(dir.read("shadow.fil"), plain.read("shadow.fil"));
        Capture frame = readCapture((dir.path() / "cap/frame_00000.png").string());
        ASSERT_TRUE(frame.ok);
        EXPECT_EQ(frame.index, wantFrame.index) << "the first frame";
    }
}

TEST(ByteOrderMark, OnlyOneWholeMarkIsSkipped)
{
    // Half a mark, or a second one, is no number: refused as before.
    const char *const refusal =
        "fatal error: Setup: 'render.cfg' must hold the start x, the start y and the view angle\n";
    for (const std::string &start_ : {std::string("\xEF\xBB"), std::string("\xEF"),
                                      std::string("\xEF\xBB\xBF\xEF\xBB\xBF")}) {
        SCOPED_TRACE(start_.size());
        TempDir dir;
        dir.copyShippedData();
        dir.write("render.cfg", start_ + dir.read("render.cfg"));
        RunResult r = start(dir);
        EXPECT_EQ(r.status, 255) << r.out << r.err;
        std::vector<std::string> out = lines(r.out);
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.back() + "\n", refusal);
    }
}

} // namespace
