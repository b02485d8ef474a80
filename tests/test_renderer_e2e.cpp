// The renderer on the shipped world: the demo walk replayed by the real
// binary, and the same walk frame by frame in this process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../pc/machine.h"
#include "../pc/pc.h"
#include "../src/render.h"
#include "e2e.h"
#include "program_state.h"

namespace fs = std::filesystem;

namespace {

struct Replay {
    RunResult run;
    int frames = -1;
    std::vector<std::string> captures; // PNG bytes, frame by frame
};

Replay replayDemo(const TempDir &dir)
{
    fs::path captures = dir.path() / "captures";
    fs::remove_all(captures);
    fs::create_directory(captures);
    dir.write("shadow.fil", dir.read("demo.fil"));
    Replay r;
    r.run = runProgram(renderBinary(), {"-r"}, dir.path(),
                       {{"RENDER_TIMER", "1"}, {"RENDER_CAPTURE", captures.string()}}, 240);
    // "... \nN frames in S seconds--F fps\n"
    size_t at = r.run.out.find(" frames in ");
    if (at != std::string::npos) {
        size_t line = r.run.out.rfind('\n', at);
        r.frames = atoi(r.run.out.c_str() + (line == std::string::npos ? 0 : line + 1));
    }
    for (int i = 0;; i++) {
        char name[32];
        snprintf(name, sizeof name, "captures/frame_%05d.png", i);
        if (!dir.exists(name))
            break;
        r.captures.push_back(dir.read(name));
    }
    return r;
}

} // namespace

TEST(DemoReplay, TwiceGivesIdenticalCaptures)
{
    TempDir dir;
    dir.copyShippedData();
    ASSERT_TRUE(dir.exists("demo.fil"));
    Replay first = replayDemo(dir);
    ASSERT_EQ(first.run.status, 0) << first.run.out << first.run.err;
    Replay second = replayDemo(dir);
    ASSERT_EQ(second.run.status, 0) << second.run.out << second.run.err;

    // One byte per frame and the end byte.
    EXPECT_EQ(first.frames, static_cast<int>(dir.read("demo.fil").size()) - 1);
    EXPECT_EQ(static_cast<int>(first.captures.size()), first.frames);
    ASSERT_EQ(first.captures.size(), second.captures.size());
    for (size_t i = 0; i < first.captures.size(); i++)
        ASSERT_TRUE(first.captures[i] == second.captures[i]) << "frame " << i;
    // The walk moves and turns: the pictures change along the way.
    ASSERT_GT(first.captures.size(), 2u);
    EXPECT_FALSE(first.captures[1] == first.captures.back());
}

namespace {

// The shipped world loaded into this process, the way start-up loads it.
class DemoFrames : public ProgramState {
protected:
    void SetUp() override
    {
        dir.copyShippedData();
        if (!dir.exists("demo.fil"))
            GTEST_SKIP() << "no demo walk shipped";
        oldCwd = fs::current_path();
        fs::current_path(dir.path());
        bootTestMachine();
        startEmpty();
        startUp(nullptr, nullptr, false);
        FILE *fp = dos_fopen("demo.fil", "r");
        ASSERT_NE(fp, nullptr);
        loadRecording(fp);
        fclose(fp);
        frames = 0;
        speed = 0;
        floorStart = 99;
        animate.store(0);
    }

    void TearDown() override
    {
        if (oldCwd.empty())
            return;
        set80x25();
        releaseLoaded();
        fs::current_path(oldCwd);
    }

    // A palette index that none of the three textures uses, or -1.
    static int unusedIndex()
    {
        bool used[256] = {};
        for (blitbuf *t : {&wall_image, &floor_image, &ceiling_image})
            for (int i = 0; i < t->width * t->height; i++)
                used[t->pixels[i]] = true;
        for (int i = 255; i >= 0; i--)
            if (!used[i])
                return i;
        return -1;
    }

    TempDir dir;
    fs::path oldCwd;
};

} // namespace

