// Blit buffers on the screen, resizing, flips and colour conversion; PCX
// load and save: the coding, files of other programs both ways, and damaged
// files.
#include <gtest/gtest.h>

#include "e2e.h"

#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../pc/machine.h"
#include "../pc/pc.h"
#include "../ymode/ymode.h"
#include "heap_limit.h"

namespace {

// A blit buffer that gives its storage back at the end of the test.
struct Image {
    // Starts zeroed, which clear_blitbuf accepts, so an Image that was never given pixels can
    // still be destroyed.
    blitbuf b = {};
    Image() = default;
    Image(uint16_t w, uint16_t h, const std::function<uint8_t(int, int)> &pixel)
    {
        // Pixels lie row by row without padding, so (c, r) is at r * w + c. With a width or height
        // of 0 there is no storage and the loops below don't run, which is how a test gets an
        // empty source.
        alloc_blitbuf(&b, w, h);
        for (int r = 0; r < h; r++)
            for (int c = 0; c < w; c++)
                b.pixels[r * w + c] = pixel(c, r);
    }
    // Every pixel the one colour.
    Image(int w, int h, uint8_t colour)
        : Image(static_cast<uint16_t>(w), static_cast<uint16_t>(h), [=](int, int) { return colour; })
    {
    }
    // Gives back whatever the record holds at the end, which need not be what the constructor
    // allocated: scale_blitbuf and its relatives may have put a new image into b.
    ~Image() { clear_blitbuf(&b); }
    // A copy would share the pixel pointer, and the two destructors would give the same storage
    // back twice.
    Image(const Image &) = delete;
    Image &operator=(const Image &) = delete;
    uint8_t at(int c, int r) const { return b.pixels[r * b.width + c]; }
    std::vector<uint8_t> bytes() const
    {
        return std::vector<uint8_t>(b.pixels, b.pixels + b.width * b.height);
    }
};

// Runs each test on a freshly booted machine in the 320 x 200 mode with 256 colours, one byte per
// pixel. Tests build the expected memory from a snapshot and compare it with the real one
// afterwards, so a stray write shows as well as a missing one.
class Screen : public ::testing::Test {
protected:
    void SetUp() override
    {
        bootTestMachine();
        set320x200x256();
        video = pc_flat(0xA0000);
        // Video memory is 64 KiB; the screen its first 64000 bytes.
        memset(video, 0xAA, 65536);
    }

    // Takes the full 64 KiB and not just the visible 64000 bytes. A blit that runs on below row
    // 199 first lands in the 1536 bytes behind the screen, and only a comparison of the whole
    // range catches it.
    std::vector<uint8_t> memory() const { return std::vector<uint8_t>(video, video + 65536); }

    uint8_t *video = nullptr;
};

} // namespace

// ---- records ----

TEST(Blitbuf, AllocFillAndClear)
{
    blitbuf b = {};
    alloc_blitbuf(&b, 5, 3);
    ASSERT_NE(b.pixels, nullptr);
    EXPECT_EQ(b.width, 5);
    EXPECT_EQ(b.height, 3);
    fill_blitbuf(9, &b);
    EXPECT_EQ(std::vector<uint8_t>(b.pixels, b.pixels + 15), std::vector<uint8_t>(15, 9));
    clear_blitbuf(&b);
    EXPECT_EQ(b.width, 0);
    EXPECT_EQ(b.height, 0);
    EXPECT_EQ(b.pixels, nullptr);
    // The first clear set pixels to null, and the second call depends on that to have nothing left
    // to free.
    clear_blitbuf(&b); // a second time gives nothing back twice

    // A size of 0 is recorded and takes no storage; filling it does nothing.
    alloc_blitbuf(&b, 0, 7);
    EXPECT_EQ(b.width, 0);
    EXPECT_EQ(b.height, 7);
    EXPECT_EQ(b.pixels, nullptr);
    fill_blitbuf(1, &b);
    clear_blitbuf(&b);
}

// ---- copies to and from the screen ----

TEST_F(Screen, OnePixelChangesOneByte)
{
    // The smallest image: a copy that moved a whole word for it would also change bytes 1 to 3,
    // and the comparison of the full memory would show that.
    Image one(1, 1, 7);
    std::vector<uint8_t> want = memory();
    want[0] = 7;
    bitblit(0, 0, &one.b);
    EXPECT_EQ(memory(), want);
}

TEST_F(Screen, RowsOfEveryWidthLandInPlace)
{
    // Widths around the 32-bit word: none, one and a tail, several.
    for (int w : {1, 3, 4, 5, 8, 255}) {
        SCOPED_TRACE("width " + std::to_string(w));
        memset(video, 0xAA, 65536);
        // The pattern runs from 1 to 200 and has no 0, so a pixel that getblit misses further down
        // stands out against the zeroed image. The 7 per row makes neighbouring rows differ.
        Image im(static_cast<uint16_t>(w), 3, [](int c, int r) { return 1 + (c + 7 * r) % 200; });
        std::vector<uint8_t> want = memory();
        // x is 1, so the rows begin off a word boundary. For width 5 the first row covers offsets
        // 20 * 320 + 1 to 20 * 320 + 5.
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < w; c++)
                want[(20 + r) * 320 + 1 + c] = im.at(c, r);
        bitblit(1, 20, &im.b);
        EXPECT_EQ(memory(), want);

        Image back(w, 3, 0);
        getblit(1, 20, &back.b);
        EXPECT_EQ(back.bytes(), im.bytes());
    }
}

TEST_F(Screen, CoordinatesAreTakenModulo256)
{
    // The four pixels are 10, 11, 12 and 13, so the first and the last one tell whether both the
    // position and the row step are right.
    Image im(2, 2, [](int c, int r) { return 10 + c + 2 * r; });
    // 259 and 260 must act as 3 and 4. The image's far corner, 10 + 1 + 2 = 13, is then expected
    // at column 4 of row 5.
    int x = 256 + 3, y = 256 + 4;
    bitblit(x, y, &im.b);
    EXPECT_EQ(video[4 * 320 + 3], 10);
    EXPECT_EQ(video[5 * 320 + 4], 13);
}

TEST_F(Screen, GetThenPutLeavesTheScreenAlone)
{
    // Fills the visible screen with changing values, so a block read or written back at a shifted
    // place doesn't match by accident, as it would on a plain background.
    for (int i = 0; i < 64000; i++)
        video[i] = static_cast<uint8_t>(i * 31 / 7);
    std::vector<uint8_t> before = memory();
    Image im(37, 11, 0);
    getblit(100, 50, &im.b);
    // The two corners are checked against the screen first. The round trip alone would also pass
    // if getblit and bitblit were wrong by the same offset.
    EXPECT_EQ(im.at(0, 0), video[50 * 320 + 100]);
    EXPECT_EQ(im.at(36, 10), video[60 * 320 + 136]);
    bitblit(100, 50, &im.b);
    EXPECT_EQ(memory(), before);
}

TEST_F(Screen, TransparentSkipsColourZero)
{
    // Three images of one size: zeros must draw nothing, holes has a 0 wherever c + r is a
    // multiple of 3, and solid holds 1 to 24 and so has no 0 at all.
    Image zeros(6, 4, 0);
    Image holes(6, 4, [](int c, int r) { return (c + r) % 3 == 0 ? 0 : 50 + c; });
    Image solid(6, 4, [](int c, int r) { return 1 + c + 6 * r; });

    std::vector<uint8_t> before = memory();
    transparent_bitblit(10, 10, &zeros.b);
    EXPECT_EQ(memory(), before);

    transparent_bitblit(10, 10, &holes.b);
    std::vector<uint8_t> want = before;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 6; c++)
            if (holes.at(c, r))
                want[(10 + r) * 320 + 10 + c] = holes.at(c, r);
    EXPECT_EQ(memory(), want);

    // Solid covers the same rectangle as holes did, so nothing of the earlier drawing remains.
    // With no 0 in the image the result must equal a plain bitblit onto a fresh background.
    transparent_bitblit(10, 10, &solid.b);
    std::vector<uint8_t> viaTransparent = memory();
    memset(video, 0xAA, 65536);
    bitblit(10, 10, &solid.b);
    EXPECT_EQ(memory(), viaTransparent);
}

