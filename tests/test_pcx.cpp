// PCX load and save: the coding, files of other programs both ways, and
// damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "../pc/machine.h"
#include "../pc/pc.h"
#include "../ymode/ymode.h"
#include "e2e.h"
#include "heap_limit.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Files are written and read as std::string, while the tests compare bytes as numbers; this and
// bytes() convert between the two. Both go by iterators, so zero bytes are kept.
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
    // 256 colours of three bytes. The cast keeps the low 8 bits: with seed 1, byte 8 is 232 + 53 +
    // 1 = 286, stored as 30. ReadsWhatPillowWrites repeats this formula in Python with seed 5, so
    // the two have to change together.
    Bytes p(768);
    for (int i = 0; i < 768; i++)
        p[i] = static_cast<uint8_t>(i * 29 + seed * 53 + (i >> 3));
    return p;
}

// What a load has to make of a file's palette: 8-bit values brought down to the 6 bits of the VGA,
// so 255 becomes 63 and 30 becomes 7.
Bytes shifted(const Bytes &p)
{
    Bytes d(p.size());
    for (size_t i = 0; i < p.size(); i++)
        d[i] = static_cast<uint8_t>(p[i] >> 2);
    return d;
}

// Takes the last column and row, not the width and height, as the format does; each is stored low
// byte first in two bytes. Bytes 3 and 65 hold the bits per pixel and the planes, and the fields
// not set here stay 0.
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
    // A width of 65536 gives xmax 65535, the largest that two bytes hold. The damaged files use
    // this to make a width or height that wraps to 0.
    Bytes f = header(width - 1, height - 1, bytesPerLine);
    f.insert(f.end(), data.begin(), data.end());
    f.push_back(12);
    f.insert(f.end(), palette.begin(), palette.end());
    return str(f);
}

// The program's own copy of the palette. dac() reads what the emulated hardware holds, and the
// tests check both, as a load must set the two alike or leave the two alone.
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

// Takes the pixels as rows without gaps, width x height bytes in all.
Bytes pixelsOf(const blitbuf &b)
{
    return Bytes(b.pixels, b.pixels + b.width * b.height);
}

// GoogleTest makes a new fixture for each test, so each has an empty directory, a freshly booted
// machine and the same palette to begin with.
class Pcx : public ::testing::Test {
protected:
    void SetUp() override
    {
        PcConfig config;
        config.virtualTicks = 0;
        pc_boot(config);
        // A palette in force before every load, to see whether a load changed it.
        before = Bytes(768);
        // All values are below 61 and so fit in 6 bits, which lets them be read back unchanged
        // from vga_pal and from the DAC.
        for (int i = 0; i < 768; i++)
            before[i] = static_cast<uint8_t>(i % 61);
        // Comes after the boot, so that this is the palette in force when the test starts. The
        // member stays as the value to compare with when a load must change nothing.
        set_palette(before.data(), 0);
    }

    std::string path(const std::string &name) const { return (dir.path() / name).string(); }

    // Saves an image and gives back the file.
    std::string save(uint16_t w, uint16_t h, const Bytes &pixels)
    {
        blitbuf b = {};
        alloc_blitbuf(&b, w, h);
        // Copies as many bytes as the vector has, so pixels has to hold exactly w x h of them.
        memcpy(b.pixels, pixels.data(), pixels.size());
        // The name is fixed: each call replaces the file of the one before, and a test can load
        // the last one saved as "s.pcx".
        EXPECT_EQ(save_blitbufPCX(path("s.pcx").c_str(), &b), 1);
        EXPECT_EQ(pixelsOf(b), pixels) << "saving changed the image";
        clear_blitbuf(&b);
        return dir.read("s.pcx");
    }

    // Loads a file, checking that the result and the record agree.
    int load(const std::string &name, blitbuf *b)
    {
        // A result of 0 must come with an empty record, 0 x 0 and no storage; a result of 1 with
        // storage, which the caller then gives back with clear_blitbuf(). Tests that load a path
        // outside dir or under a heap limit call load_blitbufPCX() themselves.
        int r = load_blitbufPCX(path(name).c_str(), b);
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
        dir.write("script.py", script);
        // The script runs in dir, so the bare file names in it mean files of this test. A failed
        // run is only noted here; the callers then find the output wrong too.
        RunResult r = runProgram("/usr/bin/python3", {path("script.py")}, dir.path());
        EXPECT_EQ(r.status, 0) << "Pillow (Debian's python3-pil) is needed: " << r.err;
        return r.out;
    }

    TempDir dir;
    Bytes before;
};

} // namespace

