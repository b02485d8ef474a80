// The library's example programs, run headless (and with a window of SDL's
// dummy driver, where keys matter), checked by what their frames show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "../ymode/ymode.h"
#include "e2e.h"

namespace fs = std::filesystem;

namespace {

// What one run of an example leaves to check: exit status and output, the captured frames, and the
// machine's log of screen modes. Without a captured frame the program drew nothing, without a log
// entry it did not switch modes.
struct ExampleRun {
    RunResult result;
    std::vector<Capture> frames;
    std::vector<std::string> log;
};

// Gives the program fixed names in the directory for its captures and its log, and reads both back
// once it has ended or its time is up. Each run therefore needs a directory of its own, or the
// frames of an earlier run would be counted again.
ExampleRun runExample(const TempDir &dir, const std::string &name, const std::vector<std::string> &args,
                      std::map<std::string, std::string> env = {}, int timeoutSeconds = 60)
{
    fs::create_directory(dir.path() / "cap");
    env["RENDER_CAPTURE"] = (dir.path() / "cap").string();
    env["RENDER_PCLOG"] = (dir.path() / "pc.log").string();
    // Unlike the two assignments above, emplace leaves a font set by the caller in place; the test
    // of a missing font depends on that.
    env.emplace("YMODE_FONT", (sourceDir() / "data" / "font8x8.fnt").string());
    ExampleRun run;
    run.result = runProgram(exampleBinary(name), args, dir.path(), env, timeoutSeconds);
    run.frames = readCaptures(dir.path() / "cap");
    run.log = lines(dir.read("pc.log"));
    return run;
}

// A window that SDL opens without a display: the machine then takes keys
// from it (here only the scripted ones) and paces its frames.
std::map<std::string, std::string> dummyWindow(const std::string &keys = "")
{
    // LeakSanitizer takes the leaks named in the suppression file as known. With
    // print_suppressions=0 it does not list the ones it matched on stderr, which the tests with a
    // window expect to be empty.
    std::map<std::string, std::string> env = {
        {"RENDER_VIDEO", ""},
        {"DISPLAY", "dummy"},
        {"SDL_VIDEODRIVER", "dummy"},
        {"LSAN_OPTIONS", "print_suppressions=0:suppressions=" +
                             (sourceDir() / "tests" / "data" / "sdl-leaks.supp").string()}};
    // With no keys given the variable is left out altogether, so a program that waits for a key
    // goes on waiting.
    if (!keys.empty())
        env["RENDER_KEYS"] = keys;
    return env;
}

std::string shippedFont()
{
    std::ifstream in(sourceDir() / "data" / "font8x8.fnt", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Text in the cells from (col, row): ink where the font sets a bit, paper elsewhere.
void expectText(const Capture &cap, int col, int row, const std::string &text, uint8_t ink, uint8_t paper)
{
    // The font holds 256 characters of 8 bytes, one byte a row, hence 2048. The assertions here
    // leave only this helper on a failure; the calling test goes on.
    std::string font = shippedFont();
    ASSERT_EQ(font.size(), 2048u);
    for (size_t i = 0; i < text.size(); i++)
        for (int k = 0; k < 8; k++)
            for (int b = 0; b < 8; b++) {
                int x = 8 * (col + static_cast<int>(i)), y = 8 * row + k;
                // Bit b is pixel b from the left, so the lowest bit is the leftmost. The character
                // is made unsigned before it is used as an index, or codes above 127 could give a
                // negative one. 'y' is 121, so its rows are bytes 968 to 975.
                bool set = static_cast<uint8_t>(font[8 * static_cast<uint8_t>(text[i]) + k]) >> b & 1;
                ASSERT_EQ(cap.at(x + b, y), set ? ink : paper) << "'" << text[i] << "' at (" << x + b << "," << y << ")";
            }
}

// The DAC value v (0..63) as a capture stores it.
uint8_t captured(int v)
{
    // Adding 31, half of 63 rounded down, makes the division round to the nearest: 56 gives 14311
    // / 63 = 227, where plain truncation would give 226. The ends stay exact, 0 at 0 and 63 at
    // 255.
    return static_cast<uint8_t>((v * 255 + 31) / 63);
}

} // namespace

TEST(Shapes, DrawsItsShapesAndTextOnceAndEndsOnAKey)
{
    TempDir dir;
    ExampleRun run = runExample(dir, "shapes", {});
    // No window and no terminal: a key counts as waiting at once.
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    EXPECT_EQ(run.result.err, "");
    // The second entry shows that text mode was put back before the program ended.
    EXPECT_EQ(run.log, (std::vector<std::string>{"mode 13", "mode 03"}));
    ASSERT_EQ(run.frames.size(), 1u);
    const Capture &cap = run.frames[0];
    ASSERT_TRUE(cap.ok);

    // The frame of the 8-bit area, and the background past it.
    for (auto [x, y] : {std::pair{0, 0}, {255, 0}, {0, 199}, {255, 199}, {128, 0}, {0, 100}})
        EXPECT_EQ(cap.at(x, y), 15) << "frame at (" << x << "," << y << ")";
    EXPECT_EQ(cap.at(256, 0), 1);
    EXPECT_EQ(cap.at(319, 199), 1);
    // The far ends of the fan of lines.
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(cap.at(8 + 16 * i, 24), 32 + 13 * i) << "line " << i;
    // Circle, disc, and the disc whose runs pass column 255.
    EXPECT_EQ(cap.at(230, 100), 14);
    // This point and the one before lie 50 pixels above and to the right of (180,100), the disc's
    // point checked next.
    EXPECT_EQ(cap.at(180, 50), 14);
    EXPECT_EQ(cap.at(180, 100), 4);
    EXPECT_EQ(cap.at(290, 150), 2);
    // One pixel past the disc's right edge: a run that went too far, or wrapped at 256, shows up
    // here or in the check before.
    EXPECT_EQ(cap.at(291, 150), 1);
    expectText(cap, 26, 22, "ymode", 15, 0);
    expectText(cap, 1, 1, "Press a key", 14, 1);
}

TEST(Shapes, WithAWindowWaitsForItsKey)
{
    {
        SCOPED_TRACE("no key");
        TempDir dir;
        // This part passes only by running out of its 2 seconds, which runProgram reports as
        // status -1. The single frame shows that the picture was drawn before the wait.
        ExampleRun run = runExample(dir, "shapes", {}, dummyWindow(), 2);
        EXPECT_EQ(run.result.status, -1) << "still waiting after 2 s; " << run.result.err;
        EXPECT_EQ(run.frames.size(), 1u);
    }
    {
        SCOPED_TRACE("a key pressed and released after the frame");
        TempDir dir;
        // The scripted keys are hexadecimal scan codes after a frame number; 9e is 1e with the top
        // bit set, the code of its release.
        ExampleRun run = runExample(dir, "shapes", {}, dummyWindow("1:1e,9e"), 20);
        EXPECT_EQ(run.result.status, 0) << run.result.err;
        EXPECT_EQ(run.result.err, "");
        EXPECT_EQ(run.frames.size(), 1u);
    }
}

TEST(Examples, RefuseWhatTheyCannotUse)
{
    struct Case {
        const char *name;
        const char *program;
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {"shapes with an argument", "shapes", {"x"}, "usage: shapes\n"},
        {"slides without pictures", "slides", {}, "usage: slides FILE.pcx...\n"},
        {"slides with a missing picture", "slides", {"missing.pcx"}, "slides: cannot read 'missing.pcx'\n"},
        {"bounce with 0 frames", "bounce", {"0"}, "usage: bounce [FRAMES]\n"},
        {"bounce with a word", "bounce", {"many"}, "usage: bounce [FRAMES]\n"},
        {"bounce with a number and more", "bounce", {"12x"}, "usage: bounce [FRAMES]\n"},
        {"bounce with two arguments", "bounce", {"1", "2"}, "usage: bounce [FRAMES]\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ExampleRun run = runExample(dir, c.program, c.args);
        // An exit status keeps 8 bits, so a program that ends with -1 is seen here as 255.
        EXPECT_EQ(run.result.status, 255);
        EXPECT_EQ(run.result.err, c.err);
        EXPECT_TRUE(run.log.empty()) << "the screen stays in text mode";
        EXPECT_TRUE(run.frames.empty());
    }

    TempDir dir;
    ExampleRun run = runExample(dir, "shapes", {}, {{"YMODE_FONT", "missing.fnt"}});
    EXPECT_EQ(run.result.status, 255);
    EXPECT_EQ(run.result.err, "shapes: cannot open the font 'missing.fnt'\n");
    // An empty log means the font is tried before the screen leaves text mode, so the message
    // stays readable.
    EXPECT_TRUE(run.log.empty());
}

// Two pictures with palettes of their own, written with the library.
class Slides : public ::testing::Test {
protected:
    void SetUp() override
    {
        bootTestMachine();
        // The palette has to be set before the picture is saved: save_blitbufPCX is handed no
        // palette, yet each file must carry its own. Palette values stay below 64, the range of
        // the DAC, and the two formulas differ so that a mixed-up palette is noticed.
        for (int p = 0; p < 2; p++) {
            uint8_t *pal = palettes[p];
            for (int i = 0; i < 768; i++)
                pal[i] = static_cast<uint8_t>((i * (p ? 7 : 3) + p) % 64);
            set_palette(pal, 0);
            blitbuf image = {};
            alloc_blitbuf(&image, sizes[p][0], sizes[p][1]);
            // Pixels run from 1 to 250 and are never 0, so no pixel of a picture can pass for the
            // black around it.
            for (int i = 0; i < sizes[p][0] * sizes[p][1]; i++)
                image.pixels[i] = static_cast<uint8_t>(1 + (i * (p + 3)) % 250);
            pictures[p].assign(image.pixels, image.pixels + sizes[p][0] * sizes[p][1]);
            ASSERT_EQ(save_blitbufPCX((dir.path() / names[p]).c_str(), &image), 1);
            clear_blitbuf(&image);
        }
    }

    // Picture p centred on black.
    void expectPicture(const Capture &cap, int p)
    {
        // The 40 x 20 picture starts at (140,90). The 320 x 7 one fills the width and starts at
        // row 96, as 193 / 2 is rounded down.
        int w = sizes[p][0], h = sizes[p][1], left = (320 - w) / 2, top = (200 - h) / 2;
        for (int y = 0; y < 200; y++)
            for (int x = 0; x < 320; x++) {
                bool inside = x >= left && x < left + w && y >= top && y < top + h;
                ASSERT_EQ(cap.at(x, y), inside ? pictures[p][w * (y - top) + x - left] : 0)
                    << "picture " << p << " at (" << x << "," << y << ")";
            }
    }

    // Palette p at level / 32.
    void expectPalette(const Capture &cap, int p, int level)
    {
        // The level is applied to the 6-bit value, rounding down, before the conversion to 8 bits:
        // 9 at level 16 is 144 / 32 = 4, stored as 16. Scaling after the conversion would give
        // other bytes.
        for (int i = 0; i < 768; i++)
            ASSERT_EQ(cap.rgb[i], captured(palettes[p][i] * level / 32))
                << "palette " << p << " at level " << level << ", byte " << i;
    }

    TempDir dir;
    const char *names[2] = {"one.pcx", "two.pcx"};
    const int sizes[2][2] = {{40, 20}, {320, 7}};
    uint8_t palettes[2][768];
    std::vector<uint8_t> pictures[2];
};

TEST_F(Slides, EachPictureFadesInStaysAndFadesOut)
{
    ExampleRun run = runExample(dir, "slides", {names[0], names[1]});
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    EXPECT_EQ(run.log, (std::vector<std::string>{"mode 13", "mode 03"}));
    // Per picture 32 frames up from black, 36 in full, 32 back down to black.
    ASSERT_EQ(run.frames.size(), 200u);
    struct Frame {
        int index, picture, level;
    };
    // Within a picture's 100 frames, frame n has level n up to 31, level 32 from 32 to 67, and 99
    // - n from 68 on. Frame 184 is frame 84 of the second picture, so its level is 15. The checks
    // sit on both sides of each change.
    const Frame checks[] = {{0, 0, 0},  {16, 0, 16},   {31, 0, 31},  {32, 0, 32},  {67, 0, 32},
                            {68, 0, 31}, {99, 0, 0},   {100, 1, 0},  {150, 1, 32}, {184, 1, 15},
                            {199, 1, 0}};
    for (const Frame &f : checks) {
        SCOPED_TRACE("frame " + std::to_string(f.index));
        ASSERT_TRUE(run.frames[f.index].ok);
        expectPicture(run.frames[f.index], f.picture);
        expectPalette(run.frames[f.index], f.picture, f.level);
    }
}

TEST_F(Slides, WithAWindowAKeyEndsTheShow)
{
    ExampleRun run = runExample(dir, "slides", {names[0], names[1]}, dummyWindow("5:1e,9e"));
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    EXPECT_EQ(run.log, (std::vector<std::string>{"mode 13", "mode 03"}));
    // A key stops the show at once: no frames of a fade-out follow, though text mode is still
    // restored.
    EXPECT_EQ(run.frames.size(), 5u) << "the key comes after the fifth frame, in the first fade";
}

TEST(Bounce, TheBallMovesAFewPixelsAFrameAndBouncesOffTheEdges)
{
    TempDir dir;
    ExampleRun run = runExample(dir, "bounce", {"80"});
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    ASSERT_EQ(run.frames.size(), 80u);
    // A colour index here is 32 * red + 4 * green + blue, with red and green from 0 to 7 and blue
    // from 0 to 3. The ball is 232, red 7 and green 2; 255 has all three at their highest.
    const uint8_t ball = 32 * 7 + 4 * 2, rim = 255;
    // The colour cube of RGB_palette: ball (56, 16, 0), the rim (56, 56, 48).
    ASSERT_TRUE(run.frames[0].ok);
    EXPECT_EQ(run.frames[0].rgb[3 * ball], captured(56));
    EXPECT_EQ(run.frames[0].rgb[3 * ball + 1], captured(16));
    EXPECT_EQ(run.frames[0].rgb[3 * ball + 2], captured(0));

    int lastX = 0, lastY = 0, turnsX = 0, turnsY = 0, lastDx = 0, lastDy = 0;
    for (size_t n = 0; n < run.frames.size(); n++) {
        SCOPED_TRACE("frame " + std::to_string(n));
        const Capture &cap = run.frames[n];
        ASSERT_TRUE(cap.ok);
        // The field covers columns 40 to 239 and rows 40 to 159; these two points are on the rim
        // just outside opposite corners.
        EXPECT_EQ(cap.at(39, 39), rim);
        EXPECT_EQ(cap.at(240, 160), rim);
        // The ball's centre: the middle of the pixels in its colour, all inside the field.
        int minX = 320, maxX = -1, minY = 200, maxY = -1;
        for (int y = 0; y < 200; y++)
            for (int x = 0; x < 320; x++)
                if (cap.at(x, y) == ball) {
                    ASSERT_TRUE(x >= 40 && x < 240 && y >= 40 && y < 160) << "(" << x << "," << y << ")";
                    minX = std::min(minX, x);
                    maxX = std::max(maxX, x);
                    minY = std::min(minY, y);
                    maxY = std::max(maxY, y);
                }
        // An extent of 20 in every frame means the ball is never cut off at an edge. It also makes
        // the sums below even, so the centre is exact. A frame without a ball fails here, with -1
        // - 320.
        ASSERT_EQ(maxX - minX, 20);
        ASSERT_EQ(maxY - minY, 20);
        int x = (minX + maxX) / 2, y = (minY + maxY) / 2;
        if (n > 0) {
            int dx = x - lastX, dy = y - lastY;
            ASSERT_EQ(std::abs(dx), 3);
            ASSERT_EQ(std::abs(dy), 2);
            // The first step has no earlier one to compare with; without n > 1 it would count as a
            // turn, since lastDx starts at 0.
            turnsX += n > 1 && dx != lastDx;
            turnsY += n > 1 && dy != lastDy;
            lastDx = dx;
            lastDy = dy;
        }
        lastX = x;
        lastY = y;
    }
    // From (10, 10) the centre meets the right side after 59 frames, the bottom after 49.
    EXPECT_EQ(turnsX, 1);
    // One turn each way is all that fits in 80 frames: the way back takes about as long as the way
    // out, so the next turns would come near frame 118 across and 98 down.
    EXPECT_EQ(turnsY, 1);
}