TEST_F(Screen, EmptyImagesDrawNothing)
{
    blitbuf empty = {};
    blitbuf noStorage = {};
    noStorage.width = 4; // sizes without pixels, as a failed allocation leaves them
    noStorage.height = 4;
    std::vector<uint8_t> before = memory();
    // Neither record has pixels, and the second one has sizes that look valid. A call that went by
    // the sizes alone would read or write through a null pointer.
    for (blitbuf *b : {&empty, &noStorage}) {
        bitblit(0, 0, b);
        transparent_bitblit(0, 0, b);
        getblit(0, 0, b);
        fill_blitbuf(3, b);
    }
    EXPECT_EQ(memory(), before);
}

TEST_F(Screen, NothingIsWrittenOrReadOffTheScreen)
{
    struct Case {
        const char *name;
        int x, y, w, h;
    };
    // For the first case columns 250 to 319 are drawn, 70 of 100, and the rest must not wrap into
    // the next row. The third leaves 65 pixels of row 199. Row 200 starts at byte 64000, still
    // inside video memory but off the screen; row 255 starts at byte 81600, beyond the 64 KiB.
    const Case cases[] = {
        {"past the right edge", 250, 10, 100, 3},
        {"past the bottom", 0, 190, 8, 30},
        {"past both, the last pixel", 255, 199, 200, 200},
        {"below the screen", 10, 200, 4, 4},
        {"at row 255", 10, 255, 4, 4},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        memset(video, 0xAA, 65536);
        Image im(k.w, k.h, 5);
        // The expected picture keeps the background and puts a 5 only where both coordinates are
        // on the screen. The same picture serves both blits, as an image of 5 has no transparent
        // pixel.
        std::vector<uint8_t> want = memory();
        for (int r = 0; r < k.h; r++)
            for (int c = 0; c < k.w; c++)
                if (k.x + c < 320 && k.y + r < 200)
                    want[(k.y + r) * 320 + k.x + c] = 5;
        bitblit(k.x, k.y, &im.b);
        EXPECT_EQ(memory(), want) << "bitblit";
        memset(video, 0xAA, 65536);
        transparent_bitblit(k.x, k.y, &im.b);
        EXPECT_EQ(memory(), want) << "transparent_bitblit";

        // The part of the record that lies off the screen keeps its pixels.
        memset(video, 0x11, 64000);
        // Only the visible bytes were set to 0x11; those behind them are still 0xAA. A read from
        // row 200 would therefore bring 0xAA into the image, where the untouched 5 is expected.
        getblit(k.x, k.y, &im.b);
        for (int r = 0; r < k.h; r++)
            for (int c = 0; c < k.w; c++)
                ASSERT_EQ(im.at(c, r), k.x + c < 320 && k.y + r < 200 ? 0x11 : 5)
                    << "getblit at " << c << "," << r;
    }
}

// ---- resizing ----

TEST(Scale, SamplesTheSourcePixelsTheStepsGive)
{
    // The helpers build the lists of source indices: identity gives 0, 1, 2 and so on, and map
    // applies a formula to each output index.
    auto identity = [](int n) {
        std::vector<int> v(n);
        for (int i = 0; i < n; i++)
            v[i] = i;
        return v;
    };
    auto map = [](int n, const std::function<int(int)> &f) {
        std::vector<int> v(n);
        for (int i = 0; i < n; i++)
            v[i] = f(i);
        return v;
    };
    struct Case {
        const char *name;
        int w, h, nw, nh;
        std::vector<int> cols; // source column of each output column
        std::vector<int> rows; // source row of each output row
    };
    // The step is 100 / 64 in 16.16 fixed point, 1.5625 * 65536 = 102400, and sampling starts half
    // a pixel in at 0x8000. Column 1 is at 0.5 + 1.5625 = 2.06 and takes source 2; column 2 is at
    // 3.625 and takes 3.
    std::vector<int> cols100 = map(64, [](int c) { return (0x8000 + c * 102400) >> 16; });
    // Doubling 32 rows to 64 has two expected results. When the width doubles as well, the rows go
    // 0, 0, 1, 1; when the width stays 64, they go 0, 1, 1, 2. In the second form row 63 would be
    // source row 32, one past the last, so it takes 31. A change to the stepping has to keep both.
    const Case cases[] = {
        {"64 x 64 is a copy", 64, 64, 64, 64, identity(64), identity(64)},
        {"128 x 128 to 64 x 64 takes the even ones", 128, 128, 64, 64, map(64, [](int i) { return 2 * i; }),
         map(64, [](int i) { return 2 * i; })},
        {"32 x 32 to 64 x 64 doubles", 32, 32, 64, 64, map(64, [](int i) { return i / 2; }),
         map(64, [](int i) { return i / 2; })},
        {"3 x 1 to 7 x 1 repeats 2, 3 and 2 times", 3, 1, 7, 1, {0, 0, 1, 1, 1, 2, 2}, {0}},
        {"100 wide to 64", 100, 2, 64, 2, cols100, {0, 1}},
        {"64 x 32 to 64 x 64 stops at the last row", 64, 32, 64, 64, identity(64),
         map(64, [](int r) { return r == 63 ? 31 : (r + 1) / 2; })},
        {"wider and lower drops rows", 2, 4, 4, 2, {0, 0, 1, 1}, {0, 2}},
        {"wider and three rows to two", 2, 3, 5, 2, {0, 0, 0, 1, 1}, {0, 2}},
        {"narrower and taller", 4, 2, 2, 5, {0, 2}, {0, 0, 1, 1, 1}},
        {"one pixel to 5 x 3", 1, 1, 5, 3, {0, 0, 0, 0, 0}, {0, 0, 0}},
    };
    // Checks the formula behind the table against values worked out by hand, so that an error in
    // it isn't taken for one in scale_blitbuf. The last column is at 0.5 + 63 * 1.5625 = 98.94,
    // thus 98 and still inside the 100.
    ASSERT_EQ(std::vector<int>(cols100.begin(), cols100.begin() + 6), (std::vector<int>{0, 2, 3, 5, 6, 8}));
    ASSERT_EQ(cols100[63], 98);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // The lists must be as long as the output is wide and high, as the loop below indexes them
        // without a check.
        ASSERT_EQ(static_cast<int>(k.cols.size()), k.nw);
        ASSERT_EQ(static_cast<int>(k.rows.size()), k.nh);
        // Neighbours differ by 7 across and by 13 down, modulo 256, so a sample taken one column
        // or one row off gives a different value.
        Image src(static_cast<uint16_t>(k.w), static_cast<uint16_t>(k.h),
                  [](int c, int r) { return static_cast<uint8_t>(c * 7 + r * 13); });
        Image out;
        scale_blitbuf(static_cast<uint16_t>(k.nw), static_cast<uint16_t>(k.nh), &src.b, &out.b);
        ASSERT_NE(out.b.pixels, nullptr);
        ASSERT_EQ(out.b.width, k.nw);
        ASSERT_EQ(out.b.height, k.nh);
        for (int r = 0; r < k.nh; r++)
            for (int c = 0; c < k.nw; c++)
                ASSERT_EQ(out.at(c, r), src.at(k.cols[c], k.rows[r])) << "output " << c << "," << r;
    }
}

