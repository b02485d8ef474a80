// The window's screenshots and recordings: what they hold and how they are named.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "../pc/pc.h"
#include "../pc/machine.h"
#include "../pc/core/capture.h"
#include "../pc/desktop/capture_writer.h"
#include "../pc/core/title.h"
#include "../pc/front/hostactions.h"
#include "e2e.h"

namespace {

// A window of SDL's dummy video driver, unpaced: a screenshot is what the
// window was handed.
void bootWithWindow()
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    PcConfig config;
    config.virtualTicks = 0;
    config.headless = false;
    config.fps = 0;
    pc_boot(config);
}

// A host action carried out in dir, as the window does it in the current directory.
std::string actInDir(HostAction action, const TempDir &dir)
{
    testing::internal::CaptureStderr();
    char *cwd = getcwd(nullptr, 0);
    EXPECT_EQ(chdir(dir.path().c_str()), 0);
    if (action == HostAction::none)
        capture_finish();
    else
        host_action_run(action);
    EXPECT_EQ(chdir(cwd), 0);
    free(cwd);
    return testing::internal::GetCapturedStderr();
}

} // namespace

TEST(Capture, ScreenshotIsTheWindowsNewestFrameWithItsPalette)
{
    bootWithWindow();
    TempDir dir;
    setVideoMode(0x13);
    ASSERT_TRUE(pc_interactive()) << "no window from SDL's dummy driver";

    // Before the first frame: the cleared screen.
    ASSERT_EQ(capture_screenshot(dir.path().string()), "render_0000.png");
    Capture blank = readCapture((dir.path() / "render_0000.png").string());
    ASSERT_TRUE(blank.ok);
    EXPECT_EQ(blank.index, std::vector<uint8_t>(64000, 0));

    setDac(1, 63, 0, 0);
    setDac(200, 10, 20, 30);
    setDac(255, 1, 62, 33);
    static uint8_t frame[64000];
    for (int i = 0; i < 64000; i++)
        frame[i] = static_cast<uint8_t>((i % 320 + i / 320) * 7);
    pc_frame_copy(pc_flat(0xA0000), frame, sizeof frame);
    uint8_t dac[768];
    pc_dac_read(dac);
    // A palette change after the frame is not on the screen yet.
    setDac(1, 0, 0, 63);

    // The next number goes past the highest present; other names do not count.
    dir.write("render_0006.png", "");
    dir.write("render_12.png", "");
    dir.write("render_99999.png", "");
    dir.write("render_abcd.png", "");
    testing::internal::CaptureStderr();
    char *cwd = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    host_action_run(HostAction::screenshot);
    ASSERT_EQ(chdir(cwd), 0);
    free(cwd);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "render: screenshot render_0007.png\n");

    Capture shot = readCapture((dir.path() / "render_0007.png").string());
    ASSERT_TRUE(shot.ok);
    EXPECT_EQ(shot.index, std::vector<uint8_t>(frame, frame + 64000));
    ASSERT_EQ(shot.rgb.size(), 768u);
    for (int i = 0; i < 256; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(shot.rgb[3 * i + 0], (dac[3 * i] * 255 + 31) / 63);
        EXPECT_EQ(shot.rgb[3 * i + 1], (dac[3 * i + 1] * 255 + 31) / 63);
        EXPECT_EQ(shot.rgb[3 * i + 2], (dac[3 * i + 2] * 255 + 31) / 63);
    }
    EXPECT_EQ(shot.rgb[3 * 1], 255);
    EXPECT_EQ(shot.rgb[3 * 200 + 1], 81); // 20 * 255 / 63 = 80.95
    EXPECT_EQ(shot.rgb[3 * 255 + 2], 134); // 33 * 255 / 63 = 133.57
    setVideoMode(0x03);
}

TEST(Capture, RecordingKeyStartsAndStopsAGifOfTheWindow)
{
    bootWithWindow();
    TempDir dir;
    setVideoMode(0x13);
    ASSERT_TRUE(pc_interactive()) << "no window from SDL's dummy driver";
    // Blank each time the test runs: the recording must start from a blank frame.
    std::vector<uint8_t> frame(64000);
    pc_frame_copy(pc_flat(0xA0000), frame.data(), frame.size());

    dir.write("render_0002.gif", "");
    dir.write("render_0005.png", ""); // a screenshot's number is not the recordings'
    EXPECT_EQ(actInDir(HostAction::record, dir), "render: recording render_0003.gif (Ctrl+Shift+F5 stops)\n");
    EXPECT_TRUE(capture_recording());
    EXPECT_EQ(title_text("render", 35, 35, false, capture_recording()), "render - recording - 35 fps (limit 35)");
    frame[100] = 7;
    pc_frame_copy(pc_flat(0xA0000), frame.data(), frame.size());
    frame[200] = 8;
    pc_frame_copy(pc_flat(0xA0000), frame.data(), frame.size());
    EXPECT_EQ(actInDir(HostAction::record, dir),
              "render: recorded render_0003.gif (Ctrl+Shift+F5 records another)\n");
    EXPECT_FALSE(capture_recording());
    pc_frame_copy(pc_flat(0xA0000), frame.data(), frame.size());

    // The end of the run completes a recording too.
    EXPECT_EQ(actInDir(HostAction::record, dir), "render: recording render_0004.gif (Ctrl+Shift+F5 stops)\n");
    EXPECT_EQ(actInDir(HostAction::none, dir), "render: recorded render_0004.gif\n");
    EXPECT_FALSE(capture_recording());

    // What the window showed when the key went down, then each frame after.
    dir.write("frames.py", "from PIL import Image, GifImagePlugin\n"
                           "GifImagePlugin.LOADING_STRATEGY = "
                           "GifImagePlugin.LoadingStrategy.RGB_AFTER_DIFFERENT_PALETTE_ONLY\n"
                           "im = Image.open('render_0003.gif')\n"
                           "for i in range(im.n_frames):\n"
                           "    im.seek(i)\n"
                           "    print(im.getpixel((100, 0)), im.getpixel((200, 0)))\n");
    RunResult r = runProgram("/usr/bin/python3", {"frames.py"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "0 0\n7 0\n7 8\n");
    setVideoMode(0x03);
}
