// The system timer and the clock under a virtual timer.
#include <gtest/gtest.h>

#include <atomic>

#include "../pc/machine.h"
#include "../pc/pc.h"

namespace {

std::atomic<int> ticks{0};

void countingTimer()
{
    ticks++;
}

} // namespace

TEST(Timer, VirtualTimerRaisesItsTicksAfterEachFrame)
{
    PcConfig config;
    config.virtualTicks = 3;
    pc_boot(config);
    ticks = 0;
    dos_setvect(0x1C, FarPtr{pc_code_offset(countingTimer), pc_code_selector()});
    static uint8_t frame[64000];
    uint32_t before = dos_clock();
    EXPECT_EQ(ticks.load(), 0);
    pc_frame_copy(pc_flat(0xA0000), frame, sizeof frame);
    EXPECT_EQ(ticks.load(), 3);
    pc_frame_copy(pc_flat(0xA0000), frame, sizeof frame);
    EXPECT_EQ(ticks.load(), 6);
    EXPECT_EQ(pc_frames_shown(), 2u);
    // Six ticks of 54.9 ms are 32 clock ticks of 10 ms.
    EXPECT_EQ(dos_clock() - before, 32u);
}
