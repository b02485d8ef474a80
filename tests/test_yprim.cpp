// Lines, circles, filled circles and text of ymode/yprim, and its modes, row
// table and simple shapes, read back from the virtual PC's video memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../pc/machine.h"
#include "../pc/pc.h"
#include "../ymode/ymode.h"
#include "e2e.h"

namespace {

// Pairs sort by x first and then y, so the first element of a Pixels set is its leftmost pixel,
// which TextStaysInsideTheGrid relies on.
typedef std::pair<int, int> Pixel; // (x, y)
typedef std::set<Pixel> Pixels;

// Must not be 0, since written() takes 0 for an untouched byte, and must differ from the
// background value 3 of the glyph test.
const uint8_t INK = 9;

uint8_t *video()
{
    return pc_flat(0xA0000);
}

// Every byte of the 64 KiB window that is not 0, as (x, y) of a 320-wide
// screen, so that a write past row 199 shows up as a row of 200 or more.
Pixels written()
{
    Pixels p;
    // 64000 bytes are visible; the remaining 1536 make rows 200 to 203 and the first 256 columns
    // of row 204, where strays just past the screen show up.
    for (int i = 0; i < 65536; i++)
        if (video()[i] != 0)
            p.insert({i % 320, i / 320});
    return p;
}

// Turns a set into text so that a failed comparison prints the coordinates. The set is sorted, so
// equal sets give equal strings whatever the drawing order was.
std::string show(const Pixels &p)
{
    std::string s;
    for (const Pixel &q : p)
        s += "(" + std::to_string(q.first) + "," + std::to_string(q.second) + ") ";
    return s;
}

class Yprim : public ::testing::Test {
protected:
    void SetUp() override
    {
        bootTestMachine();
        set320x200x256();
        // Yfont is a global that other tests fill through loadfont or setGlyph; without this reset
        // the result of a text test would depend on which tests ran before it.
        memset(Yfont, 0, sizeof Yfont);
    }

