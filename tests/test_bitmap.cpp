// src/bitmap: the wall strips and the floor and ceiling, read back from the
// frame buffer as texel indices; strips drawn nearest first against the
// painter's order, the floor and ceiling where no wall drew; and whole
// frames of the demo walk drawn in this process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <vector>

#include "../src/render.h"
#include "e2e.h"
#include "renderer_state.h"

namespace {

typedef std::function<void(blitbuf *, blitbuf *)> Draw;

// Per pixel: -1 when untouched, else the texel index that was drawn there,
// and which of the two textures (0: first, 1: second) it came from.
struct TexelMap {
    std::vector<int> index = std::vector<int>(64000, -1);
    std::vector<int> from = std::vector<int>(64000, -1);
    int at(int x, int y) const { return index[y * 320 + x]; }
    int texture(int x, int y) const { return from[y * 320 + x]; }
    std::set<int> rows() const
    {
        std::set<int> r;
        for (int i = 0; i < 64000; i++)
            if (index[i] >= 0)
                r.insert(i / 320);
        return r;
    }
    int touched() const
    {
        int n = 0;
        for (int i : index)
            n += i >= 0;
        return n;
    }
};

class Drawing : public ProgramState {
protected:
    void SetUp() override
    {
        ScreenBuffer = static_cast<uint8_t *>(malloc(64000));
        low = texture([](int i) { return i & 255; });
        high = texture([](int i) { return i >> 4; });
        first = texture([](int) { return 0xFF; });
        second = texture([](int) { return 0xFE; });
        memset(Sin, 0, sizeof Sin);
        memset(Cos, 0, sizeof Cos);
        xPos = yPos = 0;
        viewAngle = 0;
        floorStart = 99;
        animate.store(0);
        clearWallCover();
    }

    void TearDown() override
    {
        for (blitbuf *t : {&low, &high, &first, &second})
            free(t->pixels);
        free(ScreenBuffer);
    }

    // Exactly 4096 bytes, so that the sanitizer sees a read past the end.
    static blitbuf texture(int (*texel)(int))
    {
        uint8_t *p = static_cast<uint8_t *>(malloc(4096));
        for (int i = 0; i < 4096; i++)
            p[i] = static_cast<uint8_t>(texel(i));
        return blitbuf{64, 64, p};
    }

    // Three passes: the low and high bits of every index, then which texture;
    // each on a clear buffer and cover.
    TexelMap map(const Draw &draw)
    {
        memset(ScreenBuffer, 0, 64000);
        clearWallCover();
        draw(&low, &low);
        std::vector<uint8_t> lo(ScreenBuffer, ScreenBuffer + 64000);
        memset(ScreenBuffer, 0, 64000);
        clearWallCover();
        draw(&high, &high);
        std::vector<uint8_t> hi(ScreenBuffer, ScreenBuffer + 64000);
        memset(ScreenBuffer, 0, 64000);
        clearWallCover();
        draw(&first, &second);
        TexelMap m;
        for (int i = 0; i < 64000; i++) {
            uint8_t which = ScreenBuffer[i];
            if (which == 0)
                continue;
            m.from[i] = which == 0xFF ? 0 : 1;
            m.index[i] = (hi[i] << 4) | (lo[i] & 15);
            EXPECT_EQ(lo[i], m.index[i] & 255) << "pixel " << i;
        }
        return m;
    }

    TexelMap strip(Poly poly, int32_t tStart, int32_t tEnd, int32_t texSpan)
    {
        return map([&](blitbuf *t, blitbuf *) { NewTrapStretch(&poly, t, tStart, tEnd, texSpan); });
    }

    TexelMap floorAndCeiling()
    {
        return map([](blitbuf *f, blitbuf *c) { RenderFloorCeiling(f, c); });
    }

    blitbuf low{}, high{}, first{}, second{};
};

Poly quad(int x0, int top0, int x1, int top1, int bottom0)
{
    return Poly{{{x0, top0}, {x1, top1}, {x1, 200 - top1}, {x0, bottom0}}};
}

const Poly EXAMPLE = quad(133, 17, 187, 17, 183);

} // namespace

// ---- wall strips ----

