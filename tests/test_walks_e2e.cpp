// The shipped world and walks through it with the real binaries, headless:
// live walks driven through the virtual keyboard, recorded and replayed,
// the demo walk, mkdata and worldcheck.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "../src/render.h"
#include "e2e.h"
#include "program_state.h"

namespace fs = std::filesystem;

namespace {

struct Walk {
    RunResult run;
    int frames = -1;
    int x = 0, y = 0;
};

// Runs render in dir with the virtual timer, keys fed after frames.
Walk walk(const TempDir &dir, const std::vector<std::string> &args, const std::string &keys = "")
{
    std::map<std::string, std::string> env = {{"RENDER_TIMER", "1"}};
    if (!keys.empty())
        env["RENDER_KEYS"] = keys;
    Walk w;
    w.run = runProgram(renderBinary(), args, dir.path(), env, 240);
    size_t at = w.run.out.find("End position = ");
    int x, y, frames;
    if (at != std::string::npos &&
        sscanf(w.run.out.c_str() + at, "End position = (%d,%d)\n%d frames in ", &x, &y, &frames) == 3) {
        w.x = x;
        w.y = y;
        w.frames = frames;
    }
    return w;
}

// Plays back what a live walk recorded, from the same start.
Walk replay(const TempDir &dir)
{
    return walk(dir, {"-r"});
}

std::string repeat(int n, char c)
{
    return std::string(static_cast<size_t>(n), c);
}

// Live walks in a fresh copy of the shipped world, and their replays.
class LiveWalk : public testing::Test {
protected:
    void SetUp() override { dir.copyShippedData(); }

    // A run that must end normally after the given number of frames.
    Walk expectWalk(const std::vector<std::string> &args, const std::string &keys, int frames)
    {
        Walk w = walk(dir, args, keys);
        EXPECT_EQ(w.run.status, 0) << w.run.out << w.run.err;
        EXPECT_EQ(w.frames, frames);
        return w;
    }

    // The replay of what live recorded ends where it ended and writes the
    // same recording back.
    void expectReplayed(const Walk &live)
    {
        std::string recording = dir.read("shadow.fil");
        Walk again = expectWalk({"-r"}, "", live.frames);
        EXPECT_EQ(again.x, live.x);
        EXPECT_EQ(again.y, live.y);
        EXPECT_EQ(dir.read("shadow.fil"), recording) << "a replay rewrites the same recording";
    }

    TempDir dir;
};

TEST_F(LiveWalk, RecordedAndReplayedFrameForFrame)
{
    // Up from the start (into the north wall, which stops it), then a turn
    // right while coasting, a pause, and Esc after frame 50.
    Walk live = expectWalk({}, "0:e0,48 30:e0,c8,e0,4d 40:e0,cd 50:01", 51);
    std::string recording = repeat(30, '\x01') + repeat(10, '\x08') + repeat(10, '\x00') + "\x10\xFF";
    EXPECT_EQ(dir.read("shadow.fil"), recording);
    expectReplayed(live);
}

TEST_F(LiveWalk, EndedByDReplaysOneFrameMoreOnTheMarker)
{
    expectWalk({}, "0:e0,48 20:20", 21);
    EXPECT_EQ(dir.read("shadow.fil"), repeat(21, '\x01') + "\xFF");
    // Taken before the last frame's step: 20 frames at up from rest.
    std::string dump = dir.read("dump.out");
    int dx = 0, dy = 0, angle = 0;
    ASSERT_EQ(sscanf(dump.c_str(), "xPos=%d\tyPos=%d\nviewAngle=%d", &dx, &dy, &angle), 3) << dump;
    char exact[128];
    snprintf(exact, sizeof exact, "xPos=%d\tyPos=%d\nviewAngle=%d\n\n", dx, dy, angle);
    EXPECT_EQ(dump, exact);
    EXPECT_EQ(angle, 340);
    double moved = 110 + 10 * 20; // 2 + 4 + ... + 20, then 20 a frame
    EXPECT_NEAR(dx, 280 + moved * std::sin(340 * M_PI / 180), 1.5);
    EXPECT_NEAR(dy, 430 + moved * std::cos(340 * M_PI / 180), 1.5);

    Walk again = expectWalk({"-r"}, "", 22);
    EXPECT_EQ(dir.read("shadow.fil"), repeat(21, '\x01') + "\xFF\xFF");
    expectReplayed(again);
}

TEST_F(LiveWalk, FlagBytesThatAreLineEndsReplayExactly)
{
    // Left, right and up: 0x0D; then right and down: 0x0A; Esc with right
    // and down: 0x1A, the DOS end-of-file byte, as the last one.
    Walk live = expectWalk({}, "0:e0,4b,e0,4d,e0,48 12:e0,cb,e0,c8,e0,50 20:01", 21);
    std::string pairs;
    for (int i = 0; i < 8; i++)
        pairs += "\x0D\x0A";
    EXPECT_EQ(dir.read("shadow.fil"), repeat(12, '\x0D') + pairs + "\x1A\xFF");
    expectReplayed(live);
}

TEST_F(LiveWalk, EndsAtTheFrameLimit)
{
    expectWalk({}, "", MAX_FRAMES);
    EXPECT_EQ(dir.read("shadow.fil"), repeat(MAX_FRAMES, '\x00') + "\xFF");
    // On replay the 10000 bytes fill the buffer and the limit ends it again.
    expectWalk({"-r"}, "", MAX_FRAMES);
}

TEST(DemoWalk, ReplaysThroughTheWorldToTheCellar)
{
    TempDir dir;
    dir.copyShippedData();
    std::string demo = dir.read("demo.fil");
    ASSERT_GT(demo.size(), 200u);
    dir.write("shadow.fil", demo);
    Walk w = replay(dir);
    ASSERT_EQ(w.run.status, 0) << w.run.out << w.run.err;
    // It ends on its own Esc, the byte before the marker.
    EXPECT_EQ(w.frames, static_cast<int>(demo.size()) - 1);
    EXPECT_EQ(static_cast<uint8_t>(demo[demo.size() - 2]) & FLAG_ESC, FLAG_ESC);
    // In the Cellar, the far end of the world from the start.
    EXPECT_TRUE(w.x > 40 && w.x < 360 && w.y > 0 && w.y < 240) << w.x << "," << w.y;
    EXPECT_EQ(dir.read("shadow.fil"), demo);
}

TEST(ShippedWorld, PassesTheWorldCheck)
{
    RunResult r = runProgram(toolBinary("worldcheck"), {(sourceDir() / "data").string()}, fs::current_path(), {}, 240);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("all holds"), std::string::npos) << r.out;
}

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

