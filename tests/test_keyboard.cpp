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

// What the handler writes to port 0x61 for the byte it read: the control
// value with bit 7 set and then as it was, which acknowledges the byte, or
// less.
enum class Ack { setThenClear, none, clearOnly, setOnly };

std::vector<uint8_t> received;
Ack ack = Ack::setThenClear;
bool endInterrupts = true;

void recordingHandler()
{
    received.push_back(inp(0x60));
    uint8_t control = inp(0x61);
    if (ack == Ack::setThenClear)
        bios_acknowledge_key();
    else if (ack == Ack::clearOnly)
        outp(0x61, control);
    else if (ack == Ack::setOnly)
        outp(0x61, control | 0x80);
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
        ack = Ack::setThenClear;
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
        Ack ack;
        bool eoi;
    };
    const Case cases[] = {
        {"no acknowledge", Ack::none, true},
        {"no end of interrupt", Ack::setThenClear, false},
        {"the control value written back without bit 7 set first", Ack::clearOnly, true},
        {"bit 7 set and never cleared", Ack::setOnly, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bootTestMachine();
        received.clear();
        ack = c.ack;
        endInterrupts = c.eoi;
        dos_setvect(9, ours(recordingHandler));
        pc_key_send(0x1E);
        pc_key_send(0x9E);
        pc_keys_settle();
        ASSERT_EQ(received, std::vector<uint8_t>{0x1E});
        // The latched byte stays at the data port until acknowledged.
        EXPECT_EQ(inp(0x60), 0x1E);

        ack = Ack::setThenClear;
        endInterrupts = true;
        bios_acknowledge_key();
        outp(0x20, 0x20);
        pc_keys_settle();
        EXPECT_EQ(received, (std::vector<uint8_t>{0x1E, 0x9E}));
    }
}

TEST_F(Keyboard, MachineKeyboardHandlerFillsTheKeyBuffer)
{
    // Presses of Q, W, E, ...: keys a person might type ahead.
    auto presses = [](int n) {
        std::vector<uint8_t> codes;
        for (int i = 0; i < n; i++)
            codes.push_back(static_cast<uint8_t>(0x10 + i));
        return codes;
    };
    struct Case {
        const char *name;
        std::vector<uint8_t> codes;
        size_t waiting;
    };
    const Case cases[] = {
        {"a press and its release", {0x1E, 0x9E}, 1},
        {"fifteen keys fill the buffer", presses(15), 15},
        {"a sixteenth key is dropped", presses(16), 15},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bootTestMachine();
        EXPECT_EQ(pc_bios_keys_waiting(), 0u);
        for (uint8_t code : c.codes)
            pc_key_send(code);
        pc_keys_settle();
        EXPECT_EQ(pc_bios_keys_waiting(), c.waiting);
        EXPECT_EQ(dos_kbhit(), 1);
    }

    // With the program's handler installed nothing reaches the buffer.
    bootTestMachine();
    dos_setvect(9, ours(recordingHandler));
    pc_key_send(0x1E);
    pc_keys_settle();
    EXPECT_EQ(pc_bios_keys_waiting(), 0u);
}
