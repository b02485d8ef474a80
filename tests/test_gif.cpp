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

// A window's frames at a pacing, each unlike the one before, straight into
// the writer. Delays are whole hundredths: past 100 frames a second some
// frames are shown for none and left out, and no frame's delay is 0, which
// players take for a tenth of a second or more.
TEST(Gif, EveryFrameLastsAWholeHundredthAtAnyPacing)
{
    struct Case {
        const char *name;
        int pacing;
        int frames;
    };
    const Case cases[] = {
        {"35 a second", 35, 8},
        {"100 a second: a hundredth each", 100, 6},
        {"200 a second: every other frame", 200, 9},
        {"1000 a second: one in ten", 1000, 31},
    };
    std::vector<uint8_t> dac(768);
    for (int i = 0; i < 256; i++) {
        dac[3 * i] = static_cast<uint8_t>(i % 64);
        dac[3 * i + 1] = static_cast<uint8_t>(i / 64 * 16);
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto startOf = [&c](int frame) { return static_cast<int>(std::lround(frame * 100.0 / c.pacing)); };
        TempDir dir;
        std::unique_ptr<CaptureWriter> writer = open_gif((dir.path() / "run.gif").string());
        std::vector<uint8_t> pixels(64000);
        for (int k = 0; k < c.frames; k++) {
            std::fill(pixels.begin(), pixels.end(), static_cast<uint8_t>(k + 1));
            ASSERT_TRUE(writer->write(CaptureFrame{static_cast<uint32_t>(k), pixels.data(), dac.data(), c.pacing}))
                << writer->failure();
        }
        ASSERT_TRUE(writer->finish()) << writer->failure();

        Gif gif = readGif(dir, "run.gif");
        ASSERT_TRUE(gif.ok);
        ASSERT_FALSE(gif.frames.empty());
        for (const GifFrame &f : gif.frames)
            EXPECT_GT(f.delay, 0) << "the frame at " << f.start;
        EXPECT_EQ(gif.frames.back().start + gif.frames.back().delay, startOf(c.frames));
        // Each hundredth shows the newest frame begun by then.
        for (int at = 0; at < startOf(c.frames); at++) {
            int newest = 0;
            while (newest + 1 < c.frames && startOf(newest + 1) <= at)
                newest++;
            const GifFrame *shown = shownAt(gif, at);
            ASSERT_NE(shown, nullptr) << "at " << at;
            ASSERT_EQ(shown->index.size(), 64000u);
            EXPECT_EQ(shown->index[0], newest + 1) << "at " << at;
        }
    }
}
