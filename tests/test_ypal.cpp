// The palette copy, the DAC through its ports and the BIOS, and the
// standard palettes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../pc/machine.h"
#include "../pc/pc.h"
#include "../ymode/ymode.h"

namespace {

// Boots the virtual PC before each test and offers two views of the palette: copy() asks the
// library for the 768 bytes it remembers, dac() reads the hardware side. Comparing the two shows
// whether a routine updated one, the other or both.
class Palette : public ::testing::Test {
protected:
    void SetUp() override
    {
        PcConfig config;
        config.virtualTicks = 0;
        pc_boot(config);
    }

    static std::vector<uint8_t> dac()
    {
        std::vector<uint8_t> d(768);
        pc_dac_read(d.data());
        return d;
    }

    static std::vector<uint8_t> copy()
    {
        std::vector<uint8_t> p(768);
        get_palette(p.data(), 0);
        return p;
    }

    static std::vector<uint8_t> entry(const std::vector<uint8_t> &pal, int i)
    {
        return {pal[3 * i], pal[3 * i + 1], pal[3 * i + 2]};
    }
};

} // namespace

TEST_F(Palette, FileScaleComesBackWithTheLowBitsCleared)
{
    uint8_t file[768];
    for (int i = 0; i < 768; i++)
        file[i] = static_cast<uint8_t>(i * 7 + 3);
    // 200 is 50 * 4 and survives the round trip; 255 becomes 63 and returns as 252; 3 becomes 0
    // and returns as 0.
    file[0] = 200;
    file[1] = 255;
    file[2] = 3;
    uint8_t kept[768];
    memcpy(kept, file, sizeof file);

    set_palette(file, 1);
    EXPECT_EQ(memcmp(file, kept, sizeof file), 0) << "the caller's buffer was converted";
    std::vector<uint8_t> want(768);
    for (int i = 0; i < 768; i++)
        want[i] = static_cast<uint8_t>(file[i] >> 2);
    EXPECT_EQ(copy(), want);
    EXPECT_EQ(dac(), want) << "the DAC holds what vga_pal holds";

    uint8_t back[768];
    get_palette(back, 1);
    EXPECT_EQ(back[0], 200);
    EXPECT_EQ(back[1], 252);
    EXPECT_EQ(back[2], 0);
    for (int i = 0; i < 768; i++)
        ASSERT_EQ(back[i], file[i] & 0xFC) << "byte " << i;
    // Scaling has to happen in the caller's buffer; if get_palette shifted the stored bytes too,
    // this second read would give 200 instead of 50 in byte 0.
    EXPECT_EQ(copy(), want) << "get_palette converted the copy itself";
}

TEST_F(Palette, UnconvertedValuesAreKeptAsGiven)
{
    uint8_t pal[768];
    for (int i = 0; i < 768; i++)
        pal[i] = static_cast<uint8_t>(i % 64);
    pal[5] = 100; // above the DAC's range: kept in the copy, not clamped
    set_palette(pal, 0);
    std::vector<uint8_t> c = copy();
    EXPECT_EQ(c, std::vector<uint8_t>(pal, pal + 768));
    std::vector<uint8_t> d = dac();
    for (int i = 0; i < 768; i++) {
        if (i != 5) {
            ASSERT_EQ(d[i], pal[i]) << "byte " << i;
        }
    }
    // Byte 5 is the blue of entry 1. 100 loses bit 6 and becomes 36, so the loop above skips it:
    // copy and DAC differ there.
    EXPECT_EQ(d[5], 100 & 63); // the DAC keeps six bits
}

TEST_F(Palette, EveryEntryReachesTheDacThroughItsPorts)
{
    // Start from a DAC left at some other write index: the routine must
    // set the index itself and program all 256 entries in order.
    outp(0x3C8, 77);
    // One component out of three leaves the DAC halfway through entry 77. Setting the index must
    // also restart the triplet, or the bytes would land one component off.
    outp(0x3C9, 1);
    uint8_t pal[768];
    for (int i = 0; i < 768; i++)
        pal[i] = static_cast<uint8_t>((i * 13) % 64);
    set_palette(pal, 0);
    EXPECT_EQ(dac(), std::vector<uint8_t>(pal, pal + 768));
}

