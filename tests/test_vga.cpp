// The VGA card as the program sees it: the DAC through its ports, and the
// video BIOS's block read and mode set.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../pc/machine.h"
#include "../pc/pc.h"
#include "e2e.h"

namespace {

class Vga : public ::testing::Test {
protected:
    void SetUp() override { bootTestMachine(); }
};

} // namespace

TEST_F(Vga, DacTakesThreeBytesPerEntryAndAdvances)
{
    outp(0x3C8, 10);
    const uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 70};
    for (uint8_t b : bytes)
        outp(0x3C9, b);
    uint8_t dac[768];
    pc_dac_read(dac);
    EXPECT_EQ(std::vector<uint8_t>(dac + 30, dac + 37), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 70 & 63}));

    // A new index restarts the cycle at red.
    outp(0x3C8, 255);
    outp(0x3C9, 9);
    outp(0x3C8, 0);
    outp(0x3C9, 11);
    pc_dac_read(dac);
    EXPECT_EQ(dac[765], 9);
    EXPECT_EQ(dac[0], 11);
}

TEST_F(Vga, BiosReadsDacBlock)
{
    outp(0x3C8, 4);
    for (uint8_t v : {7, 8, 9})
        outp(0x3C9, v);
    uint8_t out[6] = {};
    Regs regs = {0x1017, 3, 2, 0, out}; // AX, BX first entry, CX count, DX, ES:EDX
    int86(0x10, &regs);
    uint8_t dac[768];
    pc_dac_read(dac);
    EXPECT_EQ(0, memcmp(out, dac + 9, 3));
    EXPECT_EQ(out[3], 7);
    EXPECT_EQ(out[5], 9);
}

TEST_F(Vga, ModeSetSwitchesAndClearsVideoMemory)
{
    uint8_t *video = pc_flat(0xA0000);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(pc_flat(0xAFFFF), video + 0xFFFF);
    EXPECT_EQ(pc_flat(0xB0000), nullptr);
    memset(video, 7, 64000);
    setVideoMode(0x13);
    EXPECT_EQ(pc_video_mode(), 0x13);
    EXPECT_EQ(video[0], 0);
    EXPECT_EQ(video[63999], 0);
    setVideoMode(0x03);
    EXPECT_EQ(pc_video_mode(), 0x03);
}