TEST_F(Drawing, StripsOfTheExampleWall)
{
    for (WideKind kind : stripKinds()) {
        SCOPED_TRACE(kindName(kind));
        stripsWide = kind;
        TexelMap m = strip(EXAMPLE, 0, 65536, 64);
        EXPECT_EQ(m.touched(), 55 * 167);
        for (int x = 133; x <= 187; x++)
            for (int y = 17; y <= 183; y++)
                ASSERT_GE(m.at(x, y), 0) << x << "," << y;
        EXPECT_EQ(m.at(133, 17), 0);
        EXPECT_EQ(m.at(134, 17), 64);
        EXPECT_EQ(m.at(187, 183), 4095);
        EXPECT_EQ(m.at(160, 100), 2015); // texture row 31, column 31
        EXPECT_EQ(m.at(133, 16), -1);
        EXPECT_EQ(m.at(133, 184), -1);
    }
}

TEST_F(Drawing, StripsFollowTheScrollAndTheTexturePosition)
{
    for (WideKind kind : stripKinds()) {
        SCOPED_TRACE(kindName(kind));
        stripsWide = kind;
        const struct {
            const char *name;
            int32_t animate, tStart, texSpan;
            int x, y, texel;
        } cases[] = {
            {"scrolled by one", 1, 0, 64, 133, 17, 64},
            {"scrolled by one, last column wraps", 1, 0, 64, 187, 17, 0},
            {"twice across: first half ends on row 63", 0, 0, 128, 160, 17, 63 * 64},
            {"twice across: then starts over", 0, 0, 128, 161, 17, 2 * 64},
            {"twice across: ends on row 63", 0, 0, 128, 187, 17, 63 * 64},
            {"cut wall starts at row 13", 0, 13824, 64, 133, 17, 13 * 64},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            animate.store(c.animate);
            TexelMap m = strip(EXAMPLE, c.tStart, 65536, c.texSpan);
            EXPECT_EQ(m.at(c.x, c.y), c.texel);
        }

        animate.store(0);
        TexelMap still = strip(EXAMPLE, 0, 65536, 64);
        animate.store(64);
        TexelMap around = strip(EXAMPLE, 0, 65536, 64);
        EXPECT_TRUE(still.index == around.index);
    }
}

TEST_F(Drawing, StripsCutAtTheTopOfTheScreen)
{
    const struct {
        const char *name;
        Poly poly;
        int top, bottom; // texels at rows 0 and 199 of the first column
    } cases[] = {
        {"top above the screen", quad(100, -50, 101, -50, 250), 11, 53},
        {"top exactly row 0", quad(100, 0, 101, 0, 200), 0, 63},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TexelMap m = strip(c.poly, 0, 65536, 64);
        EXPECT_EQ(m.touched(), 2 * 200);
        EXPECT_EQ(m.at(100, 0), c.top);
        EXPECT_EQ(m.at(100, 199), c.bottom);
        EXPECT_EQ(m.at(101, 0), c.top); // U = 64 wraps to row 0
    }
}

// The height position can end one texel past the strip's texture row: the
// next row's first texel, or for the last row the texture's first byte.
TEST_F(Drawing, StripsEndingOnePastTheirTextureRow)
{
    for (WideKind kind : stripKinds()) {
        SCOPED_TRACE(kindName(kind));
        stripsWide = kind;
        const struct {
            const char *name;
            Poly poly;
            int32_t animate;
            int x, y, texel;
        } cases[] = {
            // Every column shows the same texture row: two columns, and forty.
            {"64 rows, texture row 62", quad(10, 68, 11, 68, 132), 62, 10, 132, 63 * 64},
            {"64 rows, texture row 63", quad(10, 68, 11, 68, 132), 63, 10, 132, 0},
            {"64 rows, one above the end", quad(10, 68, 11, 68, 132), 63, 10, 131, 4095},
            {"64 rows, 40 columns, texture row 62", quad(10, 68, 49, 68, 132), 62, 30, 132, 63 * 64},
            {"64 rows, 40 columns, texture row 63", quad(10, 68, 49, 68, 132), 63, 30, 132, 0},
            {"64 rows, 40 columns, one above the end", quad(10, 68, 49, 68, 132), 63, 30, 131, 4095},
            // Column 1 has top -1 and bottom 200: its last two rows reach 64.
            {"top -1, row 198, texture row 62", quad(0, -1, 2, 0, 201), 62, 1, 198, 63 * 64},
            {"top -1, row 199, texture row 62", quad(0, -1, 2, 0, 201), 62, 1, 199, 63 * 64},
            {"top -1, row 198, texture row 63", quad(0, -1, 2, 0, 201), 63, 1, 198, 0},
            {"top -1, row 199, texture row 63", quad(0, -1, 2, 0, 201), 63, 1, 199, 0},
            {"top -1, row 197, texture row 63", quad(0, -1, 2, 0, 201), 63, 1, 197, 4095},
            // Likewise columns 1 to 39 of these.
            {"top -1, 40 columns, row 199, texture row 62", quad(0, -1, 40, 0, 201), 62, 17, 199, 63 * 64},
            {"top -1, 40 columns, row 199, texture row 63", quad(0, -1, 40, 0, 201), 63, 17, 199, 0},
            {"top -1, 40 columns, row 197, texture row 63", quad(0, -1, 40, 0, 201), 63, 17, 197, 4095},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            animate.store(c.animate);
            TexelMap m = strip(c.poly, 0, 0, 64);
            EXPECT_EQ(m.at(c.x, c.y), c.texel);
        }
    }
}

