// Blit buffers on the screen, resizing, flips and colour conversion.
#include <gtest/gtest.h>

#include "e2e.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../pc/machine.h"
#include "../pc/pc.h"
#include "../ymode/ymode.h"
#include "heap_limit.h"

namespace {

// A blit buffer that gives its storage back at the end of the test.
struct Image {
    blitbuf b = {};
    Image() = default;
    Image(uint16_t w, uint16_t h, const std::function<uint8_t(int, int)> &pixel)
    {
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
    ~Image() { clear_blitbuf(&b); }
    Image(const Image &) = delete;
    Image &operator=(const Image &) = delete;
    uint8_t at(int c, int r) const { return b.pixels[r * b.width + c]; }
    std::vector<uint8_t> bytes() const
    {
        return std::vector<uint8_t>(b.pixels, b.pixels + b.width * b.height);
    }
};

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
        Image im(static_cast<uint16_t>(w), 3, [](int c, int r) { return 1 + (c + 7 * r) % 200; });
        std::vector<uint8_t> want = memory();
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
    Image im(2, 2, [](int c, int r) { return 10 + c + 2 * r; });
    int x = 256 + 3, y = 256 + 4;
    bitblit(x, y, &im.b);
    EXPECT_EQ(video[4 * 320 + 3], 10);
    EXPECT_EQ(video[5 * 320 + 4], 13);
}

TEST_F(Screen, GetThenPutLeavesTheScreenAlone)
{
    for (int i = 0; i < 64000; i++)
        video[i] = static_cast<uint8_t>(i * 31 / 7);
    std::vector<uint8_t> before = memory();
    Image im(37, 11, 0);
    getblit(100, 50, &im.b);
    EXPECT_EQ(im.at(0, 0), video[50 * 320 + 100]);
    EXPECT_EQ(im.at(36, 10), video[60 * 320 + 136]);
    bitblit(100, 50, &im.b);
    EXPECT_EQ(memory(), before);
}

TEST_F(Screen, TransparentSkipsColourZero)
{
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
    std::vector<int> cols100 = map(64, [](int c) { return (0x8000 + c * 102400) >> 16; });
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
    ASSERT_EQ(std::vector<int>(cols100.begin(), cols100.begin() + 6), (std::vector<int>{0, 2, 3, 5, 6, 8}));
    ASSERT_EQ(cols100[63], 98);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_EQ(static_cast<int>(k.cols.size()), k.nw);
        ASSERT_EQ(static_cast<int>(k.rows.size()), k.nh);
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
    Image src(4, 4, [](int c, int r) { return c + 4 * r; });
    std::vector<uint8_t> srcBytes = src.bytes();
    uint8_t *srcPixels = src.b.pixels;

    // Into a destination that holds an image of its own: that one is given back.
    Image dest(9, 9, 1);
    scale_blitbuf(2, 2, &src.b, &dest.b);
    EXPECT_EQ(dest.b.width, 2);
    EXPECT_EQ(dest.bytes(), (std::vector<uint8_t>{0, 2, 8, 10}));
    EXPECT_EQ(src.b.pixels, srcPixels);
    EXPECT_EQ(src.b.width, 4);
    EXPECT_EQ(src.bytes(), srcBytes);

    // Without one, or with the source as its own destination, the source takes the new image.
    scale_blitbuf(8, 8, &src.b, nullptr);
    EXPECT_EQ(src.b.width, 8);
    EXPECT_EQ(src.b.height, 8);
    EXPECT_EQ(src.at(7, 7), 15);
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
        EXPECT_EQ(dest.b.width, 0);
        EXPECT_EQ(dest.b.height, 0);
        EXPECT_EQ(dest.b.pixels, nullptr);
        EXPECT_EQ(src.b.width, k.from.w);

        Image dest2(3, 3, 1);
        vertical_scale_blitbuf(static_cast<uint16_t>(k.to.h), &src.b, &dest2.b);
        if (k.to.h == 0 || k.from.h == 0) {
            EXPECT_EQ(dest2.b.pixels, nullptr);
            EXPECT_EQ(dest2.b.width, 0);
            EXPECT_EQ(dest2.b.height, 0);
        }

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
        vertical_scale_blitbuf(static_cast<uint16_t>(k.nh), &src.b, &out.b);
        ASSERT_EQ(out.b.width, 5);
        ASSERT_EQ(out.b.height, k.nh);
        for (int r = 0; r < k.nh; r++)
            for (int c = 0; c < 5; c++)
                ASSERT_EQ(out.at(c, r), src.at(c, k.rows[r])) << "output " << c << "," << r;
        EXPECT_EQ(src.b.height, k.h);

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
        int n, f, m;
        std::vector<int> out; // the destination after the call; -1 untouched
    };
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
    scale_blitbuf(40003, 1, &wide.b, &out.b);
    ASSERT_EQ(out.b.width, 40003);
    EXPECT_EQ(out.at(40002, 0), 2);
    EXPECT_EQ(out.at(0, 0), 1);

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
    uint8_t *srcPixels = src.b.pixels, *destPixels = dest.b.pixels;
    blitbuf noStorage = {};
    {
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
    EXPECT_EQ(noStorage.width, 65535);
#endif
}

// ---- flips ----

TEST(Flip, TwiceRestoresAndOnceTurns)
{
    struct Case {
        int w, h;
    };
    for (Case k : {Case{5, 3}, Case{4, 4}, Case{1, 1}, Case{7, 1}, Case{1, 6}, Case{64, 64}}) {
        SCOPED_TRACE(std::to_string(k.w) + " x " + std::to_string(k.h));
        Image im(static_cast<uint16_t>(k.w), static_cast<uint16_t>(k.h),
                 [](int c, int r) { return static_cast<uint8_t>(1 + c + 17 * r); });
        Image orig(static_cast<uint16_t>(k.w), static_cast<uint16_t>(k.h),
                   [](int c, int r) { return static_cast<uint8_t>(1 + c + 17 * r); });
        flip_vertical_blitbuf(&im.b);
        for (int r = 0; r < k.h; r++)
            for (int c = 0; c < k.w; c++)
                ASSERT_EQ(im.at(c, r), orig.at(c, k.h - 1 - r));
        flip_vertical_blitbuf(&im.b);
        EXPECT_EQ(im.bytes(), orig.bytes());

        flip_horizontal_blitbuf(&im.b);
        for (int r = 0; r < k.h; r++)
            for (int c = 0; c < k.w; c++)
                ASSERT_EQ(im.at(c, r), orig.at(k.w - 1 - c, r));
        flip_horizontal_blitbuf(&im.b);
        EXPECT_EQ(im.bytes(), orig.bytes());
    }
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
    Image grey(16, 16, [](int c, int r) { return c + 16 * r; });
    greyscale_blitbuf(&grey.b);
    for (int i = 0; i < 256; i++)
        ASSERT_EQ(grey.b.pixels[i], i < 64 ? i : 0) << "pixel " << i; // 64 i / 64; black above 63

    uint8_t pal[768] = {};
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

    Image cube(5, 1, [](int c, int) { return 9 + c; });
    RGB_blitbuf(&cube.b);
    EXPECT_EQ(cube.bytes(), (std::vector<uint8_t>{255, 33, 0, 32 * 1 + 4 * 3 + 2, 255}));

    Image levels(5, 1, [](int c, int) { return 9 + c; });
    greyscale_blitbuf(&levels.b);
    EXPECT_EQ(levels.bytes(), (std::vector<uint8_t>{63, 2, 3, 18, 223}));

    // The palette itself is not touched.
    uint8_t after[768];
    get_palette(after, 0);
    EXPECT_EQ(memcmp(after, pal, 768), 0);
}