// The world checker on worlds with one fault each.
TEST(WorldCheck, ReportsEachFault)
{
    std::vector<std::string> lines;
    {
        std::ifstream in(sourceDir() / "data" / "wall.dat");
        std::string line;
        while (std::getline(in, line))
            lines.push_back(line);
    }
    auto wallLine = [](int i) { return static_cast<size_t>(i) + 2; }; // after the count and the empty line
    struct Case {
        const char *name;
        std::vector<std::pair<int, std::string>> walls; // replaced lines
        std::string start;                              // render.cfg, or empty for the shipped one
        int status;
        std::string expected;
        bool cellsOnly = false; // the cell check needs no close look round
    };
    const Case cases[] = {
        {"a wall turned round", {{0, "40 800 40 400 400"}}, "", 1, "wall 0 (40,800)-(40,400) shows its back"},
        {"a gap in the Cellar's west wall", {{5, "40 0 40 200 240"}}, "", 1, "gap near (40,"},
        {"a list order drawing far over near",
         {{26, lines[wallLine(12)]}, {12, lines[wallLine(26)]}}, "", 1,
         "wall 12 (leaf 28) is drawn over the nearer wall 26 (leaf 28)"},
        {"a wall outside its leaf's cell, on the border of another", {{34, "360 520 360 380 120"}}, "", 1,
         "wall 34 (360,520)-(360,380) lies outside the cell of leaf 19 (160 <= x <= 360, 400 <= y <= 520); it fits "
         "the cell of leaf 23; leaf 23, which lists 7, 8 (none free)\n", true},
        {"a wall across a split", {{9, "500 400 700 400 200"}}, "", 1,
         "wall 9 (500,400)-(700,400) lies outside the cell of leaf 26 (520 <= x <= 720, y <= 520); its first end "
         "lies in leaf 23, its second in leaf 26, and no one cell holds both: split it at x = 520; leaf 23, which "
         "lists 7, 8 (none free); leaf 26, which lists 39, 9 (none free)\n", true},
        {"a wall that fits a cell with an index to spare", {{11, "900 40 950 40 50"}, {15, lines[wallLine(14)]}}, "",
         1,
         "wall 11 (900,40)-(950,40) lies outside the cell of leaf 28 (720 <= x <= 880, y <= 520); it fits the cell "
         "of leaf 30; leaf 30, which lists 14, 15, 16 (free: 15)\n", true},
        {"a start inside the pyramid", {}, "1120 150 0", 1, "the start (1120,150) lies inside a solid"},
        {"a start outside the world", {}, "1340 500 0", 1, "the start (1340,500) lies outside the world"},
        {"a coordinate out of range", {{3, "360 400 -16384 400 320"}}, "", 255,
         "fatal error: CreateWallList: wall 3 (360,400)-(-16384,400) has a coordinate outside -16383..16383\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.copyShippedData();
        std::vector<std::string> edited = lines;
        for (const auto &[i, text] : c.walls)
            edited[wallLine(i)] = text;
        std::string file;
        for (const std::string &l : edited)
            file += l + "\n";
        dir.write("wall.dat", file);
        if (!c.start.empty())
            dir.write("render.cfg", c.start);
        // A coarser look than the shipped world gets finds these faults too.
        RunResult r = runProgram(toolBinary("worldcheck"),
                                 {dir.path().string(), "--step", c.cellsOnly ? "64" : "16", "--rays",
                                  c.cellsOnly ? "8" : "120"},
                                 dir.path(), {}, 240);
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_NE(r.out.find(c.expected), std::string::npos) << r.out;
    }
}

TEST(ShippedWorld, ARefusedWorldStopsBeforeAnythingIsHooked)
{
    TempDir dir;
    dir.copyShippedData();
    std::string walls = "48\n\n";
    for (int i = 0; i < 48; i++)
        walls += "0 0 10 10 64\n";
    dir.write("wall.dat", walls);
    RunResult r = runLogged(dir, {});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "setting up misc info\nsetting up tables\n"
                     "fatal error: CreateWallList: 'wall.dat' holds 48 walls; the map draws walls 0 to 48\n");
    EXPECT_EQ(dir.read("pc.log"), "");
    EXPECT_FALSE(dir.exists("shadow.fil"));
}

