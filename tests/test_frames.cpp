// Every finished frame, copied into video memory or drawn there straight,
// reaches each frame listener in turn: the count, the capture, the virtual timer,
// the scripted keys and the injected fault.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "../pc/pc.h"
#include "../pc/machine.h"
#include "../pc/core/keyboard.h"
#include "e2e.h"

namespace {

// Shared by the timer handler, the keyboard handler and the test body. It outlives a boot, so the
// test zeroes it before hooking the handlers.
std::atomic<int> ticks{0};
std::mutex keysMutex;
// Pairing each byte with the tick count lets the test check when a key came as well as which one.
std::vector<std::pair<int, uint8_t>> keys; // the ticks so far when a byte came, and the byte

void countingTimer()
{
    ticks++;
}

// Reads the scan code from port 0x60, acknowledges it, then sends the end-of-interrupt command to
// port 0x20, without which the interrupt controller holds back further keys.
void recordingKeyboard()
{
    uint8_t code = inp(0x60);
    bios_acknowledge_key();
    outp(0x20, 0x20);
    std::lock_guard<std::mutex> guard(keysMutex);
    keys.push_back({ticks.load(), code});
}

FarPtr ours(IsrHandler h)
{
    return FarPtr{pc_code_offset(h), pc_code_selector()};
}

// A frame of one colour, finished one way or the other.
void finishFrame(bool copy, uint8_t colour)
{
    // Static, to keep 64000 bytes (320 x 200) off the stack.
    static uint8_t frame[64000];
    if (copy) {
        memset(frame, colour, sizeof frame);
        pc_frame_copy(pc_flat(0xA0000), frame, sizeof frame);
    } else {
        // Drawing straight into video memory does not end a frame; pc_present does, where the
        // other way needs only the copy.
        memset(pc_flat(0xA0000), colour, 64000);
        pc_present();
    }
}

const char *way(bool copy)
{
    return copy ? "pc_frame_copy" : "pc_present";
}

} // namespace

TEST(Frames, CopiedAndPresentedFramesReachEveryRoom)
{
    for (bool copy : {true, false}) {
        SCOPED_TRACE(way(copy));
        TempDir dir;
        PcConfig config;
        // Two ticks come with each finished frame, so three frames give 6.
        config.virtualTicks = 2;
        config.capture = dir.path().string();
        // Each entry is a frame number and hexadecimal scan codes: 1E after frame 0, then 30 and
        // B0 after frame 2.
        config.keyScript = "0:1e 2:30,b0";
        pc_boot(config);
        ticks = 0;
        keys.clear();
        // Both handlers go in before the mode set, because the key for frame 0 comes during that
        // call.
        dos_setvect(0x1C, ours(countingTimer));
        dos_setvect(9, ours(recordingKeyboard));

        setVideoMode(0x13);
        {
            std::lock_guard<std::mutex> guard(keysMutex);
            EXPECT_EQ(keys, (std::vector<std::pair<int, uint8_t>>{{0, 0x1E}})) << "frame 0 is the mode set";
        }
        for (int f = 0; f < 3; f++) {
            setDac(1, static_cast<uint8_t>(20 * f), 0, 0);
            finishFrame(copy, static_cast<uint8_t>(f + 1));
        }
        EXPECT_EQ(pc_frames_shown(), 3u);
        EXPECT_EQ(ticks.load(), 6);
        {
            std::lock_guard<std::mutex> guard(keysMutex);
            // The keys after frame 2 come once its ticks are in.
            EXPECT_EQ(keys, (std::vector<std::pair<int, uint8_t>>{{0, 0x1E}, {4, 0x30}, {4, 0xB0}}));
        }
        // Capture files number finished frames from 0, while the key script counts the mode set as
        // 0: frame_00001.png is the script's frame 2.
        for (int f = 0; f < 3; f++) {
            SCOPED_TRACE(f);
            char name[32];
            snprintf(name, sizeof name, "frame_%05d.png", f);
            Capture cap = readCapture((dir.path() / name).string());
            ASSERT_TRUE(cap.ok);
            EXPECT_EQ(cap.index, std::vector<uint8_t>(64000, static_cast<uint8_t>(f + 1)));
            // Byte 3 is the red of entry 1, scaled from 0..63 to 0..255 and rounded to nearest: 20
            // gives 5131 / 63 = 81, and 40 gives 162.
            EXPECT_EQ(cap.rgb[3], (20 * f * 255 + 31) / 63) << "the palette of its own frame";
        }
        EXPECT_FALSE(dir.exists("frame_00003.png"));

        // A mode set counts from 0 again.
        setVideoMode(0x13);
        EXPECT_EQ(pc_frames_shown(), 0u);
        setVideoMode(0x03);
    }
}

TEST(Frames, CopyMovesTheWholeFrame)
{
    bootTestMachine();
    static uint8_t frame[64000];
    // As 7 is odd, the pattern takes all 256 values before it repeats, so a copy shifted by less
    // than 256 bytes would not match.
    for (int i = 0; i < 64000; i++)
        frame[i] = static_cast<uint8_t>(i * 7);
    pc_frame_copy(pc_flat(0xA0000), frame, sizeof frame);
    EXPECT_EQ(0, memcmp(pc_flat(0xA0000), frame, sizeof frame));
}

TEST(Frames, CaptureThatCannotBeWrittenLeavesTheRunGoing)
{
    TempDir dir;
    PcConfig config;
    config.virtualTicks = 0;
    // This directory is never created, so the capture cannot open its first file.
    config.capture = (dir.path() / "missing").string();
    pc_boot(config);
    setVideoMode(0x13);
    testing::internal::CaptureStderr();
    finishFrame(true, 1);
    finishFrame(false, 2);
    // Exact equality shows that the failure is reported once, for frame 0, though two frames are
    // finished.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "render: cannot write capture " + (dir.path() / "missing").string() +
                  "/frame_00000.png: No such file or directory\n");
    EXPECT_EQ(pc_frames_shown(), 2u);
    EXPECT_FALSE(dir.exists("missing"));
    setVideoMode(0x03);
}

TEST(FramesDeathTest, InjectedFaultEndsTheProgramAfterItsFrame)
{
    for (bool copy : {true, false}) {
        SCOPED_TRACE(way(copy));
        // The block runs in a child process, so neither its boot nor its exit touches this one.
        // The anchored pattern has no room for "after frame 2", which proves that the fault
        // strikes inside the second finishFrame; exit(0) would give the wrong status if it never
        // came.
        EXPECT_EXIT(
            {
                PcConfig config;
                config.virtualTicks = 0;
                config.faultAfterFrames = 2;
                pc_boot(config);
                setVideoMode(0x13);
                dos_clock(); // a timed loop, as the walk-through's
                finishFrame(copy, 1);
                fprintf(stderr, "after frame 1\n");
                finishFrame(copy, 2);
                fprintf(stderr, "after frame 2\n");
                exit(0);
            },
            // The fault says so, and the run's timing line still ends it.
            testing::ExitedWithCode(255),
            "^after frame 1\nrender: divide error in the program \\(interrupt 0\\); it ends with status 255\n"
            "render: timing frames=2 [^\n]*\n$");
    }
}