TEST_F(Palette, BiosReadLeavesTheCopyAlone)
{
    uint8_t pal[768];
    for (int i = 0; i < 768; i++)
        pal[i] = static_cast<uint8_t>(63 - i % 64);
    set_palette(pal, 0);
    // The DAC changes behind the library's back: the BIOS read sees it, the copy does not.
    outp(0x3C8, 10);
    // Bytes 30 to 32 held 33, 32 and 31 until now, so 1, 2 and 3 can only come from these port
    // writes.
    outp(0x3C9, 1);
    outp(0x3C9, 2);
    outp(0x3C9, 3);

    uint8_t bios[768];
    // No six-bit value equals 0xEE, so a byte that get_BIOSpalette left unwritten fails the
    // comparison.
    memset(bios, 0xEE, sizeof bios);
    get_BIOSpalette(bios, 0);
    EXPECT_EQ(std::vector<uint8_t>(bios, bios + 768), dac());
    EXPECT_EQ(bios[30], 1);
    EXPECT_EQ(bios[31], 2);
    EXPECT_EQ(bios[32], 3);
    EXPECT_EQ(copy(), std::vector<uint8_t>(pal, pal + 768));

    get_BIOSpalette(bios, 1);
    std::vector<uint8_t> d = dac();
    for (int i = 0; i < 768; i++)
        ASSERT_EQ(bios[i], static_cast<uint8_t>(d[i] << 2)) << "byte " << i;
}

TEST_F(Palette, BiosReadAfterAModeSetGivesTheMachinePalette)
{
    // The temporary vector lives until the end of this statement, so set_palette has to take its
    // own copy of the bytes for copy() to return them later.
    set_palette(std::vector<uint8_t>(768, 5).data(), 0);
    set320x200x256(); // loads the machine's own palette, as a BIOS does
    uint8_t bios[768];
    get_BIOSpalette(bios, 0);
    EXPECT_EQ(std::vector<uint8_t>(bios, bios + 768), dac());
    EXPECT_NE(std::vector<uint8_t>(bios, bios + 768), copy());
    EXPECT_EQ(copy(), std::vector<uint8_t>(768, 5));
}

// The index splits into three bits of red, three of green and two of blue. Entry 185 is 101 110 01
// in binary: red 5 * 8 = 40, green 6 * 8 = 48, blue 1 * 16 = 16.
TEST_F(Palette, ColourCube)
{
    RGB_palette();
    std::vector<uint8_t> c = copy();
    EXPECT_EQ(entry(c, 0), (std::vector<uint8_t>{0, 0, 0}));
    EXPECT_EQ(entry(c, 224), (std::vector<uint8_t>{56, 0, 0}));
    EXPECT_EQ(entry(c, 28), (std::vector<uint8_t>{0, 56, 0}));
    EXPECT_EQ(entry(c, 3), (std::vector<uint8_t>{0, 0, 48}));
    EXPECT_EQ(entry(c, 255), (std::vector<uint8_t>{56, 56, 48}));
    for (int i = 0; i < 256; i++)
        ASSERT_EQ(entry(c, i), (std::vector<uint8_t>{static_cast<uint8_t>(8 * (i >> 5)),
                                                     static_cast<uint8_t>(8 * ((i >> 2) & 7)),
                                                     static_cast<uint8_t>(16 * (i & 3))}))
            << "entry " << i;
    EXPECT_EQ(dac(), c);
}

TEST_F(Palette, Ramps)
{
    struct Case {
        const char *name;
        void (*make)();
        bool r, g, b;
    };
    // The 2 in "red and green" shows that the arguments are switches, not factors: green still
    // rises by one per entry.
    const Case cases[] = {
        {"blue only", [] { smooth64_palette(0, 0, 1); }, false, false, true},
        {"red and green", [] { smooth64_palette(1, 2, 0); }, true, true, false},
        {"grey", [] { grey_palette(); }, true, true, true},
        {"none", [] { smooth64_palette(0, 0, 0); }, false, false, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        set_palette(std::vector<uint8_t>(768, 33).data(), 0); // every earlier entry must go
        k.make();
        std::vector<uint8_t> c = copy();
        for (int i = 0; i < 256; i++) {
            uint8_t v = i < 64 ? static_cast<uint8_t>(i) : 0;
            // uint8_t(0) gives both arms of ?: the same type; a plain 0 would make the result int,
            // which braces refuse to narrow.
            ASSERT_EQ(entry(c, i), (std::vector<uint8_t>{k.r ? v : uint8_t(0), k.g ? v : uint8_t(0),
                                                         k.b ? v : uint8_t(0)}))
                << "entry " << i;
        }
        EXPECT_EQ(dac(), c);
    }
}
