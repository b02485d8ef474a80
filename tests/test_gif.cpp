// The animated GIF writer, driven frame by frame in this process and read
// back with an independent reader (Pillow): only what changed stored,
// palette changes with their frame, and delays that play at the program's
// rate.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../pc/pc.h"
#include "../pc/machine.h"
#include "../pc/core/capture.h"
#include "../pc/core/vga.h"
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
