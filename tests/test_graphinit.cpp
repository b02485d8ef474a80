// Graphics start-up and the shipped textures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "../pc/machine.h"
#include "../pc/pc.h"
#include "../src/render.h"
#include "e2e.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

const char *const STARTUP = STARTUP_LINES;

const char *TEXTURES[] = {"wall.pcx", "floor.pcx", "ceiling.pcx"};

// Saves a w x h picture with the given DAC-scale palette.
void savePicture(const fs::path &file, uint16_t w, uint16_t h, int seed, const Bytes &palette)
{
    // The save call below is given no palette, so the one to be stored must be set beforehand.
    set_palette(palette.data(), 0);
    blitbuf b = {};
    alloc_blitbuf(&b, w, h);
    for (int r = 0; r < h; r++)
        for (int c = 0; c < w; c++)
            b.pixels[r * w + c] = static_cast<uint8_t>(c * 3 + r * 5 + seed);
    // A failed ASSERT_EQ leaves only this helper, not the test that called it.
    ASSERT_EQ(save_blitbufPCX(file.c_str(), &b), 1);
    clear_blitbuf(&b);
}

// Values stay in the DAC's range of 0..63, and the seed shifts them all: entry 0 starts with 13
// for seed 1, 39 for seed 3 and 53 for seed 9.
Bytes palette(int seed)
{
    Bytes p(768);
    for (int i = 0; i < 768; i++)
        p[i] = static_cast<uint8_t>((i * 7 + seed * 13) % 64);
    return p;
}

// Gives an empty vector for a file that cannot be opened, so callers must check for that before
// they compare two files.
Bytes fileBytes(const fs::path &file)
{
    FILE *f = fopen(file.c_str(), "rb");
    Bytes b;
    if (!f)
        return b;
    // An int, not a byte, so that a 0xFF in the file is not taken for EOF.
    int c;
    while ((c = fgetc(f)) != EOF)
        b.push_back(static_cast<uint8_t>(c));
    fclose(f);
    return b;
}

} // namespace

TEST(Graphinit, LoadsResamplesAndKeepsTheLastPalette)
{
    PcConfig config;
    config.virtualTicks = 0;
    pc_boot(config);
    TempDir dir;
    // Three sizes, three palettes: the ceiling's is the one that stays.
    savePicture(dir.path() / "wall.pcx", 64, 64, 1, palette(1));
    savePicture(dir.path() / "floor.pcx", 128, 128, 2, palette(2));
    savePicture(dir.path() / "ceiling.pcx", 32, 32, 3, palette(3));
    // Saving the ceiling left palette 3 set. A palette that no file holds replaces it, so the
    // checks at the end pass only if graphinit really loads one.
    set_palette(palette(9).data(), 0);

    // graphinit takes no path and finds the textures in the current directory, so the test moves
    // there and then back before the temporary directory goes.
    fs::path home = fs::current_path();
    fs::current_path(dir.path());
    graphinit();
    fs::current_path(home);

    EXPECT_EQ(pc_video_mode(), 0x13);
    for (blitbuf *t : {&wall_image, &floor_image, &ceiling_image}) {
        ASSERT_NE(t->pixels, nullptr);
        ASSERT_EQ(t->width, 64);
        ASSERT_EQ(t->height, 64);
    }
    for (int r = 0; r < 64; r++)
        for (int c = 0; c < 64; c++) {
            SCOPED_TRACE(std::to_string(c) + "," + std::to_string(r));
            // The wall is already 64 x 64 and comes through unchanged.
            ASSERT_EQ(wall_image.pixels[64 * r + c], static_cast<uint8_t>(c * 3 + r * 5 + 1));
            // The floor is halved by taking every second pixel: texel (5, 3) comes from (10, 6),
            // which holds 30 + 30 + 2 = 62.
            ASSERT_EQ(floor_image.pixels[64 * r + c], static_cast<uint8_t>(2 * c * 3 + 2 * r * 5 + 2));
            // The ceiling is doubled, each pixel filling a 2 x 2 block: texel (5, 3) comes from
            // (2, 1), which holds 6 + 5 + 3 = 14. The integer division must come before the
            // multiplication.
            ASSERT_EQ(ceiling_image.pixels[64 * r + c], static_cast<uint8_t>(c / 2 * 3 + r / 2 * 5 + 3));
        }
    // The scratch image holds the last file at its own size.
    EXPECT_EQ(blit1_image.width, 32);
    EXPECT_EQ(blit1_image.height, 32);
    Bytes want = palette(3);
    EXPECT_EQ(Bytes(vga_pal, vga_pal + 768), want);
    // The program's own copy of the palette and the DAC itself must agree, so both are compared.
    Bytes dac(768);
    pc_dac_read(dac.data());
    EXPECT_EQ(dac, want);

    // These images are globals that outlive the test, so their pixels are released here.
    for (blitbuf *t : {&blit1_image, &wall_image, &floor_image, &ceiling_image})
        clear_blitbuf(t);
    set80x25();
}

