// The animated GIF writer, driven frame by frame in this process and read
// back with an independent reader (Pillow): only what changed stored,
// palette changes with their frame, and delays that play at the program's
// rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "../pc/pc.h"
#include "../pc/machine.h"
#include "../pc/core/capture.h"
#include "../pc/core/vga.h"
#include "../pc/desktop/capture_writer.h"
#include "e2e.h"
#include "gif_reader.h"

// A machine driven frame by frame, capturing to dir/run.gif.
class GifCapture : public testing::Test {
protected:
    void SetUp() override
    {
        PcConfig config;
        config.virtualTicks = 0;
        config.capture = (dir.path() / "run.gif").string();
        pc_boot(config);
        setVideoMode(0x13);
        for (int i = 0; i < 64000; i++)
            picture[i] = static_cast<uint8_t>(i % 320 / 40 + i / 320 / 50 * 8);
    }
    void TearDown() override { setVideoMode(0x03); }

    void frame()
    {
        pc_frame_copy(pc_flat(0xA0000), picture, sizeof picture);
        std::vector<uint8_t> dac(768), rgb(768);
        pc_dac_read(dac.data());
        vga_dac_to_rgb8(dac.data(), rgb.data());
        std::vector<uint8_t> colours(3 * 64000);
        for (int i = 0; i < 64000; i++)
            memcpy(&colours[3 * i], &rgb[3 * picture[i]], 3);
        shown.push_back(colours);
    }

    void fill(int x0, int y0, int x1, int y1, uint8_t index)
    {
        for (int y = y0; y < y1; y++)
            memset(picture + 320 * y + x0, index, x1 - x0);
    }

    TempDir dir;
    uint8_t picture[64000];
    std::vector<std::vector<uint8_t>> shown; // each frame's colours
};

TEST_F(GifCapture, StoresOnlyWhatChangedAndPaletteChangesWithTheirFrame)
{
    frame();
    frame();                      // nothing new: the first frame lasts longer
    fill(10, 20, 30, 40, 200);    // a box of another index
    frame();
    setDac(3, 63, 0, 0);          // index 3 recoloured: only where it stands
    frame();
    picture[320 * 190 + 300] = 9; // after the change: one pixel, and the new palette still
    frame();
    capture_finish();

    Gif gif = readGif(dir, "run.gif");
    ASSERT_TRUE(gif.ok);
    struct Want {
        int shownFrame;
        int start, delay;
        std::vector<int> box;
    };
    const Want want[] = {
        {0, 0, hundredthsAt35(2), {0, 0, 320, 200}},
        {2, hundredthsAt35(2), hundredthsAt35(3) - hundredthsAt35(2), {10, 20, 30, 40}},
        {3, hundredthsAt35(3), hundredthsAt35(4) - hundredthsAt35(3), {120, 0, 160, 50}},
        {4, hundredthsAt35(4), hundredthsAt35(5) - hundredthsAt35(4), {300, 190, 301, 191}},
    };
    ASSERT_EQ(gif.frames.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); i++) {
        SCOPED_TRACE("gif frame " + std::to_string(i));
        const GifFrame &got = gif.frames[i];
        EXPECT_EQ(got.start, want[i].start);
        EXPECT_EQ(got.delay, want[i].delay);
        EXPECT_EQ(got.box, want[i].box);
        EXPECT_TRUE(got.colours == shown[want[i].shownFrame]) << "the colours differ";
    }
    // The frames before the change keep their indices and the first palette.
    ASSERT_EQ(gif.frames[1].index.size(), 64000u);
    EXPECT_EQ(gif.frames[1].index[320 * 25 + 15], 200);
}

TEST_F(GifCapture, PaletteChangedBackShowsTheFirstColoursAgain)
{
    uint8_t dac[768];
    pc_dac_read(dac);
    frame();
    setDac(3, 63, 0, 0); // a palette of its own
    frame();
    setDac(3, dac[9], dac[10], dac[11]); // the first one again, after a frame of its own
    frame();
    fill(0, 0, 8, 8, 3);
    frame();
    capture_finish();

    Gif gif = readGif(dir, "run.gif");
    ASSERT_TRUE(gif.ok);
    ASSERT_EQ(gif.frames.size(), shown.size());
    for (size_t i = 0; i < shown.size(); i++) {
        SCOPED_TRACE("gif frame " + std::to_string(i));
        EXPECT_TRUE(gif.frames[i].colours == shown[i]) << "the colours differ";
    }
    EXPECT_TRUE(shown[2] == shown[0]);
}