    // Clears the whole window first, so the returned set holds this line's pixels and nothing from
    // an earlier call. Coordinates are cut to eight bits and must therefore be 0 to 255.
    Pixels drawLine(int x1, int y1, int x2, int y2)
    {
        memset(video(), 0, 65536);
        line(static_cast<uint8_t>(x1), static_cast<uint8_t>(y1), static_cast<uint8_t>(x2),
             static_cast<uint8_t>(y2), INK);
        return written();
    }
};

TEST_F(Yprim, LineWritesTheExpectedPixelsInEitherOrder)
{
    struct Case {
        const char *name;
        int x1, y1, x2, y2;
        Pixels want;
    };
    // Where the true line passes halfway between two pixels, the expected one lies towards the
    // middle of the line. In the leftwards case the true y is 0.5 at x = 4 and 1.5 at x = 2, and
    // both give row 1. A tie at the exact middle has no such side, so 4 x 1 expects both (2,0) and
    // (2,1). This is what makes the result independent of the endpoint order.
    const Case cases[] = {
        {"point", 5, 5, 5, 5, {{5, 5}}},
        {"horizontal, right to left", 10, 20, 3, 20,
         {{3, 20}, {4, 20}, {5, 20}, {6, 20}, {7, 20}, {8, 20}, {9, 20}, {10, 20}}},
        {"vertical, upwards", 7, 9, 7, 2,
         {{7, 2}, {7, 3}, {7, 4}, {7, 5}, {7, 6}, {7, 7}, {7, 8}, {7, 9}}},
        {"diagonal", 0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {"shallow, even length: two pixels in the middle", 0, 0, 2, 1,
         {{0, 0}, {1, 0}, {1, 1}, {2, 1}}},
        {"shallow 4 x 1", 0, 0, 4, 1, {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {3, 1}, {4, 1}}},
        {"steep, odd length", 0, 0, 1, 3, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
        {"shallow, leftwards", 5, 0, 1, 2, {{5, 0}, {4, 1}, {3, 1}, {2, 1}, {1, 2}}},
        // adx / dy = 1/6 is 10922.67 in 16.16: rounded up, the third step
        // reaches 65536 exactly; cut down it would not.
        {"steep, the rounded step decides", 0, 0, 2, 12,
         {{0, 0}, {0, 1}, {0, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 7}, {1, 8}, {1, 9},
          {2, 10}, {2, 11}, {2, 12}}},
        {"last column and row", 255, 199, 250, 199,
         {{250, 199}, {251, 199}, {252, 199}, {253, 199}, {254, 199}, {255, 199}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Pixels forward = drawLine(c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ(show(forward), show(c.want));
        Pixels backward = drawLine(c.x2, c.y2, c.x1, c.y1);
        EXPECT_EQ(show(backward), show(c.want)) << "endpoints swapped";
    }
}

// Every line between points of a small grid, against what a line must be:
// both ends drawn, one pixel per step along the major axis (two at most
// in the middle of an even length), 8-connected, within half a pixel of
// the true line, and the same whichever end comes first.
TEST_F(Yprim, LinesOverAGridAreThinConnectedAndSymmetric)
{
    const int N = 14;
    // Only the grid's rows are cleared and read (and the row below, for strays).
    auto gridLine = [](int x1, int y1, int x2, int y2) {
        memset(video(), 0, 320 * N);
        line(static_cast<uint8_t>(x1), static_cast<uint8_t>(y1), static_cast<uint8_t>(x2),
             static_cast<uint8_t>(y2), INK);
        Pixels p;
        // The bound is N + 1 to take in row 14, which no line of the grid may touch.
        for (int y = 0; y < N + 1; y++)
            for (int x = 0; x < 320; x++)
                if (RowsY[y][x])
                    p.insert({x, y});
        return p;
    };
    int failures = 0;
    // The limit on failures is tested in this outermost loop alone, so the current x1 is finished
    // first and more than five reports are possible. The four loops cover 14^4 = 38416 endpoint
    // pairs, each drawn in both directions.
    for (int x1 = 0; x1 < N && failures < 5; x1++)
        for (int y1 = 0; y1 < N; y1++)
            for (int x2 = 0; x2 < N; x2++)
                for (int y2 = 0; y2 < N; y2++) {
                    Pixels p = gridLine(x1, y1, x2, y2);
                    Pixels q = gridLine(x2, y2, x1, y1);

                    std::string where = "line (" + std::to_string(x1) + "," + std::to_string(y1) +
                                        ")-(" + std::to_string(x2) + "," + std::to_string(y2) + ")";
                    // The major axis is the one with the longer extent. A 45 degree line is not
                    // steep and is measured along x.
                    bool steep = std::abs(y2 - y1) > std::abs(x2 - x1);
                    int lo = steep ? std::min(y1, y2) : std::min(x1, x2);
                    int len = steep ? std::abs(y2 - y1) : std::abs(x2 - x1);
                    // Collects, for each step along the major axis, the minor coordinates drawn
                    // there. The checks on thickness and connection below work on these lists.
                    std::vector<std::vector<int>> minor(len + 1);
                    bool ok = p == q && p.count({x1, y1}) && p.count({x2, y2});
                    for (const Pixel &px : p) {
                        int major = steep ? px.second : px.first;
                        int off = major - lo;
                        // A pixel beyond the ends fails the line and must be skipped, since off
                        // would index outside minor.
                        if (off < 0 || off > len) {
                            ok = false;
                            continue;
                        }
                        minor[off].push_back(steep ? px.first : px.second);
                        // A single point has length 0 and no slope; it is left to the endpoint and
                        // count checks, which also avoids dividing by zero.
                        if (len > 0) {
                            // t runs from the lower major coordinate, so it is reversed when the
                            // first point is the higher one. For (5,0)-(1,2), the pixel at x = 2
                            // has off 1 and t 0.25; with 1 - t = 0.75 the ideal y is 1.5, and row
                            // 1 is just within half a pixel.
                            double t = double(off) / len;
                            double ideal = steep ? x1 + (x2 - x1) * (y1 < y2 ? t : 1 - t)
                                                 : y1 + (y2 - y1) * (x1 < x2 ? t : 1 - t);
                            // Ties lie exactly half a pixel off, so the small margin keeps
                            // floating-point rounding from rejecting them.
                            ok = ok && std::fabs((steep ? px.first : px.second) - ideal) <= 0.5 + 1e-9;
                        }
                    }
                    for (int off = 0; off <= len; off++) {
                        size_t allowed = (len % 2 == 0 && off == len / 2 && len > 0) ? 2 : 1;
                        ok = ok && !minor[off].empty() && minor[off].size() <= allowed;
                        // Compares each pixel of a step with each one of the step before, the
                        // doubled middle included; a minor distance above 1 would be a gap in the
                        // line.
                        if (off > 0 && !minor[off].empty() && !minor[off - 1].empty())
                            for (int a : minor[off])
                                for (int b : minor[off - 1])
                                    ok = ok && std::abs(a - b) <= 1;
                    }
                    if (!ok) {
                        ADD_FAILURE() << where << " draws " << show(p) << " / swapped " << show(q);
                        failures++;
                    }
                }
}

TEST_F(Yprim, LineAndCircleLeaveOutRowsPastTheScreen)
{
    // 8-bit y reaches 255; rows 200..255 do not exist.
    line(10, 190, 30, 250, INK);
    line(40, 190, 40, 255, INK);
    line(50, 230, 60, 230, INK);
    circle(128, 190, 40, INK);
    circle(128, 10, 40, INK); // its top wraps to rows 226..255 and 200..
    Pixels p = written();
    // Without this the loop below would pass on an empty screen.
    ASSERT_FALSE(p.empty());
    for (const Pixel &q : p)
        EXPECT_LT(q.second, 200) << "pixel (" << q.first << "," << q.second << ")";
    // Clipping must drop pixels, not whole shapes: the first line keeps its start, and the
    // vertical one runs down to the last visible row.
    EXPECT_TRUE(p.count({10, 190}));
    EXPECT_TRUE(p.count({40, 199}));
}

TEST_F(Yprim, CircleOfSmallRadiiWritesItsRing)
{
    struct Case {
        uint16_t radius;
        std::vector<Pixel> octant; // (x, y) offsets, expanded eightfold
        size_t count;
    };
    const Case cases[] = {
        {0, {{0, 0}}, 1},
        {1, {{0, 1}}, 4},
        {2, {{0, 2}, {1, 2}}, 12},
        {3, {{0, 3}, {1, 3}, {2, 2}}, 16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("radius " + std::to_string(c.radius));
        Pixels want;
        // Mirrors each offset in both axes and swaps x with y. The set swallows the duplicates:
        // for radius 2, (0,2) gives 4 pixels and (1,2) gives 8, together 12.
        for (const Pixel &o : c.octant)
            for (int sx : {-1, 1})
                for (int sy : {-1, 1}) {
                    want.insert({100 + sx * o.first, 50 + sy * o.second});
                    want.insert({100 + sx * o.second, 50 + sy * o.first});
                }
        memset(video(), 0, 65536);
        circle(100, 50, c.radius, INK);
        Pixels p = written();
        EXPECT_EQ(show(p), show(want));
        EXPECT_EQ(p.size(), c.count);
    }
}

// Larger circles: eightfold symmetric, each pixel within half a pixel of
// the true radius, and the filled disc of the same radius covers the ring.
TEST_F(Yprim, CirclesAreRoundAndTheirDiscsCoverThem)
{
    // With this centre, radius 99 reaches columns 29 to 227 and rows 1 to 199, so neither clipping
    // nor wrapping disturbs the symmetry checks.
    const int cx = 128, cy = 100;
    for (uint16_t r = 1; r <= 99; r++) {
        SCOPED_TRACE("radius " + std::to_string(r));
        memset(video(), 0, 65536);
        circle(cx, cy, r, INK);
        Pixels ring = written();
        bool ok = true;
        for (const Pixel &q : ring) {
            int dx = q.first - cx, dy = q.second - cy;
            // Mirroring left to right, mirroring top to bottom and swapping the axes generate all
            // eight symmetries, so three lookups per pixel are enough.
            ok = ok && ring.count({cx - dx, cy + dy}) && ring.count({cx + dx, cy - dy}) &&
                 ring.count({cx + dy, cy + dx});
            ok = ok && std::fabs(std::sqrt(double(dx * dx + dy * dy)) - r) <= 0.5 + 1e-9;
        }
        EXPECT_TRUE(ok) << show(ring);

        // The ring has to be erased, or its own pixels would count as part of the disc and the
        // cover test could not fail.
        memset(video(), 0, 65536);
        filledcircle(cx, cy, r, INK);
        Pixels disc = written();
        for (const Pixel &q : ring)
            if (!disc.count(q)) {
                ADD_FAILURE() << "ring pixel (" << q.first << "," << q.second << ") not in the disc";
                break;
            }
        // Each row of the disc is one unbroken run, centred on cx.
        for (int y = cy - r; y <= cy + r; y++) {
            // first and last bracket the lit pixels of the row and n counts them. A hole makes n
            // smaller than last - first + 1, and unequal distances from cx reveal a run that is
            // off centre.
            int first = -1, last = -1, n = 0;
            for (int x = 0; x < 320; x++)
                if (RowsY[y][x]) {
                    if (first < 0)
                        first = x;
                    last = x;
                    n++;
                }
            ASSERT_GE(first, 0) << "row " << y << " empty";
            EXPECT_EQ(n, last - first + 1) << "row " << y;
            EXPECT_EQ(cx - first, last - cx) << "row " << y;
        }
        // Both start outside the range of possible rows, so the first pixel replaces them.
        int top = 200, bottom = -1;
        for (const Pixel &q : disc) {
            top = std::min(top, q.second);
            bottom = std::max(bottom, q.second);
        }
        EXPECT_EQ(top, cy - r);
        EXPECT_EQ(bottom, cy + r);
    }
}

TEST_F(Yprim, FilledCircleOfRadiusThreeCovers37Pixels)
{
    filledcircle(50, 50, 0, INK);
    EXPECT_EQ(show(written()), show({{50, 50}}));

    memset(video(), 0, 65536);
    filledcircle(50, 50, 3, INK);
    Pixels p = written();
    EXPECT_EQ(p.size(), 37u);
    // Run lengths from top to bottom, with the sum 37. They are odd, so w / 2 rounds down to the
    // reach on either side of column 50: 3 gives 1, that is columns 49 to 51.
    const int widths[7] = {3, 5, 7, 7, 7, 5, 3};
    for (int k = 0; k < 7; k++) {
        int y = 47 + k, w = widths[k];
        for (int x = 45; x <= 55; x++)
            EXPECT_EQ(p.count({x, y}) == 1, std::abs(x - 50) <= w / 2) << "(" << x << "," << y << ")";
    }
}

// circle keeps x in eight bits, so columns 256 to 280 reappear at 0 to 24. filledcircle goes on to
// the real columns up to 280. The two shapes therefore match only while the ring stays left of
// column 256.
TEST_F(Yprim, CircleWrapsAtColumn256WhereTheDiscReachesOn)
{
    circle(250, 100, 30, INK);
    Pixels ring = written();
    for (const Pixel &q : ring)
        EXPECT_TRUE(q.first <= 24 || q.first >= 220) << q.first;
    EXPECT_TRUE(ring.count({24, 100})); // 280 - 256
    EXPECT_TRUE(ring.count({220, 100}));
    // The same ring as one drawn clear of the edge, moved along modulo 256.
    memset(video(), 0, 65536);
    circle(128, 100, 30, INK);
    Pixels moved;
    // 122 is the distance between the centres 128 and 250. Columns 98 to 158 become 220 to 280,
    // and the mask folds those above 255 back to 0 and up.
    for (const Pixel &q : written())
        moved.insert({(q.first + 122) & 255, q.second});
    EXPECT_EQ(show(ring), show(moved));

    memset(video(), 0, 65536);
    filledcircle(250, 100, 30, INK);
    for (int x = 0; x < 320; x++)
        EXPECT_EQ(RowsY[100][x] == INK, x >= 220 && x <= 280) << "column " << x;
}

TEST_F(Yprim, FilledCircleIsCutToTheScreen)
{
    // Off every edge; a run must neither spill into the next row nor
    // leave video memory.
    filledcircle(10, 10, 40, INK);
    filledcircle(100, 190, 50, INK);
    for (const Pixel &q : written())
        ASSERT_LT(q.second, 200);
    EXPECT_EQ(RowsY[0][0], INK);
    // Row 0 lies 10 above the centre, where the half width is sqrt(1600 - 100) = 38.7, rounded to
    // 39. The run ends at 10 + 39 = 49.
    EXPECT_EQ(RowsY[0][49], INK);
    EXPECT_EQ(RowsY[0][50], 0);
    // Column -1 of row 12 has the same address as column 319 of row 11, so a left side that was
    // not cut would show here.
    EXPECT_EQ(RowsY[11][319], 0);

    memset(video(), 0, 65536);
    filledcircle(250, 100, 100, INK);
    for (int x = 0; x < 320; x++)
        EXPECT_EQ(RowsY[100][x] == INK, x >= 150) << "column " << x;
    // Uncut runs would reach column 350 and continue at columns 0 to 30 of the next row, all below
    // 150.
    for (const Pixel &q : written())
        ASSERT_GE(q.first, 150) << "a run went on into row " << q.second;

    memset(video(), 0, 65536);
    // 65535 is the largest 16-bit radius. Its square, 4294836225, no longer fits a signed 32-bit
    // integer, so this also exercises the range of the arithmetic.
    filledcircle(128, 100, 65535, INK);
    circle(128, 100, 65535, 3);
    for (const Pixel &q : written())
        ASSERT_LT(q.second, 200);
}

// ---- text ----

void setGlyph(uint8_t ch, const std::vector<uint8_t> &rows)
{
    // A glyph is eight bytes, one per row from the top, starting at 8 * ch; character 200 begins
    // at byte 1600. Rows missing from the list are zeroed, so nothing of an earlier glyph remains.
    for (size_t k = 0; k < 8; k++)
        Yfont[8 * ch + k] = k < rows.size() ? rows[k] : 0;
}

TEST_F(Yprim, TextBeforeAnyFontDrawsNothing)
{
    putchx(0, 0, 'A', INK);
    putstring(2, 3, "Hello, world", INK);
    // Spreads the 256 codes over a 40-column grid, with code 255 at column 15 of row 6, so that
    // each cell lies on the screen and an empty result is due to the blank font.
    for (int c = 0; c < 256; c++)
        putchx(c % 40, c / 40, static_cast<uint8_t>(c), INK);
    EXPECT_TRUE(written().empty());
}

TEST_F(Yprim, GlyphBitsAreSetPixelsLeftmostFirst)
{
    struct Case {
        const char *name;
        std::vector<uint8_t> rows;
        Pixels want; // relative to the cell
    };
    Pixels square;
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            square.insert({x, y});
    // Bit 0 is the leftmost pixel: 0x05 sets columns 0 and 2, and 0x60 sets columns 5 and 6.
    const Case cases[] = {
        {"all 0xFF: a full square", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, square},
        {"0x01: the leftmost pixel", {0x01, 0, 0, 0, 0, 0, 0, 0x01}, {{0, 0}, {0, 7}}},
        {"0x80: the rightmost pixel", {0, 0, 0x80}, {{7, 2}}},
        {"mixed rows", {0x05, 0, 0, 0, 0, 0, 0x60, 0}, {{0, 0}, {2, 0}, {5, 6}, {6, 6}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        memset(video(), 3, 64000); // clear bits leave the background
        setGlyph(200, c.rows);
        putchx(5, 7, 200, INK);
        for (int y = 0; y < 200; y++)
            for (int x = 0; x < 320; x++) {
                // Cell (5, 7) times 8 gives the corner (40, 56). Checking the whole screen also
                // catches writes outside the cell.
                bool inCell = x >= 40 && x < 48 && y >= 56 && y < 64;
                bool set = inCell && c.want.count({x - 40, y - 56});
                ASSERT_EQ(RowsY[y][x], set ? INK : 3) << "(" << x << "," << y << ")";
            }
    }
}

TEST_F(Yprim, TextStaysInsideTheGrid)
{
    setGlyph(0xDB, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    putchx(39, 24, 0xDB, INK);
    Pixels p = written();
    EXPECT_EQ(p.size(), 64u);
    for (const Pixel &q : p) {
        EXPECT_GE(q.first, 312);
        EXPECT_GE(q.second, 192);
        EXPECT_LT(q.second, 200);
    }

    // Cells off the 40 x 25 grid would land on later rows or past video
    // memory: they are left out, the rest of the string is drawn.
    memset(video(), 0, 65536);
    putchx(40, 0, 0xDB, INK);
    putchx(0, 25, 0xDB, INK);
    putchx(255, 255, 0xDB, INK);
    EXPECT_TRUE(written().empty());
    // Where char is signed, 0xDB reads as -37; putstring must treat it as 219 to reach the glyph
    // set above. Cells 38 and 39 exist and 40 and 41 do not, which leaves 2 * 64 pixels starting
    // at column 38 * 8 = 304.
    putstring(38, 10, "\xDB\xDB\xDB\xDB", INK);
    p = written();
    EXPECT_EQ(p.size(), 128u);
    EXPECT_EQ(p.begin()->first, 304);
}

TEST_F(Yprim, StringOfTheShippedFontDrawsEachGlyphInTurn)
{
    ASSERT_EQ(loadfont((sourceDir() / "data" / "font8x8.fnt").c_str()), 1);
    putstring(0, 0, "AB", INK);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 24; x++) {
            uint8_t ch = x < 8 ? 'A' : 'B';
            // The third cell, columns 16 to 23, must stay blank, which shows that the string stops
            // at its terminator.
            bool set = x < 16 && (Yfont[8 * ch + y] >> (x % 8) & 1);
            ASSERT_EQ(RowsY[y][x], set ? INK : 0) << "(" << x << "," << y << ")";
        }
    size_t bits = 0;
    for (int i = 8 * 'A'; i < 8 * 'C'; i++)
        bits += static_cast<size_t>(__builtin_popcount(Yfont[i]));
    // Blank glyphs would satisfy the comparisons above as well; the minimum makes sure that real
    // shapes were drawn.
    EXPECT_GT(bits, 20u);
    EXPECT_EQ(written().size(), bits) << "nothing outside the two cells";

    memset(video(), 0, 65536);
    putstring(3, 3, "", INK);
    EXPECT_TRUE(written().empty());
}

TEST_F(Yprim, ShippedFontHasADistinctGlyphForEveryPrintableCharacter)
{
    ASSERT_EQ(loadfont((sourceDir() / "data" / "font8x8.fnt").c_str()), 1);
    std::set<std::string> seen;
    for (int c = 33; c <= 126; c++) {
        // The explicit length is needed because blank rows are zero bytes, which would otherwise
        // end the string.
        std::string glyph(reinterpret_cast<const char *>(Yfont + 8 * c), 8);
        EXPECT_NE(glyph, std::string(8, '\0')) << "character " << char(c) << " is empty";
        EXPECT_TRUE(seen.insert(glyph).second) << "character " << char(c) << " looks like another";
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(Yfont + 8 * ' '), 8), std::string(8, '\0'));
}

TEST_F(Yprim, LoadFontReplacesWhatTheFileHolds)
{
    TempDir dir;
    // A filler that differs from the bytes of the first two files makes it visible where each load
    // stopped writing.
    for (int i = 0; i < 2048; i++)
        Yfont[i] = 0xAA;

    EXPECT_EQ(loadfont((dir.path() / "missing.fnt").c_str()), 0);
    for (int i = 0; i < 2048; i++)
        ASSERT_EQ(Yfont[i], 0xAA) << "byte " << i << " after a missing file";

    dir.write("half.fnt", std::string(1024, '\x11'));
    EXPECT_EQ(loadfont((dir.path() / "half.fnt").c_str()), 1);
    for (int i = 0; i < 2048; i++)
        ASSERT_EQ(Yfont[i], i < 1024 ? 0x11 : 0xAA) << "byte " << i << " after 1024 bytes";

    dir.write("odd.fnt", std::string(13, '\x22'));
    EXPECT_EQ(loadfont((dir.path() / "odd.fnt").c_str()), 1);
    // Loads build on one another: 13 bytes of this file, then the rest of the 1024 from half.fnt,
    // then the filler. The length is not rounded to whole glyphs, so the second one is replaced in
    // part.
    for (int i = 0; i < 2048; i++)
        ASSERT_EQ(Yfont[i], i < 13 ? 0x22 : i < 1024 ? 0x11 : 0xAA) << "byte " << i << " after 13 bytes";

    // Longer than the 2048 bytes of a font; the load must still succeed and take the leading part.
    std::string big(3000, '\0');
    for (size_t i = 0; i < big.size(); i++)
        big[i] = static_cast<char>(i * 7);
    dir.write("big.fnt", big);
    EXPECT_EQ(loadfont((dir.path() / "big.fnt").c_str()), 1);
    for (int i = 0; i < 2048; i++)
        ASSERT_EQ(Yfont[i], static_cast<uint8_t>(i * 7)) << "byte " << i << " of a long file";
}

} // namespace

// ---- modes, the row table and the simple shapes ----

namespace {

// Fixture for the modes and simple shapes. Its members video and written() hide the namespace
// functions of the same names inside these tests, and this written() looks at the 64000 visible
// bytes only.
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
        const char *name;
        void (*draw)();
        Pixels pixels;
    };
    // Box corners are inclusive: 0,0 - 3,3 is four pixels wide and has 12 on its outline. putpixel
    // takes x modulo 256, whereas the run routines accept columns up to 319.
    const Case cases[] = {
        {"putpixel x 300 wraps to 44", [] { int x = 300; putpixel(x, 3, 1); }, {{44, 3}}},
        {"putpixel at 255", [] { putpixel(255, 0, 1); }, {{255, 0}}},
        {"horizontal run into the next row", [] { internal_horiz_line(310, 5, 20, 1); },
         [] {
             // The run starts at offset 5 * 320 + 310 = 1910 and row 6 begins at 1920, so ten
             // pixels fall on each row.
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
             // Only five of the 20 pixels fit before the end of the screen, and two of the five
             // rows.
             internal_horiz_line(315, 199, 20, 1);
             internal_vert_line(0, 198, 5, 1);
         },
         {{315, 199}, {316, 199}, {317, 199}, {318, 199}, {319, 199}, {0, 198}, {0, 199}}},
        {"filledbox 2 x 2", [] { filledbox(1, 1, 2, 2, 1); }, {{1, 1}, {2, 1}, {1, 2}, {2, 2}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        memset(video, 0, 65536);
        c.draw();
        EXPECT_EQ(written(), c.pixels);
    }
}

TEST_F(Modes, GetpixelReadsWhatPutpixelWrote)
{
    putpixel(17, 199, 201);
    EXPECT_EQ(getpixel(17, 199), 201);
    // Reads the byte directly, since getpixel and putpixel could agree with each other on a wrong
    // address.
    EXPECT_EQ(video[199 * 320 + 17], 201);
}

TEST_F(Modes, ClearTakesTheColourModulo256)
{
    // Filling with 9 first makes the next clear visible: 256 is 0 modulo 256, which a freshly set
    // screen could already hold.
    clear(9);
    EXPECT_EQ(video[0], 9);
    EXPECT_EQ(video[63999], 9);
    int colour = 256;
    clear(colour);
    EXPECT_EQ(video[0], 0);
    EXPECT_EQ(video[32000], 0);
}
