// The keyboard controller and the machine's own keyboard handler: bytes
// delivered one at a time, each held until the handler has acknowledged it
// and ended the interrupt, and the BIOS's type-ahead buffer.
#include <gtest/gtest.h>

#include <vector>

#include "../pc/pc.h"
#include "../pc/machine.h"
#include "../pc/core/keyboard.h"
#include "e2e.h"

namespace {

std::vector<uint8_t> received;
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

FarPtr ours(IsrHandler h)
{
    return FarPtr{pc_code_offset(h), pc_code_selector()};
}

class Keyboard : public ::testing::Test {
protected:
    void SetUp() override
    {
        bootTestMachine();
        received.clear();
        ackBytes = true;
        endInterrupts = true;
    }
};

} // namespace

TEST_F(Keyboard, DeliversEveryByteInOrder)
{
    dos_setvect(9, ours(recordingHandler));
    for (uint8_t code : {0xE0, 0x48, 0xE0, 0xC8, 0x01})
        pc_key_send(code);
    pc_keys_settle();
    EXPECT_EQ(received, (std::vector<uint8_t>{0xE0, 0x48, 0xE0, 0xC8, 0x01}));
}

TEST_F(Keyboard, NextByteWaitsForAcknowledgeAndEndOfInterrupt)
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

TEST_F(Keyboard, MachineKeyboardHandlerFillsTheKeyBuffer)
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
