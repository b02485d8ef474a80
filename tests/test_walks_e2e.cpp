// Walks through the shipped world with the real binary, headless: live walks
// driven through the virtual keyboard, recorded and replayed, and the demo
// walk.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../src/render.h"
#include "e2e.h"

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

} // namespace