namespace {

// A run fed straight to the GIF writer: pictures that change every few
// frames, at the pacings a window goes through.
struct Pacing {
    int fps; // 0: unpaced
    int frames;
};

struct PacedRun {
    const char *name;
    std::vector<Pacing> pacings;
    int changeEvery; // frames a picture lasts
};

// Each picture numbered in its first two pixels; a GIF frame's length in
// hundredths and the picture it shows.
const char *const PICTURES = R"(
import sys
from PIL import Image, GifImagePlugin
GifImagePlugin.LOADING_STRATEGY = GifImagePlugin.LoadingStrategy.RGB_AFTER_DIFFERENT_PALETTE_ONLY
im = Image.open(sys.argv[1])
for i in range(im.n_frames):
    im.seek(i)
    print(im.info['duration'] // 10, im.getpixel((0, 0)) + 256 * im.getpixel((1, 0)))
)";

struct Shown {
    int delay, picture;
};

// Where each picture starts and ends in the run, in hundredths.
struct Timeline {
    std::vector<double> start, end;
    double total = 0;
    bool slowEnoughToKeepAll = true; // no pacing above 50 a second
};

Timeline timeline(const PacedRun &run)
{
    Timeline t;
    int frame = 0;
    for (const Pacing &p : run.pacings) {
        int fps = p.fps ? p.fps : 35;
        t.slowEnoughToKeepAll = t.slowEnoughToKeepAll && fps <= 50;
        for (int k = 0; k < p.frames; k++, frame++) {
            if (frame % run.changeEvery == 0) {
                if (!t.start.empty())
                    t.end.push_back(t.total);
                t.start.push_back(t.total);
            }
            t.total += 100.0 / fps;
        }
    }
    t.end.push_back(t.total);
    return t;
}

std::vector<Shown> writeRun(const TempDir &dir, const PacedRun &run)
{
    std::unique_ptr<CaptureWriter> writer = open_gif((dir.path() / "paced.gif").string());
    static uint8_t pixels[64000];
    uint8_t dac[768];
    for (int i = 0; i < 768; i++)
        dac[i] = static_cast<uint8_t>(i % 64);
    memset(pixels, 40, sizeof pixels);
    uint32_t frame = 0;
    for (const Pacing &p : run.pacings)
        for (int k = 0; k < p.frames; k++, frame++) {
            int picture = static_cast<int>(frame) / run.changeEvery;
            pixels[0] = static_cast<uint8_t>(picture & 255);
            pixels[1] = static_cast<uint8_t>(picture >> 8);
            EXPECT_TRUE(writer->write(CaptureFrame{frame, pixels, dac, p.fps})) << writer->failure();
        }
    EXPECT_TRUE(writer->finish()) << writer->failure();
    dir.write("pictures.py", PICTURES);
    RunResult r = runProgram("/usr/bin/python3", {"pictures.py", "paced.gif"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<Shown> shown;
    std::istringstream in(r.out);
    Shown s;
    while (in >> s.delay >> s.picture)
        shown.push_back(s);
    return shown;
}

} // namespace

TEST(GifDelays, NoneUnderTwoHundredthsAndTheGifLastsTheRunsTime)
{
    const PacedRun runs[] = {
        {"35 a second: every frame kept, 3 3 3 2 ...", {{35, 200}}, 1},
        {"50 a second: every frame kept, 2 each", {{50, 200}}, 1},
        {"51 a second: frames merged", {{51, 200}}, 1},
        {"140 a second", {{140, 254}}, 1},
        {"1000 a second", {{1000, 600}}, 1},
        {"unpaced, 20, 40 and 50 a second in turn: every frame kept", {{0, 30}, {20, 10}, {40, 41}, {50, 40}}, 1},
        {"35, 140, unpaced and 70 a second in turn", {{35, 50}, {140, 101}, {0, 7}, {70, 99}}, 1},
        {"a picture every 101 frames at 200 a second: 50.5 hundredths each", {{200, 40400}}, 101},
        {"a picture every 50 frames at 70 a second", {{70, 35000}}, 50},
    };
    for (const PacedRun &run : runs) {
        SCOPED_TRACE(run.name);
        TempDir dir;
        Timeline t = timeline(run);
        std::vector<Shown> shown = writeRun(dir, run);
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back().picture, static_cast<int>(t.start.size()) - 1) << "the last picture ends the GIF";
        int at = 0, before = -1;
        for (size_t i = 0; i < shown.size(); i++) {
            SCOPED_TRACE("gif frame " + std::to_string(i) + " at " + std::to_string(at));
            const Shown &f = shown[i];
            ASSERT_GE(f.picture, 0);
            ASSERT_LT(f.picture, static_cast<int>(t.start.size()));
            EXPECT_GE(f.delay, 2);
            EXPECT_GT(f.picture, before) << "pictures in their order, each once";
            // On the screen at some moment of the frame, give or take the
            // rounding, and no frame longer than its picture by more than that.
            double from = t.start[f.picture], to = t.end[f.picture];
            EXPECT_TRUE(from < at + f.delay + 1 && to > at - 1) << "picture " << f.picture << " is on the screen from "
                                                                 << from << " to " << to;
            EXPECT_LE(f.delay, std::ceil(to - from) + 2) << "picture " << f.picture;
            if (t.slowEnoughToKeepAll) {
                EXPECT_EQ(at, std::lround(from)) << "picture " << f.picture;
            }
            before = f.picture;
            at += f.delay;
        }
        EXPECT_LE(std::abs(at - t.total), 0.5) << "the GIF lasts " << at << " hundredths";
        if (t.slowEnoughToKeepAll) {
            EXPECT_EQ(shown.size(), t.start.size()) << "every picture is a frame of its own";
        }
    }
}