// Nothing is drawn from a texture the loader refuses: the run ends with
// the fatal message for the file, and standard error says why.
TEST(Graphinit, AnUnreadableTextureEndsTheRun)
{
    struct Case {
        const char *name;
        const char *file;
        int headerByte; // -1: the file is missing, 0: cut short, else the byte changed
        uint8_t value;
        const char *why;
    };
    // In a PCX header, byte 3 is the bits per pixel and byte 65 the number of colour planes. Each
    // changed value must show up in the loader's reason.
    const Case cases[] = {
        {"wall missing", "wall.pcx", -1, 0, "cannot be opened"},
        {"floor missing", "floor.pcx", -1, 0, "cannot be opened"},
        {"ceiling missing", "ceiling.pcx", -1, 0, "cannot be opened"},
        {"wall too short", "wall.pcx", 0, 0, "is too short for a PCX picture with a palette"},
        {"ceiling of 24 bits", "ceiling.pcx", 3, 24, "has 24 bits per pixel in 1 plane, not 8 bits in one plane"},
        {"floor in two planes", "floor.pcx", 65, 2, "has 8 bits per pixel in 2 planes, not 8 bits in one plane"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        TempDir dir;
        dir.copyShippedData();
        std::string bytes = dir.read(k.file);
        // Every case removes the file, after its bytes have been read. The missing cases stop
        // there, and the others write a damaged copy in its place.
        std::remove((dir.path() / k.file).c_str());
        if (k.headerByte == 0)
            dir.write(k.file, bytes.substr(0, 4));
        else if (k.headerByte > 0)
            dir.write(k.file, bytes.replace(static_cast<size_t>(k.headerByte), 1, 1, static_cast<char>(k.value)));
        // The directory must exist beforehand: a capture that cannot be written leaves no file
        // either, and an empty directory would then prove nothing.
        fs::create_directory(dir.path() / "cap");
        // Key 01 is Escape, scripted for frame 0. With sound textures the same script ends the run
        // with status 0, so 255 can only come from the load.
        RunResult r = runLogged(dir, {},
                                {{"RENDER_CAPTURE", (dir.path() / "cap").string()},
                                 {"RENDER_TIMER", "0"},
                                 {"RENDER_KEYS", "0:01"}});
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, std::string(STARTUP) + "fatal error: graphinit: Cannot load '" + k.file + "' file\n")
            << "no statistics after the message";
        EXPECT_NE(r.err.find(std::string("graphinit: '") + k.file + "' " + k.why + "\n"), std::string::npos)
            << r.err;
        EXPECT_FALSE(dir.exists("shadow.fil"));
        EXPECT_TRUE(fs::is_empty(dir.path() / "cap")) << "a frame was drawn";
        // Into mode 13h for the textures, back to text mode for the message.
        std::vector<std::string> log = lines(dir.read("pc.log"));
        // Checked first, because stepping back four entries from the end of a shorter log would be
        // undefined.
        ASSERT_GE(log.size(), 4u);
        EXPECT_EQ(std::vector<std::string>(log.end() - 4, log.end()),
                  (std::vector<std::string>{"setvect 09 machine", "setvect 00 machine", "setvect 1C machine",
                                            "mode 03"}));
        // The tail shows only the way back to text mode, so this proves that graphics mode was
        // entered at all.
        EXPECT_NE(std::find(log.begin(), log.end(), "mode 13"), log.end());
    }
}

