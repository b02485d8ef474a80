// Frames on their way to the window: pacing steps, pause, and the picture
// the window and a screenshot hold.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>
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

// Frame k of the window tests: its own pixel indices (one above the middle
// line, another below) and a palette of its own, so that its colours are
// neither another frame's pixels in its palette nor its pixels in another's.
struct TestFrame {
    uint8_t pixels[64000];
    uint8_t dac[768];
    explicit TestFrame(int k)
    {
        for (int i = 0; i < 64000; i++)
            pixels[i] = static_cast<uint8_t>(i < 32000 ? 10 + k : 40 + k);
        for (int i = 0; i < 256; i++) {
            dac[3 * i] = static_cast<uint8_t>(4 * k);
            dac[3 * i + 1] = static_cast<uint8_t>(i & 63);
            dac[3 * i + 2] = static_cast<uint8_t>(63 - (i & 63));
        }
    }
    // 0xRRGGBB of an index, as the window shows it.
    uint32_t colour(uint8_t index) const
    {
        uint32_t rgb = 0;
        for (int c = 0; c < 3; c++)
            rgb = rgb << 8 | static_cast<uint32_t>((dac[3 * index + c] * 255 + 31) / 63);
        return rgb;
    }
};

void setPalette(const uint8_t dac[768])
{
    outp(0x3C8, 0);
    for (int i = 0; i < 768; i++)
        outp(0x3C9, dac[i]);
}

// A window of SDL's dummy driver, unpaced, at factor 1, which writes each
// picture it presents to the current directory (SDL_window1-00000042.bmp):
// what the window shows is the newest of those files.
class ShownWindow : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_VIDEO_DUMMY_SAVE_FRAMES", "1", 1);
        cwd_ = getcwd(nullptr, 0);
        ASSERT_EQ(chdir(dir_.path().c_str()), 0);
        pc_boot(pc_config_watched_window());
        setVideoMode(0x13);
        ASSERT_TRUE(pc_interactive()) << "no window from SDL's dummy driver";
    }
    void TearDown() override
    {
        setVideoMode(0x03); // the window closed: nothing more is written
        unsetenv("SDL_VIDEO_DUMMY_SAVE_FRAMES");
        EXPECT_EQ(chdir(cwd_), 0);
        free(cwd_);
    }
    // The colours the window shows now at a point above the middle line and
    // one below it, or nothing while the newest file is still being written.
    std::vector<uint32_t> shown() const
    {
        std::string newest;
        long highest = -1;
        for (const auto &entry : std::filesystem::directory_iterator(dir_.path())) {
            std::string name = entry.path().filename().string();
            size_t dash = name.rfind('-');
            if (name.rfind("SDL_window", 0) != 0 || dash == std::string::npos)
                continue;
            long number = strtol(name.c_str() + dash + 1, nullptr, 10);
            if (number > highest) {
                highest = number;
                newest = entry.path().string();
            }
        }
        // Read here rather than by SDL, which the machine's thread is using.
        std::ifstream in(newest, std::ios::binary);
        std::vector<uint8_t> bmp((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto field = [&](size_t at, int bytes) {
            uint32_t v = 0;
            for (int i = bytes - 1; i >= 0; i--)
                v = v << 8 | bmp[at + i];
            return v;
        };
        if (bmp.size() < 54 || bmp[0] != 'B' || bmp[1] != 'M')
            return {};
        uint32_t start = field(10, 4), bytesPerPixel = field(28, 2) / 8;
        int32_t width = static_cast<int32_t>(field(18, 4)), height = static_cast<int32_t>(field(22, 4));
        size_t stride = (width * bytesPerPixel + 3) & ~size_t{3};
        if (width != 320 || std::abs(height) != 240 || bytesPerPixel < 3 || bmp.size() < start + stride * 240)
            return {};
        std::vector<uint32_t> colours;
        for (int y : {60, 180}) {
            size_t at = start + stride * (height > 0 ? 239 - y : y) + bytesPerPixel * 160;
            colours.push_back(field(at, 3)); // blue, green, red
        }
        return colours;
    }

    TempDir dir_;
    char *cwd_ = nullptr;
};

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

TEST_F(ShownWindow, TheWindowAndAScreenshotHoldTheNewestFrameWithItsOwnPalette)
{
    struct Step {
        const char *name;
        std::vector<int> frames; // handed off back to back
    };
    const Step steps[] = {
        {"one frame", {1}},
        {"the next one", {2}},
        {"two before the window looks", {3, 4}},
        {"three before the window looks", {5, 6, 7}},
        {"one after a run of them", {8}},
    };
    const TestFrame between(15); // set after each step's frames, never handed off
    uint8_t *video = pc_flat(0xA0000);
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        for (int k : step.frames) {
            TestFrame frame(k);
            setPalette(frame.dac);
            pc_frame_copy(video, frame.pixels, sizeof frame.pixels);
        }
        setPalette(between.dac);
        const TestFrame last(step.frames.back());
        static uint8_t pixels[64000];
        uint8_t dac[768];
        // Whether or not the window has taken it yet.
        present_newest(pixels, dac);
        EXPECT_EQ(memcmp(pixels, last.pixels, sizeof pixels), 0);
        EXPECT_EQ(memcmp(dac, last.dac, sizeof dac), 0);

        const std::vector<uint32_t> want = {last.colour(last.pixels[0]), last.colour(last.pixels[63999])};
        std::vector<uint32_t> seen;
        EXPECT_TRUE(waitFor([&] { return (seen = shown()) == want; }))
            << "the window shows " << std::hex << (seen.empty() ? 0 : seen[0]) << " and "
            << (seen.size() < 2 ? 0 : seen[1]) << ", not " << want[0] << " and " << want[1];
        // And once it has.
        present_newest(pixels, dac);
        EXPECT_EQ(memcmp(pixels, last.pixels, sizeof pixels), 0);
        EXPECT_EQ(memcmp(dac, last.dac, sizeof dac), 0);
    }
}
