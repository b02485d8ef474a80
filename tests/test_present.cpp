// Frames on their way to the window: pacing steps and pause.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "../pc/core/machine_core.h"
#include "../pc/core/present.h"
#include "../pc/front/hostactions.h"
#include "../pc/machine.h"
#include "../pc/pc.h"
#include "e2e.h"

namespace {

std::atomic<int> ticks{0};
void countingTimer()
{
    ticks++;
}

template <typename F> bool waitFor(F condition, int ms = 5000)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace

TEST(Present, PacingStepsHalveAndDouble)
{
    struct Case {
        const char *name;
        int start;
        int from;
        std::vector<int> slower; // after one, two, ... presses of Ctrl+F11
        std::vector<int> faster; // after one, two, ... presses of Ctrl+F12
    };
    const Case cases[] = {
        {"default 35", 35, 35, {18, 9, 9}, {70, 140, 280, 560, 0, 0}},
        {"unpaced start climbs the ladder of 35", 0, 0, {560, 280, 140, 70, 35, 18, 9, 9}, {0}},
        {"from the bottom", 35, 9, {9}, {18, 35}},
        {"start 50", 50, 50, {25, 13, 13}, {100, 200, 400, 800, 0}},
        {"start below 9 goes no lower", 5, 5, {5}, {10, 20}},
        {"start above a thousand", 2000, 2000, {1000, 500}, {0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> slower, faster;
        for (int fps = c.from; slower.size() < c.slower.size();)
            slower.push_back(fps = pacing_slower(fps, c.start));
        for (int fps = c.from; faster.size() < c.faster.size();)
            faster.push_back(fps = pacing_faster(fps, c.start));
        EXPECT_EQ(slower, c.slower);
        EXPECT_EQ(faster, c.faster);
    }

    // The keys move the machine's pacing, and a boot starts it afresh.
    bootTestMachine();
    EXPECT_EQ(present_pacing(), 35);
    host_action_run(HostAction::slower);
    host_action_run(HostAction::slower);
    EXPECT_EQ(present_pacing(), 9);
    for (int i = 0; i < 3; i++)
        host_action_run(HostAction::faster);
    EXPECT_EQ(present_pacing(), 70);
    PcConfig config;
    config.virtualTicks = 0;
    config.fps = 0;
    pc_boot(config);
    EXPECT_EQ(present_pacing(), 0);
}

TEST(Present, PauseHoldsTheProgramAtItsNextFrameWhileTheTimerRuns)
{
    PcConfig config; // real timer
    pc_boot(config);
    ticks = 0;
    dos_setvect(0x1C, FarPtr{pc_code_offset(countingTimer), pc_code_selector()});
    setVideoMode(0x13);
    uint8_t *video = pc_flat(0xA0000);
    std::atomic<bool> stop{false};
    std::thread program([&] {
        static uint8_t frame[64000];
        for (uint32_t i = 0; !stop.load(); i++) {
            memset(frame, static_cast<int>(i & 0xFF), sizeof frame);
            pc_frame_copy(video, frame, sizeof frame);
        }
    });
    ASSERT_TRUE(waitFor([] { return pc_frames_shown() >= 5; }));

    host_action_run(HostAction::pause);
    EXPECT_TRUE(present_paused());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    uint32_t held = pc_frames_shown();
    int ticksBefore = ticks.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(pc_frames_shown(), held);
    // About 7 ticks in 400 ms.
    EXPECT_GE(ticks.load() - ticksBefore, 4);
    // Held before its copy: video memory still holds the last frame counted.
    EXPECT_EQ(video[0], (held - 1) & 0xFF);
    EXPECT_EQ(video[63999], (held - 1) & 0xFF);

    host_action_run(HostAction::pause);
    EXPECT_FALSE(present_paused());
    EXPECT_TRUE(waitFor([&] { return pc_frames_shown() > held + 5; }));

    // A quit lets a paused program go on.
    host_action_run(HostAction::pause);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    held = pc_frames_shown();
    machine_request_quit();
    EXPECT_TRUE(waitFor([&] { return pc_frames_shown() > held; }));

    stop = true;
    program.join();
    setVideoMode(0x03);
}
