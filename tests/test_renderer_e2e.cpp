// The real binary's pictures of the shipped world: the demo walk replayed,
// a turn on the spot, and the palette of the first frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e.h"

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

TEST(ShippedTextures, FirstFrameShowsTheCeilingPalette)
{
    TempDir dir;
    dir.copyShippedData();
    fs::create_directory(dir.path() / "frames");
    RunResult r = runProgram(renderBinary(), {}, dir.path(),
                             {{"RENDER_CAPTURE", (dir.path() / "frames").string()},
                              {"RENDER_TIMER", "0"},
                              {"RENDER_KEYS", "0:01"}});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_TRUE(dir.exists("frames/frame_00000.png"));
    dir.write("pal.py", "from PIL import Image\n"
                        "print(' '.join(str(v) for v in Image.open('frames/frame_00000.png').getpalette()[:768]))\n");
    RunResult py = runProgram("/usr/bin/python3", {(dir.path() / "pal.py").string()}, dir.path());
    ASSERT_EQ(py.status, 0) << py.err;
    std::string file = dir.read("ceiling.pcx");
    ASSERT_GE(file.size(), 768u);
    std::string want;
    for (size_t i = file.size() - 768; i < file.size(); i++) {
        int dacValue = static_cast<uint8_t>(file[i]) >> 2;
        want += (want.empty() ? "" : " ") + std::to_string((dacValue * 255 + 31) / 63);
    }
    EXPECT_EQ(py.out, want + "\n");
}