// Walked frame by frame, each frame drawn twice over a poisoned buffer: as
// the frame loop draws it, and with the floor pass run down to the horizon.
// The two must agree: the band the floor pass leaves to the walls is never
// left showing an older frame, nor is row 0 above it. Only row 100, on the
// horizon itself, may keep the poison where no wall covers it.
TEST_F(DemoFrames, EveryFrameIsWhatAFullFloorPassGives)
{
    int poison = unusedIndex();
    if (poison < 0)
        GTEST_SKIP() << "the textures use every palette index";
    bool stop = false;
    int compared = 0, bandFrames = 0;
    std::vector<uint8_t> asDrawn(64000);
    while (!stop && frames < MAX_FRAMES) {
        inputStep(true, &stop);
        moveStep();
        int32_t start = floorStart;
        bandFrames += start > 1;
        memset(ScreenBuffer, poison, 64000);
        drawFrame();
        memcpy(asDrawn.data(), ScreenBuffer, 64000);
        int32_t next = floorStart;

        floorStart = 1;
        memset(ScreenBuffer, poison, 64000);
        drawFrame();
        ASSERT_EQ(floorStart, next);
        for (int i = 0; i < 64000; i++)
            ASSERT_EQ(asDrawn[i], ScreenBuffer[i])
                << "frame " << frames << ", column " << i % 320 << ", row " << i / 320
                << ", floor pass from " << start;
        for (int y = 0; y < 200; y++)
            for (int x = 0; x < 320 && y != 100; x++)
                ASSERT_NE(ScreenBuffer[y * 320 + x], poison) << "frame " << frames << " " << x << "," << y;
        compared++;
        frames += 1;
    }
    EXPECT_EQ(compared, static_cast<int>(dir.read("demo.fil").size()) - 1);
    EXPECT_GT(bandFrames, compared / 2) << "the floor pass should usually leave a band out";
}

// After a turn the picture depends on the view alone: the last frame of a
// turn on the spot equals the first frame of a start at the heading the
// turn ended on, row 0 included (it once kept brick from before the turn).
// Row 100, the horizon, is what no pass draws.
TEST(TurnOnTheSpot, LeavesNothingOfEarlierFrames)
{
    TempDir dir;
    dir.copyShippedData();
    auto run = [&](const char *keys) {
        fs::path captures = dir.path() / "cap";
        fs::remove_all(captures);
        fs::create_directory(captures);
        RunResult r = runProgram(renderBinary(), {}, dir.path(),
                                 {{"RENDER_TIMER", "0"}, {"RENDER_CAPTURE", captures.string()}, {"RENDER_KEYS", keys}},
                                 60);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        std::vector<Capture> frames;
        for (int i = 0;; i++) {
            char name[32];
            snprintf(name, sizeof name, "frame_%05d.png", i);
            if (!fs::exists(captures / name))
                break;
            frames.push_back(readCapture((captures / name).string()));
        }
        return frames;
    };
    // 60 frames of a left turn, from walls that reach row 0 to open ceiling;
    // then D ends the walk before another frame.
    std::vector<Capture> turned = run("0:e0,4b 60:e0,cb 62:20");
    ASSERT_EQ(turned.size(), 63u);
    std::vector<std::string> dump = lines(dir.read("dump.out"));
    ASSERT_GE(dump.size(), 2u);
    ASSERT_EQ(dump[0], "xPos=280\tyPos=430");
    ASSERT_EQ(dump[1], "viewAngle=40");

    dir.write("render.cfg", "280\n430\n40\n");
    std::vector<Capture> fresh = run("1:01");
    ASSERT_FALSE(fresh.empty());
    const Capture &a = turned.back();
    const Capture &b = fresh.front();
    ASSERT_TRUE(a.ok && b.ok);
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320 && y != 100; x++)
            ASSERT_EQ(a.at(x, y), b.at(x, y)) << "column " << x << ", row " << y;
}

// The frame checksums see only the floor rows this processor draws; the
// other kind must give the same bytes, in every direction from a few places
// (where the runs from both ends meet, a texel apart only now and then).
TEST_F(DemoFrames, WideAndPlainFloorRowsAgree)
{
    if (!__builtin_cpu_supports("avx2"))
        GTEST_SKIP() << "no AVX2 here: only the plain rows can be drawn";
    std::vector<uint8_t> wide(64000);
    for (int32_t at : {0, 280, -1000, 7777}) {
        for (int32_t angle = 0; angle < 360; angle += 3) {
            xPos = at << 16;
            yPos = (430 - at) << 16;
            viewAngle = angle;
            // From the horizon, so that every row of both passes is compared.
            for (bool w : {true, false}) {
                floorWide = w;
                floorStart = 1;
                memset(ScreenBuffer, 0, 64000);
                RenderFloorCeiling(&floor_image, &ceiling_image);
                if (w)
                    memcpy(wide.data(), ScreenBuffer, 64000);
            }
            floorWide = true;
            for (int i = 0; i < 64000; i++)
                ASSERT_EQ(wide[i], ScreenBuffer[i]) << "at " << at << ", angle " << angle << ", column "
                                                    << i % 320 << ", row " << i / 320;
        }
    }
}