TEST_F(Drawing, StripsThatCannotBeDrawnAreLeftOut)
{
    for (WideKind kind : stripKinds()) {
        SCOPED_TRACE(kindName(kind));
        stripsWide = kind;
        blitbuf small = texture([](int i) { return i & 255; });
        small.width = small.height = 32;
        blitbuf empty{64, 64, nullptr};
        const struct {
            const char *name;
            Poly poly;
            blitbuf *texture;
        } cases[] = {
            {"no height", Poly{{{10, 100}, {20, 100}, {20, 100}, {10, 100}}}, &low},
            {"turned inside out", quad(10, 150, 20, 150, 50), &low},
            {"one column", quad(10, 50, 10, 50, 150), &low},
            {"columns reversed", quad(20, 50, 10, 50, 150), &low},
            {"left of the screen", quad(-1, 50, 10, 50, 150), &low},
            {"right of the screen", quad(300, 50, 320, 50, 150), &low},
            {"texture not 64 x 64", EXAMPLE, &small},
            {"texture without pixels", EXAMPLE, &empty},
            // Top above the screen but bottom edge not its mirror: the strip
            // would run far past its texture row.
            {"bottom not the top's mirror", quad(10, -50, 20, -50, 20), &low},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            memset(ScreenBuffer, 0, 64000);
            Poly p = c.poly;
            NewTrapStretch(&p, c.texture, 0, 65536, 64);
            int written = 0;
            for (int i = 0; i < 64000; i++)
                written += ScreenBuffer[i] != 0;
            EXPECT_EQ(written, 0);
        }
        free(small.pixels);
    }
}

// The strips drawn one byte at a time down each column, the plainest way:
// what the drawer must match byte for byte however it groups its stores.
static void plainStrips(const Poly &poly, const uint8_t *pixels, int32_t tStart, int32_t tEnd,
                        int32_t texSpan, int32_t scroll, uint8_t *screen)
{
    const int32_t xa = poly.p[0].x;
    const int32_t xb = poly.p[1].x;
    const int32_t slope = ((poly.p[1].y - poly.p[0].y) << 16) / (xb - xa);
    const int32_t du = ((tEnd - tStart) * texSpan) / (xb - xa);
    int32_t T = poly.p[0].y << 16;
    int32_t B = poly.p[3].y << 16;
    for (int32_t x = xa; x <= xb; x++, T += slope, B -= slope) {
        const int32_t U = tStart * texSpan + (x - xa) * du;
        const int32_t top = T >> 16;
        const int32_t bottom = B >> 16;
        if (bottom <= top)
            continue;
        const int32_t vstep = (64 << 16) / (bottom - top);
        const int32_t c = ((U >> 16) + scroll) & 63;
        const int32_t o = top < 0 ? -((vstep * top) >> 16) : 0;
        const int32_t first = top < 0 ? 0 : top;
        const int32_t last = top < 0 ? 199 : std::min(bottom, 199);
        if (first > last || o < 0 || o > 64 || o + (((last - first) * vstep) >> 16) > 64)
            continue;
        for (int32_t k = 0; k <= last - first; k++)
            screen[(first + k) * 320 + x] = pixels[(64 * c + o + ((k * vstep) >> 16)) & 4095];
    }
}

