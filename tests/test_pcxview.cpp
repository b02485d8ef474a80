// pcxview end to end: the picture, its palette and its caption as the
// capture of its one frame shows them, and the files it refuses.
#include <gtest/gtest.h>

#include <png.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "../pc/machine.h"
#include "../ymode/ymode.h"
#include "e2e.h"

namespace {

// Runs the built viewer as a separate program and compares what it captured with what the tests
// work out themselves. testPicture makes the pixels and palette, pcxFile turns them into file
// bytes, and view runs the program in a temporary directory and gathers its exit status, errors,
// mode log and captured frame. captionRows draws the expected bottom row of text inside the test
// process. The comparisons lean on testPicture's palette: entry 5 must be the darkest and serves
// as background, entry 77 the brightest and serves as ink, and neither index occurs among the
// pixels.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> palette; // 768 bytes, file scale
};

// Stores the low byte first: 320 becomes 40 01 in hex. The string must already reach past at + 1,
// as nothing here grows it, and bits above the 16th are lost.
void put16(std::string &s, size_t at, unsigned v)
{
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
}

// A PCX file of the one-stream form: single pixels below 192, a count
// byte before every other value.
std::string pcxFile(const Picture &p)
{
    std::string s(128, '\0');
    s[0] = 10;
    s[1] = 5;
    s[2] = 1;
    s[3] = 8;
    // The header holds the last column and row, not the size, so a width of 40 is written as 39.
    // The first column and row stay 0 from the fill.
    put16(s, 8, p.width - 1);
    put16(s, 10, p.height - 1);
    put16(s, 12, p.width);
    put16(s, 14, p.height);
    s[65] = 1;
    // Bytes per row equal the width even when it is odd; the rows made here carry no padding.
    put16(s, 66, p.width);
    put16(s, 68, 1);
    // A byte of 192 or more would be read as a count, so it follows a count of one: 196 becomes C1
    // C4, while 191 stands alone.
    for (uint8_t v : p.pixels) {
        if (v >= 192)
            s += '\xC1';
        s += static_cast<char>(v);
    }
    s += '\x0C';
    s.append(p.palette.begin(), p.palette.end());
    return s;
}

// The test palette: entry 5 the darkest, entry 77 the brightest, and
// every other entry some middle colour.
Picture testPicture(int width, int height)
{
    Picture p;
    p.width = width;
    p.height = height;
    p.palette.resize(768);
    for (int i = 0; i < 256; i++) {
        p.palette[3 * i] = static_cast<uint8_t>(40 + i % 100);
        p.palette[3 * i + 1] = static_cast<uint8_t>(60 + i % 80);
        p.palette[3 * i + 2] = static_cast<uint8_t>(50 + i % 90);
    }
    // The other entries run from 40 to 139 in each component, so 0 and 252 are strict extremes and
    // the choice of background and ink has one answer. 252 also becomes 63, the DAC's full scale.
    for (int c = 0; c < 3; c++) {
        p.palette[3 * 5 + c] = 0;
        p.palette[3 * 77 + c] = 252;
    }
    for (int r = 0; r < height; r++)
        for (int c = 0; c < width; c++) {
            // Wraps at 256, so wide pictures also hold values that need a count byte. Column 11 of
            // row 0 gives 77 and is stored as 78; column 33 of row 10 gives 261, wraps to 5 and is
            // stored as 6.
            uint8_t v = static_cast<uint8_t>(c * 7 + r * 3);
            p.pixels.push_back(v == 5 || v == 77 ? v + 1 : v); // neither darkest nor brightest
        }
    return p;
}

// What the bottom row of cells must hold when nothing of the picture
// reaches it: the text in the font on the darkest colour, drawn here with
// the library on a machine of our own.
std::vector<uint8_t> captionRows(const std::string &text, uint8_t ink, uint8_t dark)
{
    PcConfig config;
    config.virtualTicks = 0;
    pc_boot(config);
    set320x200x256();
    // The font is cleared first so that glyphs from an earlier call cannot hide a failed load.
    memset(Yfont, 0, sizeof Yfont);
    EXPECT_EQ(loadfont((sourceDir() / "data" / "font8x8.fnt").c_str()), 1);
    memset(RowsY[192], dark, 320 * 8);
    putstring(0, 24, text.c_str(), ink);
    return std::vector<uint8_t>(RowsY[192], RowsY[192] + 320 * 8);
}

// What one run left behind, read after the program has ended. Tests look at the status first, then
// at capture.ok, before they trust any pixel.
struct Viewing {
    RunResult result;
    Capture capture;
    std::vector<std::string> log;
    bool secondFrame = false;
};