// Draws the textures afresh into a temporary directory and compares them byte for byte with those
// in data, so a change to the tool or to a texture alone fails here.
TEST(ShippedTextures, AreWhatMktexturesDraws)
{
    TempDir dir;
    RunResult r = runProgram(toolBinary("mktextures"), {dir.path().string()}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char *name : TEXTURES) {
        SCOPED_TRACE(name);
        Bytes made = fileBytes(dir.path() / name);
        // Two unreadable files would both come back empty and compare equal.
        ASSERT_FALSE(made.empty());
        EXPECT_EQ(made, fileBytes(sourceDir() / "data" / name)) << "run mktextures data";
    }
}

TEST(ShippedTextures, ShareOnePaletteAndOneIsResampled)
{
    PcConfig config;
    config.virtualTicks = 0;
    pc_boot(config);
    Bytes shared;
    bool larger = false;
    for (const char *name : TEXTURES) {
        SCOPED_TRACE(name);
        blitbuf b = {};
        ASSERT_EQ(load_blitbufPCX((sourceDir() / "data" / name).c_str(), &b), 1);
        EXPECT_EQ(b.width, b.height);
        // A side that is a multiple of 64 reduces to 64 by a whole step.
        EXPECT_EQ(b.width % 64, 0);
        larger = larger || b.width > 64;
        // Each load replaces vga_pal, so it is copied before the next texture is read. The first
        // copy becomes the reference for the others.
        Bytes pal(vga_pal, vga_pal + 768);
        if (shared.empty())
            shared = pal;
        EXPECT_EQ(pal, shared);
        // Rich: most of the palette is in use, and every entry differs from the others.
        std::vector<bool> used(256);
        for (size_t i = 0; i < size_t(b.width) * b.height; i++)
            used[b.pixels[i]] = true;
        // Counts the different indices that occur in the picture, not its pixels.
        EXPECT_GE(std::count(used.begin(), used.end(), true), 24);
        clear_blitbuf(&b);
    }
    // At least one shipped texture must be larger than 64, or the shipped data would never
    // exercise the resampling.
    EXPECT_TRUE(larger);
    for (int i = 0; i < 256; i++)
        for (int j = i + 1; j < 256; j++)
            ASSERT_NE(memcmp(&shared[3 * i], &shared[3 * j], 3), 0) << "entries " << i << " and " << j;
}

// Runs the real program for one frame and compares the palette in its capture with the one at the
// end of ceiling.pcx.
TEST(ShippedTextures, FirstFrameShowsTheCeilingPalette)
{
    TempDir dir;
    dir.copyShippedData();
    fs::create_directory(dir.path() / "frames");
    RunResult r = runProgram(renderBinary(), {}, dir.path(),
                             {{"RENDER_CAPTURE", (dir.path() / "frames").string()},
                              {"RENDER_TIMER", "0"},
                              {"RENDER_KEYS", "0:01"}});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_TRUE(dir.exists("frames/frame_00000.png"));
    // Pillow prints the 768 palette values on one line separated by spaces, and the expected text
    // is built in the same form.
    dir.write("pal.py", "from PIL import Image\n"
                        "print(' '.join(str(v) for v in Image.open('frames/frame_00000.png').getpalette()[:768]))\n");
    RunResult py = runProgram("/usr/bin/python3", {(dir.path() / "pal.py").string()}, dir.path());
    ASSERT_EQ(py.status, 0) << py.err;
    Bytes file = fileBytes(sourceDir() / "data" / "ceiling.pcx");
    // Without this check, the subtraction below would wrap round for a short file.
    ASSERT_GE(file.size(), 768u);
    std::string want;
    for (size_t i = file.size() - 768; i < file.size(); i++) {
        // The file holds 8-bit values but the DAC keeps 6 bits, so the capture need not match the
        // raw byte: 100 becomes 25, which widens to 6406 / 63 = 101.
        int dacValue = file[i] >> 2;
        want += (want.empty() ? "" : " ") + std::to_string((dacValue * 255 + 31) / 63);
    }
    EXPECT_EQ(py.out, want + "\n");
}