TEST_F(Drawing, StripsAsThePlainColumnWalk)
{
    for (WideKind kind : stripKinds()) {
        SCOPED_TRACE(kindName(kind));
        stripsWide = kind;
        std::mt19937 rng(11);
        auto any = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(rng); };
        blitbuf noise = texture([](int i) { return (i * 151 + 7) & 255; });
        std::vector<uint8_t> want(64000);
        for (int n = 0; n < 4000; n++) {
            // Narrow walls as often as wide ones, tops above the screen and
            // bottoms below it, bottoms off the mirror now and then, every scroll.
            const int x0 = any(0, 318);
            const int x1 = any(0, 1) ? std::min(319, x0 + any(1, 9)) : any(x0 + 1, 319);
            const int top0 = any(-400, 120);
            const int top1 = any(0, 3) ? any(-400, 120) : top0;
            const int bottom0 = any(0, 7) ? 200 - top0 : any(-50, 400);
            const Poly poly = quad(x0, top0, x1, top1, bottom0);
            const int32_t tStart = any(0, 65536);
            const int32_t tEnd = any(0, 3) ? any(tStart, 65536) : tStart;
            const int32_t texSpan = any(1, 512);
            const int32_t scroll = any(-100000, 100000);
            SCOPED_TRACE(testing::Message() << "case " << n << ": columns " << x0 << ".." << x1
                                            << ", tops " << top0 << ", " << top1 << ", bottom "
                                            << bottom0 << ", t " << tStart << ".." << tEnd
                                            << " x " << texSpan << ", scroll " << scroll);
            memset(ScreenBuffer, n & 255, 64000);
            memset(want.data(), n & 255, 64000);
            animate.store(scroll);
            Poly p = poly;
            clearWallCover();
            NewTrapStretch(&p, &noise, tStart, tEnd, texSpan);
            plainStrips(poly, noise.pixels, tStart, tEnd, texSpan, scroll, want.data());
            int wrong = 0;
            for (int i = 0; i < 64000; i++)
                wrong += ScreenBuffer[i] != want[i];
            ASSERT_EQ(wrong, 0);
        }
        free(noise.pixels);
    }
}

// A wall cut in pieces starts each piece's texture where the uncut wall had
// it: k whole columns in, its strips are those of the wall scrolled by k,
// for the widest spans too, either way round.
TEST_F(Drawing, ATextureStartShiftsTheColumnsAsTheScrollDoes)
{
    for (WideKind kind : stripKinds()) {
        SCOPED_TRACE(kindName(kind));
        stripsWide = kind;
        std::mt19937 rng(5);
        auto any = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(rng); };
        blitbuf noise = texture([](int i) { return (i * 151 + 7) & 255; });
        std::vector<uint8_t> want(64000);
        for (int n = 0; n < 600; n++) {
            const int x0 = any(0, 300);
            const int x1 = any(x0 + 1, 319);
            Poly poly = quad(x0, any(-50, 90), x1, any(-50, 90), 0);
            poly.p[3].y = 200 - poly.p[0].y;
            const int32_t tStart = any(0, 65536);
            const int32_t tEnd = any(tStart, 65536);
            const int32_t texSpan = n % 3 == 0 ? (n % 2 ? TEX_SPAN_LIMIT : -TEX_SPAN_LIMIT) : any(-600, 600);
            const int32_t columns = any(0, 63);
            SCOPED_TRACE(testing::Message() << "case " << n << ": columns " << x0 << ".." << x1 << ", t " << tStart
                                            << ".." << tEnd << " x " << texSpan << ", start " << columns);
            Poly p = poly;
            animate.store(columns);
            memset(ScreenBuffer, 0, 64000);
            clearWallCover();
            NewTrapStretch(&p, &noise, tStart, tEnd, texSpan);
            memcpy(want.data(), ScreenBuffer, 64000);
            animate.store(0);
            memset(ScreenBuffer, 0, 64000);
            clearWallCover();
            NewTrapStretch(&p, &noise, tStart, tEnd, texSpan, columns << 16);
            int wrong = 0;
            for (int i = 0; i < 64000; i++)
                wrong += ScreenBuffer[i] != want[i];
            ASSERT_EQ(wrong, 0);
        }
        free(noise.pixels);
    }
}