// The shipped tables, loaded as the program loads them.
class ShippedTables : public ProgramState {
protected:
    void SetUp() override
    {
        dir.copyShippedData();
        char *cwd = getcwd(nullptr, 0);
        saved = cwd;
        free(cwd);
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        startEmpty();
        ::Setup();
        SetupTables();
    }
    void TearDown() override
    {
        releaseLoaded();
        EXPECT_EQ(chdir(saved.c_str()), 0);
    }
    TempDir dir;
    std::string saved;
};

TEST_F(ShippedTables, HoldTheMathematics)
{
    EXPECT_EQ(Sin[0], 0);
    EXPECT_EQ(Cos[0], 65536);
    EXPECT_EQ(Sin[90], 65536);
    EXPECT_EQ(Cos[90], 0);
    EXPECT_EQ(Sin[30], 32768);
    EXPECT_EQ(Cos[180], -65536);
    EXPECT_EQ(Sin[270], -65536);
    for (int a = 0; a < 360; a++) {
        double r = a * M_PI / 180;
        ASSERT_NEAR(Sin[a], std::sin(r) * 65536, 0.5) << a;
        ASSERT_NEAR(Cos[a], std::cos(r) * 65536, 0.5) << a;
    }
    // Finite where the tangent is infinite, the tangent elsewhere.
    EXPECT_EQ(Tan[90], INT32_MAX);
    EXPECT_EQ(Tan[45], 65536);
    EXPECT_EQ(Tan[135], -65536);
    // 65536 at the centre, falling towards both edges, mirrored.
    EXPECT_EQ(colCos[160], 65536);
    EXPECT_EQ(colCos[159], 65536);
    EXPECT_LT(colCos[319], colCos[200]);
    for (int i = 1; i < 160; i++) {
        ASSERT_LE(colCos[160 + i], colCos[160 + i - 1]) << i;
        ASSERT_EQ(colCos[159 - i], colCos[160 + i]) << i;
    }
    // Column 160 + i sees x / z = i / 277: the cosine of that ray's angle.
    EXPECT_NEAR(colCos[319], 65536 * std::cos(std::atan(159.0 / 277)), 0.5);
}

// Every wall end within WORLD_SPAN_LIMIT of the viewer keeps the view-cone
// cut's numerators, 591 * 1024 * |z| + 1024 * 1024 * |x|, inside 32 bits
// for every heading, with the view transform as the renderer rounds it.
TEST_F(ShippedTables, WorldSpanLimitKeepsTheCutIn32Bits)
{
    auto worst = [](int d) {
        int64_t most = 0;
        for (int a = 0; a < 360; a++) {
            int64_t s = Sin[a], c = Cos[a];
            for (int dx = -d; dx <= d; dx++) {
                int dyEdge = static_cast<int>(std::sqrt(double(d) * d - double(dx) * dx));
                for (int dy : {dyEdge, dyEdge - 1, -dyEdge, 1 - dyEdge}) {
                    if (int64_t(dx) * dx + int64_t(dy) * dy > int64_t(d) * d)
                        continue;
                    int64_t x = ((dx * c) >> 16) - ((dy * s) >> 16);
                    int64_t z = ((dx * s) >> 16) + ((dy * c) >> 16);
                    most = std::max<int64_t>(most, 605184 * std::llabs(z) + 1048576 * std::llabs(x));
                }
            }
        }
        return most;
    };
    EXPECT_LE(worst(WORLD_SPAN_LIMIT), INT32_MAX);
    EXPECT_GT(worst(WORLD_SPAN_LIMIT + 1), INT32_MAX) << "the limit is as wide as it can be";
}

} // namespace