// Runs pcxview with dir as its current directory, so name is relative to it. Use a fresh TempDir
// for each run: the frame and log names are fixed, and files left by an earlier run could be taken
// for this one's.
Viewing view(const TempDir &dir, const std::string &name, std::map<std::string, std::string> env = {})
{
    Viewing run;
    std::filesystem::create_directory(dir.path() / "cap");
    env["RENDER_CAPTURE"] = (dir.path() / "cap").string();
    env["RENDER_PCLOG"] = (dir.path() / "pc.log").string();
    // emplace leaves a YMODE_FONT given by the caller alone, while the two assignments above
    // replace whatever the caller set.
    env.emplace("YMODE_FONT", ""); // none but what the test names
    run.result = runProgram(toolBinary("pcxview"), {name}, dir.path(), env);
    run.capture = readCapture((dir.path() / "cap" / "frame_00000.png").string());
    run.secondFrame = dir.exists("cap/frame_00001.png");
    run.log = lines(dir.read("pc.log"));
    return run;
}

TEST(Pcxview, ShowsASmallPictureCentredWithItsPaletteAndCaption)
{
    TempDir dir;
    dir.copyShippedData();
    Picture pic = testPicture(40, 20);
    dir.write("pic.pcx", pcxFile(pic));
    Viewing run = view(dir, "pic.pcx");
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    ASSERT_TRUE(run.capture.ok) << "no capture of the screen";
    EXPECT_FALSE(run.secondFrame) << "headless, the picture is drawn once";
    EXPECT_EQ(run.log, (std::vector<std::string>{"mode 13", "mode 03"})) << "back in text mode";

    // The file's palette, through the DAC's 6 bits, and back to 8.
    for (int i = 0; i < 768; i++)
        ASSERT_EQ(run.capture.rgb[i], (pic.palette[i] >> 2) * 255 / 63 + ((pic.palette[i] >> 2) * 255 % 63 >= 32))
            << "palette byte " << i;

    // Centring gives (320 - 40) / 2 = 140 and (200 - 20) / 2 = 90.
    const int left = 140, top = 90;
    for (int y = 0; y < 192; y++)
        for (int x = 0; x < 320; x++) {
            bool inside = x >= left && x < left + 40 && y >= top && y < top + 20;
            uint8_t want = inside ? pic.pixels[40 * (y - top) + (x - left)] : 5;
            ASSERT_EQ(run.capture.at(x, y), want) << "(" << x << "," << y << ")";
        }
    std::vector<uint8_t> caption = captionRows("pic.pcx 40x20", 77, 5);
    for (int i = 0; i < 320 * 8; i++)
        ASSERT_EQ(run.capture.at(i % 320, 192 + i / 320), caption[i])
            << "caption pixel (" << i % 320 << "," << 192 + i / 320 << ")";
}