// Walls drawn nearest first, each strip only on the rows no strip before it
// drew in its column, leave what the painter's order leaves: the same walls
// the other way round, each over those before it. Walls as the projection
// makes them, symmetric about the horizon: tops above the screen, on it and
// at the horizon, ends a row apart where walls meet, walls crowded to
// within a few rows of one another's height, narrow and wide, every scroll.
TEST_F(Drawing, StripsNearestFirstLeaveWhatThePaintersOrderLeaves)
{
    for (WideKind kind : stripKinds()) {
        SCOPED_TRACE(kindName(kind));
        stripsWide = kind;
        std::mt19937 rng(23);
        auto any = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(rng); };
        blitbuf noise = texture([](int i) { return (i * 151 + 7) & 255; });
        std::vector<uint8_t> want(64000);
        struct Wall {
            Poly poly;
            int32_t tStart, tEnd, texSpan;
        };
        for (int n = 0; n < 1500; n++) {
            const bool crowded = any(0, 1);
            const int height = any(-120, 98);
            std::vector<Wall> walls(static_cast<size_t>(any(1, 14)));
            for (Wall &w : walls) {
                const int x0 = any(0, 318);
                const int x1 = any(0, 1) ? std::min(319, x0 + any(1, 12)) : any(x0 + 1, 319);
                const int top0 = crowded ? height + any(-3, 3) : any(-300, 105);
                const int top1 = crowded ? height + any(-3, 3) : (any(0, 3) ? any(-300, 105) : top0);
                w.poly = quad(x0, top0, x1, top1, 200 - top0);
                w.tStart = any(0, 65536);
                w.tEnd = any(w.tStart, 65536);
                w.texSpan = any(1, 300);
            }
            const int32_t scroll = any(-1000, 1000);
            SCOPED_TRACE(testing::Message() << "case " << n << ": " << walls.size() << " walls"
                                            << (crowded ? ", crowded" : "") << ", scroll " << scroll);
            animate.store(scroll);
            memset(want.data(), n & 255, 64000);
            for (const Wall &w : walls)
                plainStrips(w.poly, noise.pixels, w.tStart, w.tEnd, w.texSpan, scroll, want.data());
            memset(ScreenBuffer, n & 255, 64000);
            clearWallCover();
            for (auto w = walls.rbegin(); w != walls.rend(); ++w) {
                Poly p = w->poly;
                NewTrapStretch(&p, &noise, w->tStart, w->tEnd, w->texSpan);
            }
            for (int i = 0; i < 64000; i++)
                ASSERT_EQ(ScreenBuffer[i], want[i]) << "column " << i % 320 << ", row " << i / 320;
        }
        free(noise.pixels);
    }
}

// What the strips drew since the cover was cleared hides a strip of a
// given half-height in given columns only if every one of its rows in
// every one of those columns is drawn.
TEST_F(Drawing, TheCoverHidesWhatTheStripsDrewAndNoMore)
{
    const struct {
        const char *name;
        std::vector<Poly> walls;
        int32_t from, to, halfHeight;
        bool hidden;
    } cases[] = {
        {"nothing drawn", {}, 0, 319, 1, false},
        {"no columns", {}, 10, 9, 50, true},
        {"within a wall", {quad(100, 40, 140, 40, 160)}, 100, 140, 60, true},
        {"one row taller", {quad(100, 40, 140, 40, 160)}, 100, 140, 61, false},
        // Drawn by hand one row short at the top, and at the bottom.
        {"short at the top", {quad(100, 41, 140, 41, 160)}, 100, 140, 60, false},
        {"short at the top, a row less", {quad(100, 41, 140, 41, 160)}, 100, 140, 59, true},
        {"short at the bottom", {quad(100, 40, 140, 40, 159)}, 100, 140, 60, false},
        {"short at the bottom, a row less", {quad(100, 40, 140, 40, 159)}, 100, 140, 59, true},
        {"one column wider", {quad(100, 40, 140, 40, 160)}, 99, 140, 60, false},
        {"one column of it", {quad(100, 40, 140, 40, 160)}, 120, 120, 60, true},
        {"beside it", {quad(100, 40, 140, 40, 160)}, 141, 150, 1, false},
        {"two walls side by side", {quad(100, 40, 140, 40, 160), quad(141, 30, 180, 30, 170)}, 100, 180, 60, true},
        {"the taller of them alone", {quad(100, 40, 140, 40, 160), quad(141, 30, 180, 30, 170)}, 141, 180, 70, true},
        {"both at its height", {quad(100, 40, 140, 40, 160), quad(141, 30, 180, 30, 170)}, 100, 180, 70, false},
        {"the screen's height, any taller", {quad(0, -10, 319, -10, 210)}, 0, 319, 8310, true},
        {"columns past the edges", {quad(0, -10, 319, -10, 210)}, -5, 400, 150, true},
        {"the last column open", {quad(0, -10, 318, -10, 210)}, 300, 319, 150, false},
        {"the first column open", {quad(1, -10, 319, -10, 210)}, 0, 20, 150, false},
        {"sixteen columns from one block into the next", {quad(100, 40, 140, 40, 160)}, 120, 135, 60, true},
        {"one column past its end, within a block", {quad(100, 40, 140, 40, 160)}, 120, 141, 60, false},
        {"one column before its start, within a block", {quad(100, 40, 140, 40, 160)}, 99, 110, 60, false},
    };
    for (WideKind kind : stripKinds()) {
        SCOPED_TRACE(kindName(kind));
        stripsWide = kind;
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            clearWallCover();
            for (Poly p : c.walls)
                NewTrapStretch(&p, &low, 0, 65536, 64);
            EXPECT_EQ(wallCoverHides(c.from, c.to, c.halfHeight), c.hidden);
        }
    }
}