TEST(Scale, ResultGoesToTheDestinationOrReplacesTheSource)
{
    // Each pixel holds its own index from 0 to 15, so the expected bytes below name the source
    // positions directly.
    Image src(4, 4, [](int c, int r) { return c + 4 * r; });
    std::vector<uint8_t> srcBytes = src.bytes();
    uint8_t *srcPixels = src.b.pixels;

    // Into a destination that holds an image of its own: that one is given back.
    Image dest(9, 9, 1);
    // Halving takes columns and rows 0 and 2, that is the indices 0, 2, 8 and 10. The source must
    // keep its contents and also its pixel pointer.
    scale_blitbuf(2, 2, &src.b, &dest.b);
    EXPECT_EQ(dest.b.width, 2);
    EXPECT_EQ(dest.bytes(), (std::vector<uint8_t>{0, 2, 8, 10}));
    EXPECT_EQ(src.b.pixels, srcPixels);
    EXPECT_EQ(src.b.width, 4);
    EXPECT_EQ(src.bytes(), srcBytes);

    // Without one, or with the source as its own destination, the source takes the new image.
    scale_blitbuf(8, 8, &src.b, nullptr);
    // The last pixel of the enlarged image comes from the last one of the source, index 15.
    EXPECT_EQ(src.b.width, 8);
    EXPECT_EQ(src.b.height, 8);
    EXPECT_EQ(src.at(7, 7), 15);
    // The source is the 8 x 8 image from the call before. Steps of 4 reach columns and rows 0 and
    // 4, and the doubling filled 4 from the old 2, so the bytes are again 0, 2, 8 and 10. The
    // source must be read to the end before its storage is given back.
    scale_blitbuf(2, 2, &src.b, &src.b);
    EXPECT_EQ(src.b.width, 2);
    EXPECT_EQ(src.bytes(), (std::vector<uint8_t>{0, 2, 8, 10}));
}