TEST(Pcxview, ShrinksALargePictureToFitKeepingItsShape)
{
    struct Case {
        const char *name;
        int width, height;
        int shownWidth, shownHeight;
        bool everyOther; // steps of exactly 2: shown (c, r) is source (2c, 2r)
    };
    // The tighter side sets the scale for both: 400x100 shrinks by 320/400 to 320x80, and 100x400
    // by 200/400 to 50x200, which stands at column 135.
    const Case cases[] = {
        {"twice the screen", 640, 400, 320, 200, true},
        {"wide", 400, 100, 320, 80, false},
        {"tall", 100, 400, 50, 200, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.copyShippedData();
        Picture pic = testPicture(c.width, c.height);
        dir.write("big.pcx", pcxFile(pic));
        Viewing run = view(dir, "big.pcx");
        ASSERT_EQ(run.result.status, 0) << run.result.err;
        ASSERT_TRUE(run.capture.ok);
        int left = (320 - c.shownWidth) / 2, top = (200 - c.shownHeight) / 2;
        for (int y = 0; y < 192; y++)
            for (int x = 0; x < 320; x++) {
                bool inside =
                    x >= left && x < left + c.shownWidth && y >= top && y < top + c.shownHeight;
                // No source pixel is 5, so a 5 here can only be background; that is what the
                // looser check of the last branch rests on.
                uint8_t got = run.capture.at(x, y);
                if (!inside)
                    ASSERT_EQ(got, 5) << "outside the picture at (" << x << "," << y << ")";
                else if (c.everyOther)
                    ASSERT_EQ(got, pic.pixels[c.width * 2 * (y - top) + 2 * (x - left)])
                        << "(" << x << "," << y << ")";
                else
                    ASSERT_NE(got, 5) << "inside the picture at (" << x << "," << y << ")";
            }
        if (c.everyOther) {
            // The caption's dark backdrop covers the picture up to the
            // end of the text, and no further.
            int end = 8 * static_cast<int>(std::string("big.pcx 640x400").size());
            EXPECT_EQ(run.capture.at(end - 1, 199), 5);
            EXPECT_EQ(run.capture.at(end, 199), pic.pixels[c.width * 2 * 199 + 2 * end]);
        }
    }
}

TEST(Pcxview, CaptionOfALongNameKeepsItsEndInTheRow)
{
    TempDir dir;
    dir.copyShippedData();
    std::string name = std::string(50, 'n') + ".pcx";
    dir.write(name, pcxFile(testPicture(40, 20)));
    Viewing run = view(dir, name);
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    ASSERT_TRUE(run.capture.ok);
    // A row has 40 cells and the full caption would need 60. Two dots, 28 letters, the extension
    // and the six characters of the size make exactly 40, so 22 letters are dropped from the
    // front.
    std::vector<uint8_t> caption = captionRows(".." + std::string(28, 'n') + ".pcx 40x20", 77, 5);
    for (int i = 0; i < 320 * 8; i++)
        ASSERT_EQ(run.capture.at(i % 320, 192 + i / 320), caption[i])
            << "caption pixel (" << i % 320 << "," << 192 + i / 320 << ")";
}

// The library's font lookup: YMODE_FONT, else the current directory (the
// installed font, last, is the install test's).
TEST(Pcxview, FindsItsFontAsTheLibraryDoesOrShowsThePictureAlone)
{
    std::string shipped = (sourceDir() / "data" / "font8x8.fnt").string();
    std::ifstream in(shipped, std::ios::binary);
    std::string shippedBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    struct Case {
        const char *name;
        std::string here;    // font8x8.fnt in the current directory, when not empty
        std::string env;     // YMODE_FONT, when not empty
        std::string warning; // on standard error; none when the caption is drawn
    };
    // In the third case the decoy's bytes have every bit set, so its text could not match the
    // expected caption. The last case puts a good font in the current directory to show that a bad
    // YMODE_FONT does not fall back to it.
    const Case cases[] = {
        {"in the current directory", shippedBytes, "", ""},
        {"named by YMODE_FONT", "", shipped, ""},
        {"YMODE_FONT before the current directory", std::string(2048, '\xFF'), shipped, ""},
        {"YMODE_FONT naming no file", shippedBytes, "missing.fnt",
         "pcxview: cannot open the font 'missing.fnt'; showing the picture without its caption\n"},
    };
    std::vector<uint8_t> caption = captionRows("pic.pcx 40x20", 77, 5);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The shipped data is not copied here, so the current directory has a font only when the
        // case writes one.
        dir.write("pic.pcx", pcxFile(testPicture(40, 20)));
        if (!c.here.empty())
            dir.write("font8x8.fnt", c.here);
        std::map<std::string, std::string> env;
        if (!c.env.empty())
            env["YMODE_FONT"] = c.env;
        Viewing run = view(dir, "pic.pcx", env);
        ASSERT_EQ(run.result.status, 0) << run.result.err;
        EXPECT_EQ(run.result.err, c.warning);
        ASSERT_TRUE(run.capture.ok);
        // With no font the whole bottom row must stay background, with no stray glyphs.
        for (int i = 0; i < 320 * 8; i++)
            ASSERT_EQ(run.capture.at(i % 320, 192 + i / 320), c.warning.empty() ? caption[i] : 5)
                << "(" << i % 320 << "," << 192 + i / 320 << ")";
        // This is the picture's top left pixel, whose value is 0.
        EXPECT_NE(run.capture.at(140, 90), 5) << "the picture is shown";
    }
}

// The picture must stand at the centre of the screen just as the file holds it.
void expectShown(const Viewing &run, const Picture &pic)
{
    // A failed ASSERT returns from this helper only; the calling test carries on with its next
    // statement.
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    ASSERT_TRUE(run.capture.ok) << "no capture of the screen";
    // Odd sizes round down: 41x21 stands at (139, 89). Pictures must fit unscaled, and one taller
    // than 185 lines would run into the caption's row.
    int left = (320 - pic.width) / 2, top = (200 - pic.height) / 2;
    for (int y = 0; y < pic.height; y++)
        for (int x = 0; x < pic.width; x++)
            ASSERT_EQ(run.capture.at(left + x, top + y), pic.pixels[pic.width * y + x]) << "(" << x << "," << y << ")";
}

