// The keyboard and timer handlers on the virtual PC, fed real scan codes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../pc/machine.h"
#include "../src/render.h"

namespace {

// Gives each caller a freshly booted PC with both handlers hooked in. The vectors are set after
// pc_boot, and animate is zeroed because it is a global that would otherwise carry its count from
// one test to the next.
void install()
{
    PcConfig config;
    config.virtualTicks = 0;
    pc_boot(config);
    keyBoardInit();
    animate.store(0);
    dos_setvect(0x09, FarPtr{pc_code_offset(myInt), pc_code_selector()});
    dos_setvect(0x1C, FarPtr{pc_code_offset(myClockTimer), pc_code_selector()});
}

// The slot order here must match the order of Case::flags below, since the two vectors are
// compared element by element.
std::vector<int> flags()
{
    std::vector<int> f;
    for (int slot : {KEY_RIGHT, KEY_LEFT, KEY_UP, KEY_DOWN, KEY_ESC, KEY_D})
        f.push_back(keyBoard[slot].load());
    return f;
}

} // namespace

TEST(KeyboardHandler, FlagsFollowScanCodeSequences)
{
    struct Case {
        const char *name;
        std::vector<uint8_t> codes;
        std::vector<int> flags; // right, left, up, down, esc, d
    };
    // A release code is the press code with bit 7 set: 0x48 | 0x80 = 0xC8.
    const std::vector<Case> cases = {
        {"nothing", {}, {0, 0, 0, 0, 0, 0}},
        {"right pressed", {0x4D}, {1, 0, 0, 0, 0, 0}},
        {"typematic repeats keep it held", {0x4B, 0x4B, 0x4B}, {0, 1, 0, 0, 0, 0}},
        {"released", {0x48, 0x48, 0xC8}, {0, 0, 0, 0, 0, 0}},
        {"grey arrows behind 0xE0", {0xE0, 0x50, 0xE0, 0x4D}, {1, 0, 0, 1, 0, 0}},
        {"grey release behind 0xE0", {0xE0, 0x50, 0xE0, 0xD0}, {0, 0, 0, 0, 0, 0}},
        {"pause sequence with 0xE1 changes nothing", {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, {0, 0, 0, 0, 0, 0}},
        {"esc stays set after release", {0x01, 0x81}, {0, 0, 0, 0, 1, 0}},
        {"d by its code, shifted too", {0x2A, 0x20, 0xAA}, {0, 0, 0, 0, 0, 1}},
        {"d released", {0x20, 0xA0}, {0, 0, 0, 0, 0, 0}},
        {"unknown keys", {0x1E, 0x9E, 0x39, 0xB9, 0x7F, 0xFF}, {0, 0, 0, 0, 0, 0}},
        {"all held at once", {0x4D, 0x4B, 0x48, 0x50, 0x01, 0x20}, {1, 1, 1, 1, 1, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Booting anew for each case keeps held flags from leaking: Esc stays set after its
        // release, so it would show up in the cases after it.
        install();
        for (uint8_t code : c.codes)
            pc_key_send(code);
        pc_keys_settle();
        EXPECT_EQ(flags(), c.flags);
        // back() on an empty vector is undefined, so the "nothing" case skips this check.
        // Elsewhere scanCode must hold the last raw byte, releases included, such as 0xC8.
        if (!c.codes.empty()) {
            EXPECT_EQ(scanCode, c.codes.back());
        }
    }
}

TEST(KeyboardHandler, AcknowledgesSoNoByteIsLost)
{
    install();
    // Many bytes in a row only all arrive when every one is acknowledged and ended.
    for (int i = 0; i < 50; i++) {
        pc_key_send(0x4D);
        pc_key_send(0xCD);
    }
    // The 100 bytes before this end on a release, so the flag is 1 only if this 101st byte arrives
    // too.
    pc_key_send(0x4D);
    pc_keys_settle();
    EXPECT_EQ(keyBoard[KEY_RIGHT].load(), 1);
    EXPECT_EQ(inp(0x60), 0x4D);
}

TEST(TimerHandler, AddsTwoPerTick)
{
    install();
    pc_timer_ticks(5);
    EXPECT_EQ(animate.load(), 10);
}

TEST(Statistics, FormatsLikeTheDosProgram)
{
    struct Case {
        int32_t frames;
        uint32_t start, end;
        const char *text;
    };
    // Ticks are hundredths of a second: 1500 - 1000 = 500 gives 5.00 seconds, and 250 / 5 = 50.00
    // fps. With no time elapsed, the rate and newline are left out.
    const Case cases[] = {
        {12, 500, 500, "12 frames in 0.00 seconds--"},
        {250, 1000, 1500, "250 frames in 5.00 seconds--50.00 fps\n"},
        {1, 0, 3, "1 frames in 0.03 seconds--33.33 fps\n"},
        // The tick difference is unsigned: a clock that wrapped still counts forward.
        {10, 0xFFFFFFF6u, 0x00000000u, "10 frames in 0.10 seconds--100.00 fps\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        char *text = nullptr;
        size_t size = 0;
        FILE *out = open_memstream(&text, &size);
        printStats(out, c.frames, c.start, c.end);
        // open_memstream sets text and size on a flush or close, so the stream is closed before
        // they are read. The buffer remains the caller's to free.
        fclose(out);
        EXPECT_EQ(std::string(text, size), c.text);
        free(text);
    }
}