// ---- floor and ceiling ----

// The floor and ceiling take every pixel the walls left, of every row but
// the horizon's (row 0 too), and none the walls drew: hand-made walls, then
// crowds of them at random; each kind of row the processor has, all of
// which give the same bytes.
TEST_F(Drawing, FloorAndCeilingWhereNoWallDrew)
{
    const struct {
        const char *name;
        std::vector<Poly> walls; // nearest first
    } cases[] = {
        {"no wall", {}},
        {"across the middle", {quad(100, 40, 200, 40, 160)}},
        {"the whole height of the screen", {quad(0, -10, 319, -10, 210)}},
        {"top exactly row 0", {quad(50, 0, 60, 0, 200)}},
        {"tops between whole rows", {quad(10, 50, 30, 51, 150)}},
        {"one column at each edge", {quad(0, 20, 1, 20, 180), quad(318, 30, 319, 30, 170)}},
        {"where the floor's runs meet", {quad(150, 70, 170, 70, 130)}},
        {"a nearer wall before a taller one", {quad(100, 60, 140, 60, 140), quad(90, 20, 160, 20, 180)}},
        {"the horizon's rows only", {quad(200, 99, 240, 99, 101)}},
    };
    std::mt19937 rng(31);
    auto any = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(rng); };
    std::vector<std::pair<std::string, std::vector<Poly>>> all;
    for (const auto &c : cases)
        all.push_back({c.name, c.walls});
    for (int n = 0; n < 300; n++) {
        std::vector<Poly> walls(static_cast<size_t>(any(1, 10)));
        for (Poly &p : walls) {
            const int x0 = any(0, 318), top = any(-50, 99);
            p = quad(x0, top, any(x0 + 1, std::min(319, x0 + 80)), top + any(-4, 4), 200 - top);
        }
        all.push_back({"random " + std::to_string(n), walls});
    }
    std::vector<uint8_t> firstKind(64000);
    for (const auto &[name, walls] : all) {
        SCOPED_TRACE(name);
        memset(ScreenBuffer, 0, 64000);
        clearWallCover();
        for (Poly p : walls)
            NewTrapStretch(&p, &first, 0, 65536, 64);
        std::vector<uint8_t> wall(ScreenBuffer, ScreenBuffer + 64000);
        for (WideKind kind : floorKinds()) {
            SCOPED_TRACE(kindName(kind));
            floorWide = kind;
            // Floor 0xFF, ceiling 0xFE: what is not 0 afterwards was drawn.
            memset(ScreenBuffer, 0, 64000);
            RenderFloorCeiling(&first, &second);
            for (int i = 0; i < 64000; i++) {
                const int row = i / 320;
                const int want = wall[i] != 0 || row == 100 ? 0 : (row > 100 ? 0xFF : 0xFE);
                ASSERT_EQ(ScreenBuffer[i], want) << "column " << i % 320 << ", row " << row;
            }
            memset(ScreenBuffer, 0, 64000);
            RenderFloorCeiling(&low, &high);
            if (kind == floorKinds().front()) {
                memcpy(firstKind.data(), ScreenBuffer, 64000);
            } else {
                ASSERT_TRUE(firstKind == std::vector<uint8_t>(ScreenBuffer, ScreenBuffer + 64000));
            }
        }
    }
}

