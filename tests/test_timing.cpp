// The run's timing line: its text, and where the frame loop starts.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "../pc/pc.h"
#include "../pc/machine.h"
#include "../pc/core/timing.h"
#include "e2e.h"

TEST(Timing, LineText)
{
    struct Case {
        const char *name;
        std::vector<uint32_t> us;
        int64_t total;
        const char *text;
    };
    const Case cases[] = {
        {"odd count: the middle", {30, 10, 20}, 60, "frames=3 us=60 fps=50000.0 shortest_us=10 median_us=20 longest_us=30"},
        {"even count: the lower middle", {40, 10, 30, 20}, 100,
         "frames=4 us=100 fps=40000.0 shortest_us=10 median_us=20 longest_us=40"},
        {"one frame", {1234567}, 1234567, "frames=1 us=1234567 fps=0.8 shortest_us=1234567 median_us=1234567 longest_us=1234567"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> us = c.us;
        EXPECT_EQ(timing_text(us.data(), us.size(), static_cast<uint32_t>(us.size()), c.total), c.text);
    }
}

TEST(Timing, LoopStartsAtTheProgramsLastClockReadBeforeItsFirstFrame)
{
    bootTestMachine();
    setVideoMode(0x13);
    static uint8_t frame[64000];
    // Loading after the mode set is no part of the loop; the program reads its clock when the loop starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    dos_clock();
    pc_frame_copy(pc_flat(0xA0000), frame, sizeof frame);
    dos_clock(); // read within the loop: it moves nothing
    pc_frame_copy(pc_flat(0xA0000), frame, sizeof frame);
    setVideoMode(0x03);
    testing::internal::CaptureStderr();
    timing_report();
    std::string line = testing::internal::GetCapturedStderr();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, std::regex("render: timing frames=2 us=([0-9]+) .*\n"))) << line;
    EXPECT_LT(std::stoll(m[1]), 200000) << line;
}