// Saves small images whose coding can be worked out by hand, checks the file part by part, then
// loads it again.
TEST_F(Pcx, CodingOfRuns)
{
    struct Case {
        const char *name;
        uint16_t w, h;
        Bytes pixels;
        Bytes data;
    };
    // A count byte is 0xC0 plus a count of up to 63, followed by the value. Hence 130 equal pixels
    // are 63 + 63 + 4: 0xFF, 0xFF and 0xC4, each with its 9. A single pixel below 192 stands
    // alone, but 200 is 0xC8 and would read as a count, so it needs 0xC1 before it.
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
    // Values stay below 64, so the shift by two that the file's palette gets cannot leave a byte:
    // 63 becomes 252.
    Bytes pal(768);
    for (int i = 0; i < 768; i++)
        pal[i] = static_cast<uint8_t>((i * 7) % 64);
    set_palette(pal.data(), 0);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Bytes file = bytes(save(k.w, k.h, k.pixels));
        // Header, data, the marker and the palette, with nothing between or after. The 2 x 2 image
        // gives 128 + 4 + 1 + 768 = 901 bytes. The checks below cut the file at these places, so a
        // wrong size stops the test.
        ASSERT_EQ(file.size(), 128 + k.data.size() + 1 + 768);
        Bytes head(file.begin(), file.begin() + 128);
        Bytes want(128, 0);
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
        // The whole header is compared, so the bytes not set above must be zero in the file.
        EXPECT_EQ(head, want);
        EXPECT_EQ(Bytes(file.begin() + 128, file.end() - 769), k.data);
        EXPECT_EQ(file[file.size() - 769], 12);
        Bytes filePal(file.end() - 768, file.end());
        for (int i = 0; i < 768; i++)
            ASSERT_EQ(filePal[i], pal[i] << 2) << "palette byte " << i;

        // The file just checked is loaded, so the coding wanted above is also shown to decode to
        // the same pixels.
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
    // A fixed seed gives the same image on every run. The arithmetic is unsigned and wraps at 32
    // bits; about one pixel in four repeats its neighbour, which makes the runs.
    uint32_t seed = 12345;
    for (size_t i = 0; i < pixels.size(); i++) {
        seed = seed * 1103515245u + 12345u;
        // Runs of all lengths and every value, 192 and above among them.
        pixels[i] = (seed >> 20) % 4 == 0 && i > 0 ? pixels[i - 1] : static_cast<uint8_t>(seed >> 24);
    }
    save(w, h, pixels);
    EXPECT_EQ(vgaPal(), pal) << "saving changed the palette";

    // Another palette is put in force before the load. Without this the checks below would hold
    // even if the load never touched the palette.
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

// Files that this program's own writer does not make, as it ends runs with the row and adds no
// padding. The decoder has to count padding bytes as part of a row and then drop them.
TEST_F(Pcx, RowsCodedOtherwiseLoadUnshifted)
{
    Bytes pal = filePalette(1);
    struct Case {
        const char *name;
        int w, h, bytesPerLine;
        Bytes data;
        Bytes pixels;
    };
    // For the run from the padding, the data decodes to 1 2 3 8 and 8 8 6 6. With 4 bytes per line
    // and a width of 3, the last of each four is dropped, which leaves 1 2 3 and 8 8 6. Where
    // bytes per line is less than the width, no padding is possible and the bytes are taken as one
    // unbroken stream.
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
    // 128 + 767 = 895 bytes, one fewer than a header and a palette need. noData has just those
    // 896, so it is refused for having no pixels and not for its length.
    std::string shortPalette = str(header(1, 1, 2)) + std::string(767, '\x10');
    std::string noData = str(header(1, 1, 2)) + str(pal);
    // Without a marker, the 2 stands where the marker belongs, 769 bytes before the end. It is not
    // decoded, so the row is 1 1 and then a 0 for the pixel that is lacking.
    std::string noMarker = str(header(2, 0, 3)) + std::string("\xC2\x01\x02", 3) + str(pal);
    // Two groups: files that are refused, with nothing changed, and files that load as far as
    // their data goes. In the second, pixels without data are 0, a run of 9 into a 2 x 2 image is
    // cut to 4, and a count of 0 takes its value byte but gives no pixel.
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
        // Put back for each case, since every file that loads leaves its own palette in force.
        set_palette(before.data(), 0);
        // Removes the file of the case before; otherwise a case marked "-" would load that one.
        std::remove(path("f.pcx").c_str());
        if (k.file != "-")
            dir.write("f.pcx", k.file);
        uint8_t old[4] = {};
        blitbuf b = {9, 9, old}; // storage of its own, which a load does not give back
        // The record starts as 9 x 9 with a pointer, so the empty record that load() expects after
        // a failure must have been written by the load itself.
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
    // Called without the fixture's load(), which only takes names inside dir.
    EXPECT_EQ(load_blitbufPCX(dir.path().c_str(), &b), 0);
    EXPECT_EQ(b.pixels, nullptr);
    EXPECT_EQ(vgaPal(), before);
}

// Other depths and planes would decode to noise: refused as an unreadable
// file is, with the reason for the caller to pass on.
TEST_F(Pcx, RefusesAnythingButEightBitsInOnePlane)
{
    Bytes pal = filePalette(6);
    // Each case changes just two header bytes of this file, so the refusal can come from nothing
    // else; the file unchanged loads at the end.
    std::string good = pcxFile(2, 2, 2, {1, 2, 3, 4}, pal);
    struct Case {
        const char *name;
        uint8_t bits, planes;
        // The whole text is compared, with its singular and plural: "1 bit" but "24 bits", "1
        // plane" but "2 planes".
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
    EXPECT_STREQ(pcx_refusal(), "");
    clear_blitbuf(&b);
    // The reason is replaced by each load: empty after the good one, and now that of the file
    // which is not there.
    EXPECT_EQ(load("none.pcx", &b), 0);
    EXPECT_STREQ(pcx_refusal(), "cannot be opened");
    // The good file has 128 + 4 + 1 + 768 = 901 bytes. Cut to 800 it lacks part of the 896 needed
    // for header and palette, so the length is the reason given.
    dir.write("f.pcx", good.substr(0, 800));
    EXPECT_EQ(load("f.pcx", &b), 0);
    EXPECT_STREQ(pcx_refusal(), "is too short for a PCX picture with a palette");
}

// The size in the header is held against the most that the data could code, before anything else
// is changed. Data of n bytes codes at most 63 pixels for each pair and one for an odd byte: 3
// bytes give 64, so 8 x 8 is taken and 65 x 1 is not. Data that codes fewer pixels than this bound
// allows still loads, with zeros, as in DamagedFilesGiveADefinedResult.
TEST_F(Pcx, HeaderClaimingMorePixelsThanTheDataCodesIsRefused)
{
    // Two data bytes code at most 63 pixels, a byte left over one.
    struct Case { const char *name; int w, h; Bytes data; int result; };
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
        // Bytes per line equals the width, so no padding enters the sum.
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
    // 65535 x 65535 pixels are 4294836225, and at 63 for each pair they need about 136.4 million
    // bytes. With 140000000 the file passes the check on its size, so the refusal has to come from
    // the failed allocation.
    dir.write("f.pcx", file.substr(0, 128));
    std::filesystem::resize_file(path("f.pcx"), 140000000);
    {
        // Appending puts the data, the marker and the palette after the long stretch of zeros,
        // where the palette is looked for: at the very end of the file.
        FILE *fp = fopen(path("f.pcx").c_str(), "ab");
        fwrite(file.data() + 128, 1, file.size() - 128, fp);
        fclose(fp);
    }
    blitbuf b = {};
    int result;
    {
        // The limit holds for this block only. The checks after it build vectors and messages and
        // need the heap as usual.
        HeapLimit limit;
        result = load_blitbufPCX(path("f.pcx").c_str(), &b);
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(b.width, 0);
    EXPECT_EQ(b.height, 0);
    EXPECT_EQ(b.pixels, nullptr);
    // The palette may be set only once the pixels have their storage; a load that set it sooner
    // would fail here.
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
    // The header stores the width less one, so a width of 0 would turn into 65535 in its two
    // bytes. The second image has a size but no storage, and is turned down before a file is
    // created too.
    EXPECT_EQ(save_blitbufPCX(path("empty.pcx").c_str(), &empty), 0);
    EXPECT_FALSE(dir.exists("empty.pcx"));
    blitbuf noStorage = {4, 4, nullptr};
    EXPECT_EQ(save_blitbufPCX(path("empty.pcx").c_str(), &noStorage), 0);
    EXPECT_FALSE(dir.exists("empty.pcx"));
    EXPECT_EQ(vgaPal(), before);
}

// ---- files of other programs ----

namespace {

// The pictures both sides draw: long runs, runs across row ends and values of 192 and above.
int picture(int x, int y)
{
    // The order of the tests decides where they overlap: in row 5 the first two pixels are 200 and
    // the rest 9. The 200s run on from a full row into two pixels of the next, the 9s into three
    // of row 6. The Python script below holds the same rules and must be changed with these.
    if (y % 3 == 1 || (y % 3 == 2 && x < 2))
        return 200;
    if (y == 5 || (y == 6 && x < 3))
        return 9;
    return (x * x + 7 * y + x * y) % 256;
}

// An odd width, an even one, a single column, and one long enough for runs above 63. The two
// scripts spell out these widths, and the first also the height 7.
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
    // The script prints "ok" as its last act, so this also shows that every picture was saved.
    ASSERT_EQ(python(script), "ok\n");
    Bytes pal = filePalette(5);
    for (int w : WIDTHS) {
        SCOPED_TRACE("width " + std::to_string(w));
        std::string file = dir.read("p" + std::to_string(w) + ".pcx");
        ASSERT_GE(file.size(), 128u);
        int bytesPerLine = static_cast<uint8_t>(file[66]) | static_cast<uint8_t>(file[67]) << 8;
        // Widths 5, 6, 1 and 130 give 6, 6, 2 and 130. The odd ones thus test real padding,
        // without which the pixel checks would say nothing about it.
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
        // Three equal bytes for each level, brought down to 6 bits: the division comes first, so
        // byte 767 is 255 >> 2 = 63.
        for (int i = 0; i < 768; i++)
            levels[i] = static_cast<uint8_t>(i / 3 >> 2);
        EXPECT_EQ(vgaPal(), levels);
        clear_blitbuf(&b);

        // Pillow's 24-bit files are three planes of 8 bits, its bilevel ones one bit.
        ASSERT_EQ(load("rgb" + std::to_string(w) + ".pcx", &b), 0);
        EXPECT_STREQ(pcx_refusal(), "has 8 bits per pixel in 3 planes, not 8 bits in one plane");
        ASSERT_EQ(load("bw" + std::to_string(w) + ".pcx", &b), 0);
        EXPECT_STREQ(pcx_refusal(), "has 1 bit per pixel in 1 plane, not 8 bits in one plane");
        // The palette of the grey image is the last one that was loaded, and both refusals after
        // it must leave it in force.
        EXPECT_EQ(vgaPal(), levels) << "a refused file leaves the palette";
    }
}

TEST_F(Pcx, PillowReadsWhatWeWrite)
{
    Bytes pal(768);
    for (int i = 0; i < 768; i++)
        pal[i] = static_cast<uint8_t>((i * 5 + i / 3) % 64);
    set_palette(pal.data(), 0);
    // All the files are written before Python starts, so that one run of the script can read them
    // together.
    for (int w : WIDTHS) {
        blitbuf b = {};
        alloc_blitbuf(&b, static_cast<uint16_t>(w), HEIGHT);
        for (int y = 0; y < HEIGHT; y++)
            for (int x = 0; x < w; x++)
                b.pixels[y * w + x] = static_cast<uint8_t>(picture(x, y));
        ASSERT_EQ(save_blitbufPCX(path("o" + std::to_string(w) + ".pcx").c_str(), &b), 1);
        clear_blitbuf(&b);
    }
    std::string script =
        "from PIL import Image\n"
        "for w in (5, 6, 1, 130):\n"
        "    im = Image.open('o%d.pcx' % w)\n"
        "    im.load()\n"
        "    print(w, im.mode, im.size[0], im.size[1])\n"
        "    print(' '.join(str(v) for v in im.getdata()))\n"
        "    print(' '.join(str(v) for v in im.getpalette()[:768]))\n";
    // The script prints three lines for each width, in the order of WIDTHS: mode and size, pixels,
    // palette. They are read in the same order, and a missing line stops the test.
    std::istringstream out(python(script));
    for (int w : WIDTHS) {
        SCOPED_TRACE("width " + std::to_string(w));
        std::string line;
        ASSERT_TRUE(std::getline(out, line));
        // For the first width this is "5 P 5 7"; P is Pillow's mode for an image with a palette,
        // so the file was not taken for a grey or a true-colour one.
        EXPECT_EQ(line, std::to_string(w) + " P " + std::to_string(w) + " " + std::to_string(HEIGHT));
        ASSERT_TRUE(std::getline(out, line));
        std::ostringstream want;
        for (int y = 0; y < HEIGHT; y++)
            for (int x = 0; x < w; x++)
                want << (x || y ? " " : "") << picture(x, y);
        EXPECT_EQ(line, want.str());
        ASSERT_TRUE(std::getline(out, line));
        std::ostringstream wantPal;
        // The file holds the 6-bit values shifted up by two, and Pillow gives them as they stand.
        // The shift also makes an int of the byte, which prints as a number and not as a
        // character.
        for (int i = 0; i < 768; i++)
            wantPal << (i ? " " : "") << (pal[i] << 2);
        EXPECT_EQ(line, wantPal.str());
    }
}