TEST_F(Drawing, FloorTexelsAlongARow)
{
    const struct {
        const char *name;
        int32_t xPos, yPos, angle, sin, cos, row;
        std::vector<std::pair<int, int>> texels; // column, index on row distance row
    } cases[] = {
        // Tables left at 0: angle 0 must not read them.
        {"angle 0", 0, 0, 0, 0, 0, 99,
         {{0, 2184}, {1, 2184}, {158, 4040}, {159, 4040}, {160, 8}, {161, 8}, {162, 8}, {318, 1864}, {319, 1864}}},
        {"angle 90", 0, 0, 90, -65536, 0, 99, {{0, 542}, {160, 512}, {319, 546}}},
        {"half a unit along x", 32768, 0, 0, 0, 0, 99, {{0, 2184}, {160, 8}, {319, 1864}}},
        // Where the runs meet their positions differ: 0 and 161 from the left
        // end, 160 from the right (the left run gives 975 at 0 and 122 at 160).
        {"angle 30, the runs' seam", 0, 0, 30, -32768, 56756, 7,
         {{0, 976}, {1, 1102}, {158, 3900}, {159, 4091}, {160, 121}, {161, 248}, {162, 439}, {318, 3046}, {319, 3173}}},
        {"angle 390 reads as 30", 0, 0, 390, -32768, 56756, 7, {{0, 976}, {160, 121}, {319, 3173}}},
        {"angle -330 reads as 30", 0, 0, -330, -32768, 56756, 7, {{0, 976}, {160, 121}, {319, 3173}}},
        {"one unit back along x", -32768, 0, 30, -32768, 56756, 7, {{0, 912}, {160, 57}, {319, 3109}}},
        // Row 0 of the ceiling, one beyond the floor's rows: the ground 71
        // ahead, 30 to either side.
        {"row 0, distance 100", 0, 0, 0, 0, 0, 100, {{0, 2183}, {160, 7}, {319, 1863}}},
    };
    for (WideKind kind : floorKinds()) {
        SCOPED_TRACE(kindName(kind));
        floorWide = kind;
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            memset(Sin, 0, sizeof Sin);
            memset(Cos, 0, sizeof Cos);
            int a = ((c.angle % 360) + 360) % 360;
            if (a != 0) {
                Sin[360 - a] = c.sin;
                Cos[360 - a] = c.cos;
            }
            xPos = c.xPos;
            yPos = c.yPos;
            viewAngle = c.angle;
            TexelMap m = floorAndCeiling();
            int i = c.row;
            for (auto [column, texel] : c.texels) {
                SCOPED_TRACE(column);
                if (i < 100) {
                    EXPECT_EQ(m.at(column, 100 + i), texel);
                    EXPECT_EQ(m.texture(column, 100 + i), 0);
                }
                EXPECT_EQ(m.at(column, 100 - i), texel);
                EXPECT_EQ(m.texture(column, 100 - i), 1);
            }
            // The ceiling mirrors the floor everywhere.
            for (int r = 1; r <= 99; r++)
                for (int x = 0; x < 320; x++)
                    ASSERT_EQ(m.at(x, 100 - r), m.at(x, 100 + r)) << x << "," << r;
        }
    }
}

// Each floor row laid as two runs meeting in the middle, the left one over
// columns 0 to 158 and 161, the right one over 159, 160 and 162 to 319, the
// plainest way: what both kinds of rows must match, for any table values
// and for viewers far enough out that the positions wrap.
static int plainFloorTexel(int32_t i, int32_t x, int32_t xv, int32_t yv, int32_t sn, int32_t cs)
{
    const int32_t D = 7197 / i, W = 3000 / i, Wn = -3000 / i;
    const int32_t xL = ((cs * Wn) >> 16) - ((sn * D) >> 16), yL = ((sn * Wn) >> 16) + ((cs * D) >> 16);
    const int32_t xR = ((cs * W) >> 16) - ((sn * D) >> 16), yR = ((sn * W) >> 16) + ((cs * D) >> 16);
    const int32_t dU = ((xR - xL) << 16) / 320, dV = ((yR - yL) << 16) / 320;
    const bool left = x <= 158 || x == 161;
    const int32_t u = left ? ((xL + xv) << 16) + x * dU : ((xR + xv) << 16) - (320 - x) * dU;
    const int32_t v = left ? ((yL + yv) << 16) + x * dV : ((yR + yv) << 16) - (320 - x) * dV;
    return 64 * ((u >> 16) & 63) + ((v >> 16) & 63);
}

TEST_F(Drawing, FloorRowsAsTheRunsFromBothEnds)
{
    std::mt19937 rng(17);
    auto any = [&](int32_t from, int32_t to) { return std::uniform_int_distribution<int32_t>(from, to)(rng); };
    for (int n = 0; n < 60; n++) {
        const int32_t a = any(1, 359);
        // Round values as often as not: rows whose ends lie a whole number of
        // units apart, where the runs part at column 160.
        auto value = [&] { return any(0, 1) ? any(-4, 4) * 16384 : any(-65536, 65536); };
        const int32_t sn = value(), cs = value();
        memset(Sin, 0, sizeof Sin);
        memset(Cos, 0, sizeof Cos);
        Sin[360 - a] = sn;
        Cos[360 - a] = cs;
        viewAngle = a;
        const int32_t reach = n % 3 == 0 ? 40000 : 3000;
        xPos = any(-reach, reach) * 65536 + any(0, 65535);
        yPos = any(-reach, reach) * 65536 + any(0, 65535);
        SCOPED_TRACE(testing::Message() << "case " << n << ": table " << sn << ", " << cs << ", viewer "
                                        << (xPos >> 16) << "," << (yPos >> 16));
        for (WideKind kind : floorKinds()) {
            SCOPED_TRACE(kindName(kind));
            floorWide = kind;
            TexelMap m = floorAndCeiling();
            for (int32_t i = 1; i <= 100; i++)
                for (int32_t x = 0; x < 320; x++) {
                    const int want = plainFloorTexel(i, x, xPos >> 16, yPos >> 16, sn, cs);
                    if (i < 100) {
                        ASSERT_EQ(m.at(x, 100 + i), want) << "floor row " << 100 + i << ", column " << x;
                    }
                    ASSERT_EQ(m.at(x, 100 - i), want) << "ceiling row " << 100 - i << ", column " << x;
                }
        }
    }
}

