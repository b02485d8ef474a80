// Mode switches, the row table and the simple shapes.
#include <gtest/gtest.h>

#include "e2e.h"

#include <cstring>
#include <set>
#include <utility>

#include "../pc/machine.h"
#include "../pc/pc.h"
#include "../ymode/ymode.h"

namespace {

// Each test starts from a fresh boot in the 320 x 200 mode and draws through the mode's functions;
// it then reads the bytes behind `video` directly, so a drawing function is not judged by another
// one's word.
class Modes : public ::testing::Test {
protected:
    void SetUp() override
    {
        bootTestMachine();
        set320x200x256();
        video = pc_flat(0xA0000);
    }

    // Pixels that differ from 0, as (x, y).
    std::set<std::pair<int, int>> written() const
    {
        std::set<std::pair<int, int>> s;
        // Offset i is y * 320 + x: byte 1964 comes out as (44, 6). A shape drawn in colour 0 would
        // not show up here.
        for (int i = 0; i < 64000; i++)
            if (video[i])
                s.insert({i % 320, i / 320});
        return s;
    }

    uint8_t *video = nullptr;
};

} // namespace

TEST_F(Modes, RowTablePointsIntoVideoMemory)
{
    EXPECT_EQ(pc_video_mode(), 0x13);
    EXPECT_EQ(RowsY[0], video);
    EXPECT_EQ(RowsY[1], video + 320);
    EXPECT_EQ(RowsY[199], video + 63680);
    set80x25();
    EXPECT_EQ(pc_video_mode(), 0x03);
}

TEST_F(Modes, ShapesWriteExactlyTheirPixels)
{
    using Pixels = std::set<std::pair<int, int>>;
    struct Case {
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        const char *name;
        void (*draw)();
        Pixels pixels;
    };
    const Case cases[] = {
        {"putpixel x 300 wraps to 44", [] { int x = 300; putpixel(x, 3, 1); }, {{44, 3}}},
        {"putpixel at 255", [] { putpixel(255, 0, 1); }, {{255, 0}}},
        {"horizontal run into the next row", [] { internal_horiz_line(310, 5, 20, 1); },
         [] {
             // Ten pixels fill row 5 up to column 319; the next offset, 5 * 320 + 320, is column 0
             // of row 6.
             Pixels p;
             for (int x = 310; x < 320; x++)
                 p.insert({x, 5});
             for (int x = 0; x < 10; x++)
                 p.insert({x, 6});
             return p;
         }()},
        {"vertical run in the last column", [] { internal_vert_line(319, 0, 3, 1); },
         {{319, 0}, {319, 1}, {319, 2}}},
        {"run of length 0", [] { internal_vert_line(5, 5, 0, 1); internal_horiz_line(5, 5, 0, 1); }, {}},
        {"box 0,0 - 3,3", [] { box(0, 0, 3, 3, 1); },
         {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 3}, {1, 3}, {2, 3}, {3, 3}, {0, 1}, {3, 1}, {0, 2}, {3, 2}}},
        {"box two rows high", [] { box(10, 10, 10, 11, 1); }, {{10, 10}, {10, 11}}},
        {"filledbox of one pixel", [] { filledbox(5, 5, 5, 5, 1); }, {{5, 5}}},
        {"putpixel below the screen is left out", [] { int y = 220; putpixel(3, y, 1); }, {}},
        {"runs stop at the screen's end", [] {
             // The run starts at offset 63995, so five of its 20 pixels fit before 64000.
             internal_horiz_line(315, 199, 20, 1);
             internal_vert_line(0, 198, 5, 1);
         },
         {{315, 199}, {316, 199}, {317, 199}, {318, 199}, {319, 199}, {0, 198}, {0, 199}}},
        {"filledbox 2 x 2", [] { filledbox(1, 1, 2, 2, 1); }, {{1, 1}, {2, 1}, {1, 2}, {2, 2}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a case would also find the pixels of the one before it.
        memset(video, 0, 65536);
        c.draw();
        EXPECT_EQ(written(), c.pixels);
    }
}

TEST_F(Modes, GetpixelReadsWhatPutpixelWrote)
{
    // 201 is above 127, so a byte read back as signed would give -55.
    putpixel(17, 199, 201);
    EXPECT_EQ(getpixel(17, 199), 201);
    EXPECT_EQ(video[199 * 320 + 17], 201);
}

TEST_F(Modes, ClearTakesTheColourModulo256)
{
    clear(9);
    EXPECT_EQ(video[0], 9);
    EXPECT_EQ(video[63999], 9);
    // 256 leaves 0, and the 9s from the first clear show that the second one wrote.
    int colour = 256;
    clear(colour);
    EXPECT_EQ(video[0], 0);
    EXPECT_EQ(video[32000], 0);
}