TEST(Scale, SizesOfZeroGiveAnEmptyImage)
{
    struct Size {
        int w, h;
    };
    struct Case {
        const char *name;
        Size from, to;
    };
    const Case cases[] = {
        {"new width 0", {4, 4}, {0, 4}},
        {"new height 0", {4, 4}, {4, 0}},
        {"empty source to 64 x 64", {0, 0}, {64, 64}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Image src(k.from.w, k.from.h, 3);
        Image dest(3, 3, 1);
        scale_blitbuf(static_cast<uint16_t>(k.to.w), static_cast<uint16_t>(k.to.h), &src.b, &dest.b);
        // The 3 x 3 image the destination held is replaced by a record with both sizes 0, even if
        // only one of the requested sizes was 0. A later user can test either size or the pointer.
        EXPECT_EQ(dest.b.width, 0);
        EXPECT_EQ(dest.b.height, 0);
        EXPECT_EQ(dest.b.pixels, nullptr);
        EXPECT_EQ(src.b.width, k.from.w);

        Image dest2(3, 3, 1);
        vertical_scale_blitbuf(static_cast<uint16_t>(k.to.h), &src.b, &dest2.b);
        // The vertical form takes no width. In the case with new width 0 it scales 4 rows to 4 and
        // gives a real image, so emptiness is only expected when a height is 0.
        if (k.to.h == 0 || k.from.h == 0) {
            EXPECT_EQ(dest2.b.pixels, nullptr);
            EXPECT_EQ(dest2.b.width, 0);
            EXPECT_EQ(dest2.b.height, 0);
        }

        // Comes last because it empties the source, which both calls above still read.
        scale_blitbuf(static_cast<uint16_t>(k.to.w), static_cast<uint16_t>(k.to.h), &src.b, nullptr);
        EXPECT_EQ(src.b.width, 0);
        EXPECT_EQ(src.b.pixels, nullptr);
    }
}

TEST(Scale, VerticalKeepsTheWidth)
{
    struct Case {
        const char *name;
        int h, nh;
        // Source row of each output row.
        std::vector<int> rows;
    };
    const Case cases[] = {
        {"4 rows to 2", 4, 2, {0, 2}},
        {"2 rows to 4", 2, 4, {0, 0, 1, 1}},
        {"3 rows to 3", 3, 3, {0, 1, 2}},
        {"1 row to 3", 1, 3, {0, 0, 0}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Image src(5, static_cast<uint16_t>(k.h), [](int c, int r) { return c + 10 * r; });
        Image out;
        // The first call goes to a separate record and must leave the source's height alone,
        // because the call further down scales that same source again.
        vertical_scale_blitbuf(static_cast<uint16_t>(k.nh), &src.b, &out.b);
        ASSERT_EQ(out.b.width, 5);
        ASSERT_EQ(out.b.height, k.nh);
        for (int r = 0; r < k.nh; r++)
            for (int c = 0; c < 5; c++)
                ASSERT_EQ(out.at(c, r), src.at(c, k.rows[r])) << "output " << c << "," << r;
        EXPECT_EQ(src.b.height, k.h);

        // Scaled onto itself, the source must end with the same bytes as the separate destination
        // got.
        vertical_scale_blitbuf(static_cast<uint16_t>(k.nh), &src.b, nullptr);
        EXPECT_EQ(src.b.width, 5);
        EXPECT_EQ(src.bytes(), out.bytes());
    }
}

TEST(Scale, Scanline)
{
    const uint8_t src[10] = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    struct Case {
        const char *name;
        // n is the source length, f the width of the field the result is centred in, and m the
        // length of the result.
        int n, f, m;
        std::vector<int> out; // the destination after the call; -1 untouched
    };
    // In the first case the margins are (9 - 4) / 2 = 2 zero bytes on the left and the remaining 3
    // on the right. The samples lie at 0.5, 3, 5.5 and 8, which gives 10, 13, 15 and 18. Field and
    // margins count only when the line gets shorter: 3 to 7 writes 7 bytes though the field is 2.
    const Case cases[] = {
        {"10 into 4, centred in 9", 10, 9, 4, {0, 0, 10, 13, 15, 18, 0, 0, 0, -1, -1, -1}},
        {"scaled to nothing: the field is cleared", 10, 9, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1}},
        {"3 to 7: the field is not used", 3, 2, 7, {10, 10, 11, 11, 11, 12, 12, -1, -1, -1, -1, -1}},
        {"nothing to enlarge", 0, 9, 5, {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
        {"same length", 4, 4, 4, {10, 11, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1}},
        {"a field narrower than the result has no margins", 10, 2, 4, {10, 13, 15, 18, -1, -1, -1, -1, -1, -1, -1, -1}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        uint8_t dest[12];
        // 0xEE occurs neither in the source nor as a margin, so it marks the bytes the call left
        // alone, including those behind the end of the result.
        memset(dest, 0xEE, sizeof dest);
        scale_scanline(src, dest, static_cast<uint16_t>(k.n), static_cast<uint16_t>(k.f), static_cast<uint16_t>(k.m));
        for (int i = 0; i < 12; i++)
            ASSERT_EQ(dest[i], k.out[i] < 0 ? 0xEE : k.out[i]) << "byte " << i;
    }
}

TEST(Scale, LongSourcesStillFillTheWholeResult)
{
    // With more than 32768 source pixels or rows the step rounds down far
    // enough to leave the last output short: it is filled all the same.
    // 40000 to 40003: the steps give 40002 in all.
    Image wide(40000, 1, [](int c, int) { return c < 39999 ? 1 : 2; });
    Image out;
    // 40003 / 40000 in 16.16 is 65540.9, cut to 65540, and 40000 such steps come to 40002.4. The
    // loss is below 1/65536 per step, so it takes more than 32768 steps to lose half a pixel. Only
    // the last source pixel is 2, so a 2 at 40002 shows that the gap is filled from the end of the
    // source.
    scale_blitbuf(40003, 1, &wide.b, &out.b);
    ASSERT_EQ(out.b.width, 40003);
    EXPECT_EQ(out.at(40002, 0), 2);
    EXPECT_EQ(out.at(0, 0), 1);

    // The same lengths for rows. The last source row holds 2, 3 and 4, so the added row must be a
    // copy of that row and not one repeated value. The destination still holds the wide image,
    // which this call replaces.
    Image tall(3, 40000, [](int c, int r) { return r < 39999 ? 1 : 2 + c; });
    vertical_scale_blitbuf(40003, &tall.b, &out.b);
    ASSERT_EQ(out.b.width, 3);
    ASSERT_EQ(out.b.height, 40003);
    EXPECT_EQ(out.at(0, 40002), 2);
    EXPECT_EQ(out.at(2, 40002), 4);
    EXPECT_EQ(out.at(0, 0), 1);
}

TEST(Scale, NoRoomLeavesBothRecordsAsTheyWere)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator does not return null";
#else
    Image src(60000, 1, [](int c, int) { return c % 7; });
    Image dest(3, 3, 1);
    // The pointers are compared later: a failed call must find out that it has no room before it
    // frees or changes either record.
    uint8_t *srcPixels = src.b.pixels, *destPixels = dest.b.pixels;
    blitbuf noStorage = {};
    {
        // The limit lasts to the closing brace. The checks come after it because they allocate
        // vectors of their own. 65535 x 65535 is about 4 GiB and 60000 x 60000 about 3.6 GB.
        HeapLimit limit;
        scale_blitbuf(65535, 65535, &src.b, &dest.b);
        vertical_scale_blitbuf(60000, &src.b, &dest.b);
        scale_blitbuf(65535, 65535, &src.b, nullptr);
        alloc_blitbuf(&noStorage, 65535, 65535);
    }
    EXPECT_EQ(src.b.pixels, srcPixels);
    EXPECT_EQ(src.b.width, 60000);
    EXPECT_EQ(src.b.height, 1);
    EXPECT_EQ(dest.b.pixels, destPixels);
    EXPECT_EQ(dest.b.width, 3);
    EXPECT_EQ(dest.bytes(), std::vector<uint8_t>(9, 1));
    EXPECT_EQ(noStorage.pixels, nullptr);
    // A failed allocation still records the sizes. Code that gets such a record must look at the
    // pointer, as EmptyImagesDrawNothing checks for the blits.
    EXPECT_EQ(noStorage.width, 65535);
#endif
}

// ---- flips ----

TEST(Flip, TwiceRestoresAndOnceTurns)
{
    struct Case {
        int w, h;
    };
    // Odd sizes have a middle row or column that stays in place, even ones don't, and a size of 1
    // leaves nothing to swap in that direction.
    for (Case k : {Case{5, 3}, Case{4, 4}, Case{1, 1}, Case{7, 1}, Case{1, 6}, Case{64, 64}}) {
        SCOPED_TRACE(std::to_string(k.w) + " x " + std::to_string(k.h));
        Image im(static_cast<uint16_t>(k.w), static_cast<uint16_t>(k.h),
                 [](int c, int r) { return static_cast<uint8_t>(1 + c + 17 * r); });
        // Built a second time from the same formula, since an Image can't be copied and the flips
        // work in place.
        Image orig(static_cast<uint16_t>(k.w), static_cast<uint16_t>(k.h),
                   [](int c, int r) { return static_cast<uint8_t>(1 + c + 17 * r); });
        flip_vertical_blitbuf(&im.b);
        for (int r = 0; r < k.h; r++)
            for (int c = 0; c < k.w; c++)
                ASSERT_EQ(im.at(c, r), orig.at(c, k.h - 1 - r));
        flip_vertical_blitbuf(&im.b);
        // This also restores the starting point that the horizontal flip below is compared with.
        EXPECT_EQ(im.bytes(), orig.bytes());

        flip_horizontal_blitbuf(&im.b);
        for (int r = 0; r < k.h; r++)
            for (int c = 0; c < k.w; c++)
                ASSERT_EQ(im.at(c, r), orig.at(k.w - 1 - c, r));
        flip_horizontal_blitbuf(&im.b);
        EXPECT_EQ(im.bytes(), orig.bytes());
    }
    // Both flips must accept a record without pixels and leave it empty.
    blitbuf empty = {};
    flip_vertical_blitbuf(&empty);
    flip_horizontal_blitbuf(&empty);
    EXPECT_EQ(empty.pixels, nullptr);
}

// ---- colour conversion ----

TEST(Convert, GreyLevelsAndTheColourCube)
{
    PcConfig config;
    config.virtualTicks = 0;
    pc_boot(config);

    grey_palette();
    // Pixel i holds colour i, so the 256 pixels ask for each palette entry once and in order.
    Image grey(16, 16, [](int c, int r) { return c + 16 * r; });
    greyscale_blitbuf(&grey.b);
    for (int i = 0; i < 256; i++)
        ASSERT_EQ(grey.b.pixels[i], i < 64 ? i : 0) << "pixel " << i; // 64 i / 64; black above 63

    uint8_t pal[768] = {};
    // Writes one palette entry as three bytes, red, green, blue, in the order set_palette takes
    // them.
    auto set = [&pal](int i, int r, int g, int b) {
        pal[3 * i] = static_cast<uint8_t>(r);
        pal[3 * i + 1] = static_cast<uint8_t>(g);
        pal[3 * i + 2] = static_cast<uint8_t>(b);
    };
    set(9, 63, 63, 63);
    set(10, 4, 0, 8);    // the ties go to the brighter level
    set(11, 3, 3, 7);    // just below them
    set(12, 10, 20, 30); // grey (190 + 740 + 240) / 64
    set(13, 255, 200, 255); // values the DAC cannot hold are limited, not wrapped
    set_palette(pal, 0);

    // Five pixels with the colours 9 to 13, the entries set above; the results below are in the
    // same order.
    Image cube(5, 1, [](int c, int) { return 9 + c; });
    RGB_blitbuf(&cube.b);
    // The result packs red, green and blue as 32 r + 4 g + b with 8, 8 and 4 levels. Entry 12 is
    // (10 + 4) / 8 = 1, (20 + 4) / 8 = 3 and (30 + 8) / 16 = 2, so 46. Entry 10 just reaches red 1
    // and blue 1, giving 33. For 63 the rounding gives red level 8, which must be held at 7, or it
    // would run out of its bits.
    EXPECT_EQ(cube.bytes(), (std::vector<uint8_t>{255, 33, 0, 32 * 1 + 4 * 3 + 2, 255}));

    // A new image with the same colours, because RGB_blitbuf has overwritten the pixels of the
    // first.
    Image levels(5, 1, [](int c, int) { return 9 + c; });
    greyscale_blitbuf(&levels.b);
    // The weights are 19, 37 and 8 out of 64, rounded down: entry 10 is (76 + 0 + 64) / 64 = 2 and
    // entry 11 is 224 / 64 = 3. Entry 13 gives 14285 / 64 = 223; unlike the colour cube, the grey
    // level isn't held to 63.
    EXPECT_EQ(levels.bytes(), (std::vector<uint8_t>{63, 2, 3, 18, 223}));

    // The palette itself is not touched.
    uint8_t after[768];
    // Entry 13 comes back as 255, 200, 255, so the limiting belongs to the conversion and not to
    // the stored palette.
    get_palette(after, 0);
    EXPECT_EQ(memcmp(after, pal, 768), 0);
}

// ---- PCX load and save ----

namespace {

using Bytes = std::vector<uint8_t>;

// Strings carry whole files here, zero bytes included; these two functions convert between them
// and byte vectors.
std::string str(const Bytes &b)
{
    return std::string(b.begin(), b.end());
}

Bytes bytes(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

// A file-scale palette of 8-bit values.
Bytes filePalette(int seed)
{
    Bytes p(768);
    // The seed lets each test have a palette of its own. The script in ReadsWhatPillowWrites
    // repeats this formula with seed 5, so a change here must be made there too.
    for (int i = 0; i < 768; i++)
        p[i] = static_cast<uint8_t>(i * 29 + seed * 53 + (i >> 3));
    return p;
}

// What a load must make of a file palette: the DAC takes 6 bits per colour, so the low two bits of
// the 8 go, and 255 becomes 63.
Bytes shifted(const Bytes &p)
{
    Bytes d(p.size());
    for (size_t i = 0; i < p.size(); i++)
        d[i] = static_cast<uint8_t>(p[i] >> 2);
    return d;
}

// Builds a header with just the fields the loader needs, 16-bit values low byte first. xmax and
// ymax are the last column and row, not the size, and xmin and ymin stay 0, so a 2 x 2 picture has
// 1 and 1.
Bytes header(int xmax, int ymax, int bytesPerLine)
{
    Bytes h(128, 0);
    h[0] = 10;
    h[1] = 5;
    h[2] = 1;
    h[3] = 8;
    h[8] = static_cast<uint8_t>(xmax);
    h[9] = static_cast<uint8_t>(xmax >> 8);
    h[10] = static_cast<uint8_t>(ymax);
    h[11] = static_cast<uint8_t>(ymax >> 8);
    h[65] = 1;
    h[66] = static_cast<uint8_t>(bytesPerLine);
    h[67] = static_cast<uint8_t>(bytesPerLine >> 8);
    return h;
}

// Header, data, marker 12 and palette, as a writer of 256-colour files makes them.
std::string pcxFile(int width, int height, int bytesPerLine, const Bytes &data, const Bytes &palette)
{
    // Only the low 16 bits of the sizes less one reach the header, so a width of 65536 can be
    // asked for and is stored as xmax 65535.
    Bytes f = header(width - 1, height - 1, bytesPerLine);
    f.insert(f.end(), data.begin(), data.end());
    f.push_back(12);
    f.insert(f.end(), palette.begin(), palette.end());
    return str(f);
}

// The program's own copy of the palette. Tests look at it and at dac() below, because a load has
// to change both or neither.
Bytes vgaPal()
{
    return Bytes(vga_pal, vga_pal + 768);
}

Bytes dac()
{
    Bytes d(768);
    pc_dac_read(d.data());
    return d;
}

Bytes pixelsOf(const blitbuf &b)
{
    return Bytes(b.pixels, b.pixels + b.width * b.height);
}

// Boots the machine, gives each test a directory of its own and wraps saving and loading with the
// checks that hold for any call.
class Pcx : public ::testing::Test {
protected:
    void SetUp() override
    {
        PcConfig config;
        config.virtualTicks = 0;
        pc_boot(config);
        // A palette in force before every load, to see whether a load changed it.
        before = Bytes(768);
        // Values from 0 to 60, which fit the DAC's 6 bits, so the same bytes can be expected from
        // vgaPal() and from dac().
        for (int i = 0; i < 768; i++)
            before[i] = static_cast<uint8_t>(i % 61);
        set_palette(before.data(), 0);
    }

    std::string path(const std::string &name) const { return (dir.path() / name).string(); }

    // Saves an image and gives back the file.
    std::string save(uint16_t w, uint16_t h, const Bytes &pixels)
    {
        // pixels must hold w * h bytes, because the copy goes by its length. The file is s.pcx
        // each time and replaces the one before, and callers load it again under that name.
        blitbuf b = {};
        alloc_blitbuf(&b, w, h);
        memcpy(b.pixels, pixels.data(), pixels.size());
        EXPECT_EQ(save_blitbufPCX(path("s.pcx").c_str(), &b), 1);
        EXPECT_EQ(pixelsOf(b), pixels) << "saving changed the image";
        clear_blitbuf(&b);
        return dir.read("s.pcx");
    }

    // Loads a file, checking that the result and the record agree.
    int load(const std::string &name, blitbuf *b)
    {
        int r = load_blitbufPCX(path(name).c_str(), b);
        // A failed load must leave an empty record whatever it held before, so a caller can clear
        // it without asking for the result.
        if (r == 0) {
            EXPECT_EQ(b->width, 0);
            EXPECT_EQ(b->height, 0);
            EXPECT_EQ(b->pixels, nullptr);
        } else {
            EXPECT_EQ(r, 1);
            EXPECT_NE(b->pixels, nullptr);
        }
        return r;
    }

    std::string python(const std::string &script)
    {
        // The script runs inside the test's directory, so the plain file names in it meet those of
        // path() and dir.read(). A failure is reported with EXPECT because ASSERT can't be used in
        // a function that returns a value.
        dir.write("script.py", script);
        RunResult r = runProgram("/usr/bin/python3", {path("script.py")}, dir.path());
        EXPECT_EQ(r.status, 0) << "Pillow (Debian's python3-pil) is needed: " << r.err;
        return r.out;
    }

    TempDir dir;
    Bytes before;
};

} // namespace

TEST_F(Pcx, CodingOfRuns)
{
    struct Case {
        const char *name;
        uint16_t w, h;
        Bytes pixels;
        Bytes data;
    };
    // A byte from 0xC0 up is a count, its low six bits, for the value after it. 130 equal pixels
    // thus become 63 (0xFF), 63 and 4 (0xC4). A single pixel below 192 is written as it is; 200
    // has to be the pair 0xC1, 0xC8, or it would be read as a count.
    const Case cases[] = {
        {"2 x 2 of 5: every run ends with its row", 2, 2, {5, 5, 5, 5}, {0xC2, 5, 0xC2, 5}},
        {"1 x 1 of 200 takes a count", 1, 1, {200}, {0xC1, 0xC8}},
        {"1 x 1 of 191 stands alone", 1, 1, {191}, {0xBF}},
        {"64 equal pixels: 63 and 1", 64, 1, Bytes(64, 7), {0xFF, 7, 7}},
        {"130 equal pixels: 63, 63 and 4", 130, 1, Bytes(130, 9), {0xFF, 9, 0xFF, 9, 0xC4, 9}},
        {"1 2 3", 3, 1, {1, 2, 3}, {1, 2, 3}},
        {"192 twice", 2, 1, {192, 192}, {0xC2, 0xC0}},
        {"equal pixels on both sides of a row end", 3, 2, {1, 1, 200, 200, 4, 4},
         {0xC2, 1, 0xC1, 0xC8, 0xC1, 0xC8, 0xC2, 4}},
    };
    Bytes pal(768);
    for (int i = 0; i < 768; i++)
        pal[i] = static_cast<uint8_t>((i * 7) % 64);
    set_palette(pal.data(), 0);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Bytes file = bytes(save(k.w, k.h, k.pixels));
        // 128 bytes of header, the data, the marker and the palette; the slices below count back
        // from the end by 769 and 768 and depend on this size.
        ASSERT_EQ(file.size(), 128 + k.data.size() + 1 + 768);
        Bytes head(file.begin(), file.begin() + 128);
        Bytes want(128, 0);
        // Stores a 16-bit value low byte first, whatever the byte order of the host.
        auto put16 = [&want](int at, int v) {
            want[at] = static_cast<uint8_t>(v);
            want[at + 1] = static_cast<uint8_t>(v >> 8);
        };
        want[0] = 10;
        want[1] = 5;
        want[2] = 1;
        want[3] = 8;
        put16(8, k.w - 1);
        put16(10, k.h - 1);
        put16(12, k.w);
        put16(14, k.h);
        want[65] = 1;
        put16(66, k.w); // bytes per line: the width, odd or even
        put16(68, 1);
        EXPECT_EQ(head, want);
        EXPECT_EQ(Bytes(file.begin() + 128, file.end() - 769), k.data);
        EXPECT_EQ(file[file.size() - 769], 12);
        Bytes filePal(file.end() - 768, file.end());
        // The 6-bit levels are shifted up on saving, so 63 is stored as 252 and not 255. Shifting
        // down on loading gives the old level back without loss.
        for (int i = 0; i < 768; i++)
            ASSERT_EQ(filePal[i], pal[i] << 2) << "palette byte " << i;

        blitbuf b = {};
        ASSERT_EQ(load("s.pcx", &b), 1);
        EXPECT_EQ(b.width, k.w);
        EXPECT_EQ(b.height, k.h);
        EXPECT_EQ(pixelsOf(b), k.pixels);
        clear_blitbuf(&b);
    }
}

TEST_F(Pcx, RoundTripKeepsPixelsSizeAndPalette)
{
    Bytes pal(768);
    for (int i = 0; i < 768; i++)
        pal[i] = static_cast<uint8_t>((i * 37 + 11) % 64);
    set_palette(pal.data(), 0);
    const uint16_t w = 37, h = 23;
    Bytes pixels(w * h);
    // A fixed seed, so the picture is the same in each run. About one pixel in four repeats the
    // one before it, which makes short runs.
    uint32_t seed = 12345;
    for (size_t i = 0; i < pixels.size(); i++) {
        seed = seed * 1103515245u + 12345u;
        // Runs of all lengths and every value, 192 and above among them.
        pixels[i] = (seed >> 20) % 4 == 0 && i > 0 ? pixels[i - 1] : static_cast<uint8_t>(seed >> 24);
    }
    save(w, h, pixels);
    EXPECT_EQ(vgaPal(), pal) << "saving changed the palette";

    // Another palette is put in force first; otherwise the checks below would pass even if the
    // load set none.
    set_palette(before.data(), 0);
    blitbuf b = {};
    ASSERT_EQ(load("s.pcx", &b), 1);
    EXPECT_EQ(b.width, w);
    EXPECT_EQ(b.height, h);
    EXPECT_EQ(pixelsOf(b), pixels);
    EXPECT_EQ(vgaPal(), pal);
    EXPECT_EQ(dac(), pal);
    clear_blitbuf(&b);
}

TEST_F(Pcx, RowsCodedOtherwiseLoadUnshifted)
{
    Bytes pal = filePalette(1);
    struct Case {
        const char *name;
        int w, h, bytesPerLine;
        Bytes data;
        Bytes pixels;
    };
    // Runs are counted through the padded rows, and bytes beyond the width are dropped. In 1 2 3,
    // 0xC3 8, 0xC2 6 with 4 bytes per line, the first 8 is padding, the other two start row two,
    // and of the two 6s one is a pixel and one padding. A bytes-per-line value below the width
    // can't describe a row, so the data is read as if unpadded.
    const Case cases[] = {
        {"a run across the row end", 2, 2, 2, {0xC4, 5}, {5, 5, 5, 5}},
        {"runs across two row ends", 3, 3, 3, {0xC2, 1, 0xC5, 2, 0xC2, 3}, {1, 1, 2, 2, 2, 2, 2, 3, 3}},
        {"rows padded to an even length", 3, 2, 4, {1, 2, 3, 0, 4, 5, 6, 0}, {1, 2, 3, 4, 5, 6}},
        {"a run over the padding", 3, 2, 4, {0xC4, 9, 0xC3, 7, 0}, {9, 9, 9, 7, 7, 7}},
        {"a run from the padding into the next row", 3, 2, 4, {1, 2, 3, 0xC3, 8, 0xC2, 6}, {1, 2, 3, 8, 8, 6}},
        {"much padding", 1, 3, 4, {5, 0xC3, 0, 6, 0, 0, 0, 7}, {5, 6, 7}},
        {"bytes per line below the width: one stream", 3, 2, 2, {0xC4, 5, 6, 7}, {5, 5, 5, 5, 6, 7}},
        {"bytes per line 0: one stream", 3, 2, 0, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        dir.write("f.pcx", pcxFile(k.w, k.h, k.bytesPerLine, k.data, pal));
        blitbuf b = {};
        ASSERT_EQ(load("f.pcx", &b), 1);
        EXPECT_EQ(b.width, k.w);
        EXPECT_EQ(b.height, k.h);
        EXPECT_EQ(pixelsOf(b), k.pixels);
        EXPECT_EQ(vgaPal(), shifted(pal));
        clear_blitbuf(&b);
    }
}

TEST_F(Pcx, DamagedFilesGiveADefinedResult)
{
    Bytes pal = filePalette(2);
    const Bytes none = {};
    struct Case {
        const char *name;
        std::string file; // "-" : no file at all
        int result;
        int w, h;
        Bytes pixels;
    };
    // 128 + 767 bytes, one fewer than a header and a palette need.
    std::string shortPalette = str(header(1, 1, 2)) + std::string(767, '\x10');
    std::string noData = str(header(1, 1, 2)) + str(pal);
    // Here the byte before the palette is 2 and not the marker 12. Its place is reserved all the
    // same, so only the run of two 1s is decoded and the third pixel stays 0.
    std::string noMarker = str(header(2, 0, 3)) + std::string("\xC2\x01\x02", 3) + str(pal);
    // Three outcomes are kept apart. Files without usable size or data give 0; data that codes too
    // few pixels gives 1 with the rest filled with 0; data that codes too many is cut, so 0xC9 7
    // fills a 2 x 2 picture with four 7s and the other five are dropped.
    const Case cases[] = {
        {"no such file", "-", 0, 0, 0, none},
        {"an empty file", "", 0, 0, 0, none},
        {"shorter than its header", std::string(100, '\x0A'), 0, 0, 0, none},
        {"a header alone", str(header(1, 1, 2)), 0, 0, 0, none},
        {"shorter than its palette", shortPalette, 0, 0, 0, none},
        {"xmax 65535 wraps the width to 0", pcxFile(65536, 2, 0, {1, 2}, pal), 0, 0, 0, none},
        {"ymax 65535 wraps the height to 0", pcxFile(2, 65536, 2, {1, 2}, pal), 0, 0, 0, none},
        {"header and palette, no data: no pixels to code", noData, 0, 0, 0, none},
        {"data that ends early", pcxFile(4, 2, 4, {1, 2, 3}, pal), 1, 4, 2, {1, 2, 3, 0, 0, 0, 0, 0}},
        {"a count byte without its value", pcxFile(2, 1, 2, {7, 0xC2}, pal), 1, 2, 1, {7, 0}},
        {"a run past the end is cut", pcxFile(2, 2, 2, {0xC9, 7, 5, 5}, pal), 1, 2, 2, {7, 7, 7, 7}},
        {"a run of count 0", pcxFile(2, 1, 2, {0xC0, 5, 3, 4}, pal), 1, 2, 1, {3, 4}},
        {"padded rows that end early", pcxFile(3, 2, 4, {1, 2, 3, 0, 4}, pal), 1, 3, 2, {1, 2, 3, 4, 0, 0}},
        {"the byte before the palette is never a pixel", noMarker, 1, 3, 1, {1, 1, 0}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        set_palette(before.data(), 0);
        // Without this the first case, and any case with no file of its own, could load what an
        // earlier run of the loop left behind.
        std::remove(path("f.pcx").c_str());
        if (k.file != "-")
            dir.write("f.pcx", k.file);
        uint8_t old[4] = {};
        // The array is on the stack, so a load that tried to free it would fail at once. It
        // follows that a caller must clear a record before loading into it, or its old pixels are
        // lost.
        blitbuf b = {9, 9, old}; // storage of its own, which a load does not give back
        ASSERT_EQ(load("f.pcx", &b), k.result);
        if (k.result == 0) {
            EXPECT_EQ(vgaPal(), before) << "the palette changed";
            EXPECT_EQ(dac(), before);
            continue;
        }
        EXPECT_EQ(b.width, k.w);
        EXPECT_EQ(b.height, k.h);
        EXPECT_EQ(pixelsOf(b), k.pixels);
        EXPECT_EQ(vgaPal(), shifted(pal));
        EXPECT_EQ(dac(), shifted(pal));
        clear_blitbuf(&b);
    }

    // A directory opens on some systems but holds no image.
    set_palette(before.data(), 0);
    blitbuf b = {};
    // Called directly, since load() joins a file name to the directory. fopen can open a directory
    // for reading on Linux, where only the reads fail, so success in opening proves nothing.
    EXPECT_EQ(load_blitbufPCX(dir.path().c_str(), &b), 0);
    EXPECT_EQ(b.pixels, nullptr);
    EXPECT_EQ(vgaPal(), before);
}

// Other depths and planes would decode to noise: refused as an unreadable
// file is, with the reason for the caller to pass on.
TEST_F(Pcx, RefusesAnythingButEightBitsInOnePlane)
{
    Bytes pal = filePalette(6);
    std::string good = pcxFile(2, 2, 2, {1, 2, 3, 4}, pal);
    struct Case {
        const char *name;
        uint8_t bits, planes;
        const char *reason;
    };
    const Case cases[] = {
        {"24 bits in one plane", 24, 1, "has 24 bits per pixel in 1 plane, not 8 bits in one plane"},
        {"two planes of 8 bits", 8, 2, "has 8 bits per pixel in 2 planes, not 8 bits in one plane"},
        {"three planes of 8 bits", 8, 3, "has 8 bits per pixel in 3 planes, not 8 bits in one plane"},
        {"one bit", 1, 1, "has 1 bit per pixel in 1 plane, not 8 bits in one plane"},
        {"four planes of one bit", 1, 4, "has 1 bit per pixel in 4 planes, not 8 bits in one plane"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        set_palette(before.data(), 0);
        // A file that loads, with only the bits (byte 3) or planes (byte 65) changed, so the
        // refusal can have no other cause. The reasons also show the singular and plural forms.
        std::string file = good;
        file[3] = static_cast<char>(k.bits);
        file[65] = static_cast<char>(k.planes);
        dir.write("f.pcx", file);
        blitbuf b = {};
        EXPECT_EQ(load("f.pcx", &b), 0);
        EXPECT_STREQ(pcx_refusal(), k.reason);
        EXPECT_EQ(vgaPal(), before) << "the palette changed";
        EXPECT_EQ(dac(), before);
    }

    // The reason goes with the last load only.
    dir.write("f.pcx", good);
    blitbuf b = {};
    ASSERT_EQ(load("f.pcx", &b), 1);
    // A successful load must clear the text, or a caller would see the reason of an earlier file.
    EXPECT_STREQ(pcx_refusal(), "");
    clear_blitbuf(&b);
    EXPECT_EQ(load("none.pcx", &b), 0);
    EXPECT_STREQ(pcx_refusal(), "cannot be opened");
    // The whole file is 128 + 4 + 1 + 768 = 901 bytes; at 800 it can't hold both the header and
    // the palette.
    dir.write("f.pcx", good.substr(0, 800));
    EXPECT_EQ(load("f.pcx", &b), 0);
    EXPECT_STREQ(pcx_refusal(), "is too short for a PCX picture with a palette");
}

TEST_F(Pcx, HeaderClaimingMorePixelsThanTheDataCodesIsRefused)
{
    // Two data bytes code at most 63 pixels, a byte left over one.
    struct Case { const char *name; int w, h; Bytes data; int result; };
    // The limit is n / 2 * 63 + n % 2 pixels for n data bytes, so three bytes allow 64: 8 x 8
    // passes and 65 x 1 doesn't. It bounds what the data could code, not what it does code, which
    // is why short data in DamagedFilesGiveADefinedResult still loads. The first case would
    // otherwise ask for 4 GiB on the word of three bytes.
    const Case cases[] = {
        {"65535 x 65535 from 3 bytes", 65535, 65535, {0xC2, 4, 9}, 0},
        {"one byte: one pixel", 1, 1, {7}, 1},
        {"one byte: not two", 2, 1, {0xC2}, 0},
        {"a pair: 63 pixels", 63, 1, {0xFF, 5}, 1},
        {"a pair: not 64", 64, 1, {0xFF, 5}, 0},
        {"three bytes: 64 pixels", 8, 8, {0xFF, 5, 6}, 1},
        {"three bytes: not 65", 65, 1, {0xFF, 5, 6}, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        set_palette(before.data(), 0);
        dir.write("f.pcx", pcxFile(k.w, k.h, k.w, k.data, filePalette(3)));
        blitbuf b = {};
        ASSERT_EQ(load("f.pcx", &b), k.result);
        if (k.result == 0) {
            EXPECT_EQ(vgaPal(), before) << "the palette changed";
            continue;
        }
        EXPECT_EQ(b.width, k.w);
        EXPECT_EQ(b.height, k.h);
        clear_blitbuf(&b);
    }
}

TEST_F(Pcx, NoRoomForThePixelsLeavesThePaletteAlone)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator does not return null";
#else
    // Data enough to code every pixel, and sparse.
    std::string file = pcxFile(65535, 65535, 65535, {1, 2, 3}, filePalette(4));
    // Only the header goes in now. Extending the file leaves a hole that reads as zeros, and the
    // rest is appended behind it, so the palette is again the last 768 bytes.
    dir.write("f.pcx", file.substr(0, 128));
    // 65535 x 65535 pixels need at least 136.4 million data bytes at 63 pixels for two. With 140
    // million the file passes the check of its claim, and the load gets as far as asking for
    // memory.
    std::filesystem::resize_file(path("f.pcx"), 140000000);
    {
        FILE *fp = fopen(path("f.pcx").c_str(), "ab");
        fwrite(file.data() + 128, 1, file.size() - 128, fp);
        fclose(fp);
    }
    blitbuf b = {};
    int result;
    {
        // Only the load runs under the limit, and without the fixture's load(), so its checks
        // don't have to allocate while memory is short. The result is kept and looked at
        // afterwards.
        HeapLimit limit;
        result = load_blitbufPCX(path("f.pcx").c_str(), &b);
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(b.width, 0);
    EXPECT_EQ(b.height, 0);
    EXPECT_EQ(b.pixels, nullptr);
    EXPECT_EQ(vgaPal(), before);
    EXPECT_EQ(dac(), before);
#endif
}

TEST_F(Pcx, SavingWhatCannotBeSaved)
{
    // No directory to create the file in.
    blitbuf b = {};
    alloc_blitbuf(&b, 2, 2);
    fill_blitbuf(1, &b);
    EXPECT_EQ(save_blitbufPCX(path("no/such/dir.pcx").c_str(), &b), 0);
    // A device that takes no bytes: the failure shows when the file is written out.
    EXPECT_EQ(save_blitbufPCX("/dev/full", &b), 0);
    clear_blitbuf(&b);

    // An image without pixels cannot be told in a PCX header: no file is made.
    blitbuf empty = {};
    // The record has to be looked at before the file is opened, as opening it for writing would
    // already create it.
    EXPECT_EQ(save_blitbufPCX(path("empty.pcx").c_str(), &empty), 0);
    EXPECT_FALSE(dir.exists("empty.pcx"));
    blitbuf noStorage = {4, 4, nullptr};
    EXPECT_EQ(save_blitbufPCX(path("empty.pcx").c_str(), &noStorage), 0);
    EXPECT_FALSE(dir.exists("empty.pcx"));
    // None of the failed saves may touch the palette.
    EXPECT_EQ(vgaPal(), before);
}

// ---- files of other programs ----

namespace {

// The pictures both sides draw: long runs, runs across row ends and values of 192 and above.
int picture(int x, int y)
{
    // The order of the tests matters: pixels 0 and 1 of row 5 fit both conditions and get 200.
    // Rows 1 and 4 are 200 throughout and go on for two pixels in the next row; the 9s of row 5 go
    // on for three in row 6. The Python script repeats this function, so both must change
    // together.
    if (y % 3 == 1 || (y % 3 == 2 && x < 2))
        return 200;
    if (y == 5 || (y == 6 && x < 3))
        return 9;
    return (x * x + 7 * y + x * y) % 256;
}

// An odd and an even width, for padding, the smallest one, and one that needs runs longer than 63.
// The scripts below have these widths and the first also the height written out, so they must be
// kept in step.
const int WIDTHS[] = {5, 6, 1, 130};
const int HEIGHT = 7;

} // namespace

TEST_F(Pcx, ReadsWhatPillowWrites)
{
    std::string script =
        "from PIL import Image\n"
        "pal = [(i * 29 + 5 * 53 + (i >> 3)) % 256 for i in range(768)]\n"
        "for w in (5, 6, 1, 130):\n"
        "    im = Image.new('P', (w, 7))\n"
        "    im.putpalette(pal)\n"
        "    for y in range(7):\n"
        "        for x in range(w):\n"
        "            if y % 3 == 1 or (y % 3 == 2 and x < 2):\n"
        "                v = 200\n"
        "            elif y == 5 or (y == 6 and x < 3):\n"
        "                v = 9\n"
        "            else:\n"
        "                v = (x * x + 7 * y + x * y) % 256\n"
        "            im.putpixel((x, y), v)\n"
        "    im.save('p%d.pcx' % w)\n"
        "    im.convert('L').save('l%d.pcx' % w)\n"
        "    im.convert('RGB').save('rgb%d.pcx' % w)\n"
        "    im.convert('1').save('bw%d.pcx' % w)\n"
        "print('ok')\n";
    // The word is printed last, so it also shows that the script got through its loop.
    ASSERT_EQ(python(script), "ok\n");
    Bytes pal = filePalette(5);
    for (int w : WIDTHS) {
        SCOPED_TRACE("width " + std::to_string(w));
        std::string file = dir.read("p" + std::to_string(w) + ".pcx");
        ASSERT_GE(file.size(), 128u);
        // The casts are needed because char may be signed: a byte of 130 would otherwise turn
        // negative and spoil the value.
        int bytesPerLine = static_cast<uint8_t>(file[66]) | static_cast<uint8_t>(file[67]) << 8;
        EXPECT_EQ(bytesPerLine, w + w % 2) << "Pillow pads rows to an even length";

        set_palette(before.data(), 0);
        blitbuf b = {};
        ASSERT_EQ(load("p" + std::to_string(w) + ".pcx", &b), 1);
        ASSERT_EQ(b.width, w);
        ASSERT_EQ(b.height, HEIGHT);
        for (int y = 0; y < HEIGHT; y++)
            for (int x = 0; x < w; x++)
                ASSERT_EQ(b.pixels[y * w + x], picture(x, y)) << "pixel " << x << "," << y;
        EXPECT_EQ(vgaPal(), shifted(pal));
        EXPECT_EQ(dac(), shifted(pal));
        clear_blitbuf(&b);

        // The grey image, whose palette Pillow writes as the levels 0..255.
        ASSERT_EQ(load("l" + std::to_string(w) + ".pcx", &b), 1);
        ASSERT_EQ(b.width, w);
        Bytes levels(768);
        // Division comes before the shift, so colour n gets n >> 2 in all three parts, and level
        // 255 becomes 63.
        for (int i = 0; i < 768; i++)
            levels[i] = static_cast<uint8_t>(i / 3 >> 2);
        EXPECT_EQ(vgaPal(), levels);
        clear_blitbuf(&b);

        // Pillow's 24-bit files are three planes of 8 bits, its bilevel ones one bit.
        ASSERT_EQ(load("rgb" + std::to_string(w) + ".pcx", &b), 0);
        EXPECT_STREQ(pcx_refusal(), "has 8 bits per pixel in 3 planes, not 8 bits in one plane");
        ASSERT_EQ(load("bw" + std::to_string(w) + ".pcx", &b), 0);
        EXPECT_STREQ(pcx_refusal(), "has 1 bit per pixel in 1 plane, not 8 bits in one plane");
        // The palette is still the one of the grey image, the last load that succeeded.
        EXPECT_EQ(vgaPal(), levels) << "a refused file leaves the palette";
    }
}

TEST_F(Pcx, PillowReadsWhatWeWrite)
{
    Bytes pal(768);
    // Kept below 64, so that the shift by two on saving loses nothing and the values Pillow prints
    // can be computed exactly.
    for (int i = 0; i < 768; i++)
        pal[i] = static_cast<uint8_t>((i * 5 + i / 3) % 64);
    set_palette(pal.data(), 0);
    for (int w : WIDTHS) {
        blitbuf b = {};
        alloc_blitbuf(&b, static_cast<uint16_t>(w), HEIGHT);
        for (int y = 0; y < HEIGHT; y++)
            for (int x = 0; x < w; x++)
                b.pixels[y * w + x] = static_cast<uint8_t>(picture(x, y));
        // The images are saved before the script starts, as one run of it reads the files of all
        // four widths.
        ASSERT_EQ(save_blitbufPCX(path("o" + std::to_string(w) + ".pcx").c_str(), &b), 1);
        clear_blitbuf(&b);
    }
    // Prints three lines per width, the summary, the pixels and the palette, and the loop below
    // reads them back in that order. The files have unpadded rows, so the odd widths show that
    // Pillow accepts 5 bytes per line.
    std::string script =
        "from PIL import Image\n"
        "for w in (5, 6, 1, 130):\n"
        "    im = Image.open('o%d.pcx' % w)\n"
        "    im.load()\n"
        "    print(w, im.mode, im.size[0], im.size[1])\n"
        "    print(' '.join(str(v) for v in im.getdata()))\n"
        "    print(' '.join(str(v) for v in im.getpalette()[:768]))\n";
    std::istringstream out(python(script));
    for (int w : WIDTHS) {
        SCOPED_TRACE("width " + std::to_string(w));
        std::string line;
        ASSERT_TRUE(std::getline(out, line));
        EXPECT_EQ(line, std::to_string(w) + " P " + std::to_string(w) + " " + std::to_string(HEIGHT));
        ASSERT_TRUE(std::getline(out, line));
        std::ostringstream want;
        for (int y = 0; y < HEIGHT; y++)
            for (int x = 0; x < w; x++)
                want << (x || y ? " " : "") << picture(x, y);
        EXPECT_EQ(line, want.str());
        ASSERT_TRUE(std::getline(out, line));
        std::ostringstream wantPal;
        // The shift makes an int of the byte, so the stream writes a number; a plain uint8_t would
        // be written as a character.
        for (int i = 0; i < 768; i++)
            wantPal << (i ? " " : "") << (pal[i] << 2);
        EXPECT_EQ(line, wantPal.str());
    }
}