TEST_F(Drawing, FloorNeedsTwoTextures)
{
    blitbuf empty{64, 64, nullptr};
    memset(ScreenBuffer, 0, 64000);
    RenderFloorCeiling(&low, &empty);
    RenderFloorCeiling(&empty, &low);
    for (int i = 0; i < 64000; i++)
        ASSERT_EQ(ScreenBuffer[i], 0) << i;
}

// ---- whole frames of the demo walk ----

namespace fs = std::filesystem;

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
// the frame loop draws it, walls nearest first and the floor and ceiling
// after them, and in the painter's order, the floor and ceiling on every row
// first and the walls far to near over them. The two must agree. Only row
// 100, on the horizon itself, may keep the poison where no wall covers it.
TEST_F(DemoFrames, EveryFrameIsWhatThePaintersOrderGives)
{
    int poison = unusedIndex();
    if (poison < 0)
        GTEST_SKIP() << "the textures use every palette index";
    bool stop = false;
    int compared = 0;
    std::vector<uint8_t> asDrawn(64000);
    while (!stop && frames < MAX_FRAMES) {
        inputStep(true, &stop);
        moveStep();
        memset(ScreenBuffer, poison, 64000);
        drawFrame();
        memcpy(asDrawn.data(), ScreenBuffer, 64000);

        memset(ScreenBuffer, poison, 64000);
        paintFrame(BSPTree);
        for (int i = 0; i < 64000; i++)
            ASSERT_EQ(asDrawn[i], ScreenBuffer[i])
                << "frame " << frames << ", column " << i % 320 << ", row " << i / 320;
        for (int y = 0; y < 200; y++)
            for (int x = 0; x < 320 && y != 100; x++)
                ASSERT_NE(ScreenBuffer[y * 320 + x], poison) << "frame " << frames << " " << x << "," << y;
        compared++;
        frames += 1;
    }
    EXPECT_EQ(compared, static_cast<int>(dir.read("demo.fil").size()) - 1);
}

// The frame checksums see only the floor rows and strips this processor
// draws; the other kinds must give the same bytes, in every direction from
// a few places (where the runs from both ends meet, a texel apart only now
// and then), on whole rows and on what the walls of the view leave of them.
TEST_F(DemoFrames, EveryKindOfFloorRowAndStripDrawsTheSame)
{
    std::vector<uint8_t> walls(64000), firstKind(64000);
    for (int32_t at : {0, 280, -1000, 7777}) {
        for (int32_t angle = 0; angle < 360; angle += 3) {
            for (bool withWalls : {false, true}) {
                xPos = at << 16;
                yPos = (430 - at) << 16;
                viewAngle = angle;
                for (WideKind strips : stripKinds())
                    for (WideKind rows : floorKinds()) {
                        stripsWide = strips;
                        floorWide = rows;
                        memset(ScreenBuffer, 0, 64000);
                        clearWallCover();
                        if (withWalls)
                            traverseBSP(BSPTree, renderWalls, EVERY_LEAF, NEAR_TO_FAR);
                        RenderFloorCeiling(&floor_image, &ceiling_image);
                        if (strips == stripKinds().front() && rows == floorKinds().front()) {
                            memcpy(firstKind.data(), ScreenBuffer, 64000);
                            continue;
                        }
                        for (int i = 0; i < 64000; i++)
                            ASSERT_EQ(firstKind[i], ScreenBuffer[i])
                                << "at " << at << ", angle " << angle << (withWalls ? ", walls" : "") << ", "
                                << kindName(strips) << " strips, " << kindName(rows) << " rows, column "
                                << i % 320 << ", row " << i / 320;
                    }
            }
        }
    }
}
