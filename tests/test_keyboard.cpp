// The virtual PC's devices as the program sees them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "../pc/pc.h"
#include "../pc/machine.h"
#include "../pc/core/keyboard.h"
#include "e2e.h"

namespace {

std::vector<uint8_t> received;
std::atomic<int> ticks{0};
bool ackBytes = true;
bool endInterrupts = true;

void recordingHandler()
{
    received.push_back(inp(0x60));
    if (ackBytes)
        bios_acknowledge_key();
    if (endInterrupts)
        outp(0x20, 0x20);
}

void countingTimer()
{
    ticks++;
}

FarPtr ours(IsrHandler h)
{
    return FarPtr{pc_code_offset(h), pc_code_selector()};
}

class Pc : public ::testing::Test {
protected:
    void SetUp() override
    {
        bootTestMachine();
        received.clear();
        ticks = 0;
        ackBytes = true;
        endInterrupts = true;
    }
};

} // namespace

TEST_F(Pc, DacTakesThreeBytesPerEntryAndAdvances)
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

TEST_F(Pc, BiosReadsDacBlock)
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

TEST_F(Pc, ModeSetSwitchesAndClearsVideoMemory)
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

TEST_F(Pc, OtherPortsReadAllOnes)
{
    EXPECT_EQ(inp(0x3F8), 0xFF);
    EXPECT_EQ(inp(0x378), 0xFF);
    outp(0x3F8, 1); // ignored, must not disturb anything
    EXPECT_EQ(inp(0x3F8), 0xFF);
}

TEST_F(Pc, VectorsReadBackAsSetAndStartWithTheMachinesHandlers)
{
    FarPtr keyboard = dos_getvect(9);
    EXPECT_NE(keyboard.selector, pc_code_selector());
    FarPtr mine = ours(recordingHandler);
    dos_setvect(9, mine);
    FarPtr back = dos_getvect(9);
    EXPECT_EQ(back.offset, mine.offset);
    EXPECT_EQ(back.selector, mine.selector);
    dos_setvect(9, keyboard);
    EXPECT_EQ(dos_getvect(9).offset, keyboard.offset);
}

TEST_F(Pc, KeyboardDeliversEveryByteInOrder)
{
    dos_setvect(9, ours(recordingHandler));
    for (uint8_t code : {0xE0, 0x48, 0xE0, 0xC8, 0x01})
        pc_key_send(code);
    pc_keys_settle();
    EXPECT_EQ(received, (std::vector<uint8_t>{0xE0, 0x48, 0xE0, 0xC8, 0x01}));
}

TEST_F(Pc, NextByteWaitsForAcknowledgeAndEndOfInterrupt)
{
    struct Case {
        const char *name;
        bool ack;
        bool eoi;
    };
    const Case cases[] = {{"no acknowledge", false, true}, {"no end of interrupt", true, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bootTestMachine();
        received.clear();
        ackBytes = c.ack;
        endInterrupts = c.eoi;
        dos_setvect(9, ours(recordingHandler));
        pc_key_send(0x1E);
        pc_key_send(0x9E);
        pc_keys_settle();
        ASSERT_EQ(received, std::vector<uint8_t>{0x1E});
        // The latched byte stays at the data port until acknowledged.
        EXPECT_EQ(inp(0x60), 0x1E);

        ackBytes = endInterrupts = true;
        bios_acknowledge_key();
        outp(0x20, 0x20);
        pc_keys_settle();
        EXPECT_EQ(received, (std::vector<uint8_t>{0x1E, 0x9E}));
    }
}

TEST_F(Pc, MachineKeyboardHandlerFillsTheKeyBuffer)
{
    EXPECT_EQ(pc_bios_keys_waiting(), 0u);
    pc_key_send(0x1E);
    pc_key_send(0x9E);
    pc_keys_settle();
    EXPECT_EQ(pc_bios_keys_waiting(), 1u);
    EXPECT_EQ(dos_kbhit(), 1);

    // With the program's handler installed nothing reaches the buffer.
    bootTestMachine();
    dos_setvect(9, ours(recordingHandler));
    pc_key_send(0x1E);
    pc_keys_settle();
    EXPECT_EQ(pc_bios_keys_waiting(), 0u);
}

TEST_F(Pc, VirtualTimerRaisesItsTicksAfterEachFrame)
{
    PcConfig config;
    config.virtualTicks = 3;
    pc_boot(config);
    dos_setvect(0x1C, ours(countingTimer));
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

TEST_F(Pc, FrameCopyMovesTheWholeFrame)
{
    static uint8_t frame[64000];
    for (int i = 0; i < 64000; i++)
        frame[i] = static_cast<uint8_t>(i * 7);
    pc_frame_copy(pc_flat(0xA0000), frame, sizeof frame);
    EXPECT_EQ(0, memcmp(pc_flat(0xA0000), frame, sizeof frame));
}

TEST(PcTextStreams, EveryByteReadsBackAsWritten)
{
    TempDir dir;
    std::string name = (dir.path() / "bytes").string();
    FILE *out = dos_fopen(name.c_str(), "w");
    ASSERT_NE(out, nullptr);
    for (int b = 0; b < 256; b++)
        fprintf(out, "%c", b);
    fprintf(out, "%c%c%c", 0x0D, 0x0D, 0x0A); // a lone CR before a line end
    ASSERT_EQ(fclose(out), 0);

    std::string raw = dir.read("bytes");
    // Only 0x0A grows a 0x0D in front of it.
    ASSERT_EQ(raw.size(), 256u + 1 + 4);
    EXPECT_EQ(raw.substr(9, 3), std::string("\x09\x0D\x0A", 3));

    FILE *in = dos_fopen(name.c_str(), "r");
    ASSERT_NE(in, nullptr);
    std::string back;
    char c;
    while (fscanf(in, "%c", &c) == 1)
        back.push_back(c);
    fclose(in);
    std::string expected;
    for (int b = 0; b < 256; b++)
        expected.push_back(static_cast<char>(b));
    expected += "\x0D\x0D\x0A";
    EXPECT_EQ(back, expected);
}

TEST(PcTextStreams, ReadsFilesWrittenOnDos)
{
    TempDir dir;
    dir.write("dos.txt", std::string("12\r\n-7\r\n\r\x1A", 10));
    FILE *in = dos_fopen((dir.path() / "dos.txt").c_str(), "r");
    ASSERT_NE(in, nullptr);
    long a = 0, b = 0;
    EXPECT_EQ(fscanf(in, "%ld\n%ld", &a, &b), 2);
    EXPECT_EQ(a, 12);
    EXPECT_EQ(b, -7);
    // The pair reads as a line end; a lone CR and the end-of-file byte as themselves.
    EXPECT_EQ(fgetc(in), 0x0A);
    EXPECT_EQ(fgetc(in), 0x0D);
    EXPECT_EQ(fgetc(in), 0x1A);
    EXPECT_EQ(fgetc(in), EOF);
    fclose(in);
    EXPECT_EQ(dos_fopen((dir.path() / "missing").c_str(), "r"), nullptr);
}