// Whatever the library loads is shown, as the walk-through would use it.
TEST(Pcxview, ShowsEveryFileTheLoaderReads)
{
    Picture pic = testPicture(40, 20);
    std::string good = pcxFile(pic);
    struct Case {
        const char *name;
        size_t at;
        char value;
    };
    // Each case changes one byte and leaves the size, pixels and palette bytes as they were, so
    // the same picture is expected. The marker sits 769 bytes from the end, just before the 768
    // palette bytes.
    const Case cases[] = {
        {"another maker's byte", 0, 'P'},
        {"no palette marker", good.size() - 769, 0},
        {"version 0", 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.copyShippedData();
        std::string bytes = good;
        bytes[c.at] = c.value;
        dir.write("odd.pcx", bytes);
        expectShown(view(dir, "odd.pcx"), pic);
    }
}

TEST(Pcxview, ShowsPillowsPaddedRowsOfAnOddWidth)
{
    TempDir dir;
    dir.copyShippedData();
    // The script repeats testPicture's formulas, so the two must change together. Slices 15:18 and
    // 231:234 are entries 5 and 77.
    dir.write("make.py", "from PIL import Image\n"
                         "w, h = 41, 21\n"
                         "im = Image.new('P', (w, h))\n"
                         "pal = []\n"
                         "for i in range(256):\n"
                         "    pal += [40 + i % 100, 60 + i % 80, 50 + i % 90]\n"
                         "pal[15:18] = [0, 0, 0]\n"
                         "pal[231:234] = [252, 252, 252]\n"
                         "im.putpalette(pal)\n"
                         "for y in range(h):\n"
                         "    for x in range(w):\n"
                         "        v = (x * 7 + y * 3) % 256\n"
                         "        im.putpixel((x, y), v + 1 if v in (5, 77) else v)\n"
                         "im.save('odd.pcx')\n");
    RunResult made = runProgram("/usr/bin/python3", {"make.py"}, dir.path());
    ASSERT_EQ(made.status, 0) << "Pillow (Debian's python3-pil) is needed: " << made.err;
    std::string file = dir.read("odd.pcx");
    ASSERT_GT(file.size(), 128u);
    // With 42 bytes to a row of 41 pixels, the reader must drop one byte per row or each later row
    // would slip sideways.
    ASSERT_EQ(static_cast<uint8_t>(file[66]), 42) << "Pillow pads the rows to an even length";
    Picture pic = testPicture(41, 21);
    Viewing run = view(dir, "odd.pcx");
    expectShown(run, pic);
    // Rounds to the nearest: a palette byte of 44 becomes 11 in six bits, and 11 * 255 / 63 is 44
    // with remainder 33, hence 45.
    for (int i = 0; i < 768; i++)
        ASSERT_EQ(run.capture.rgb[i], (pic.palette[i] >> 2) * 255 / 63 + ((pic.palette[i] >> 2) * 255 % 63 >= 32))
            << "palette byte " << i;
}

TEST(Pcxview, RefusesWhatTheLoaderRefusesAndSaysWhy)
{
    std::string good = pcxFile(testPicture(40, 20));
    auto with = [&](size_t at, char v) {
        std::string s = good;
        s[at] = v;
        return s;
    };
    struct Case {
        const char *name;
        bool exists;
        std::string bytes;
        const char *why;
    };
    const char *tooShort = "is too short for a PCX picture with a palette";
    // Offsets 3 and 65 are the bits per pixel and the plane count, and the message must quote the
    // changed value. Only "missing" writes no file; "empty" writes one of no bytes.
    const Case cases[] = {
        {"missing", false, "", "cannot be opened"},
        {"empty", true, "", tooShort},
        {"text", true, "this is not a picture\n", tooShort},
        {"header only", true, good.substr(0, 128), tooShort},
        {"4 bits per pixel", true, with(3, 4), "has 4 bits per pixel in 1 plane, not 8 bits in one plane"},
        {"24 bits per pixel", true, with(3, 24), "has 24 bits per pixel in 1 plane, not 8 bits in one plane"},
        {"two planes", true, with(65, 2), "has 8 bits per pixel in 2 planes, not 8 bits in one plane"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.copyShippedData();
        if (c.exists)
            dir.write("bad.pcx", c.bytes);
        Viewing run = view(dir, "bad.pcx");
        EXPECT_EQ(run.result.status, 255);
        EXPECT_EQ(run.result.err, std::string("pcxview: 'bad.pcx' ") + c.why + "\n");
        EXPECT_FALSE(run.capture.ok) << "nothing is shown";
        // No mode change at all may be logged, so the refusal has to come before the switch to
        // graphics.
        EXPECT_TRUE(run.log.empty()) << "the screen stays in text mode";
    }

    // Run directly, since view always passes a file name.
    TempDir dir;
    RunResult r = runProgram(toolBinary("pcxview"), {}, dir.path());
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "usage: pcxview FILE.pcx\n");
}

} // namespace
