// The interrupt vectors as the program reads and sets them.
#include <gtest/gtest.h>

#include "../pc/pc.h"
#include "e2e.h"

namespace {

// Empty because the test needs only an address to store in the vector; it does not raise the
// interrupt.
void programHandler() {}

} // namespace

TEST(Interrupts, VectorsReadBackAsSetAndStartWithTheMachinesHandlers)
{
    bootTestMachine();
    FarPtr keyboard = dos_getvect(9);
    EXPECT_NE(keyboard.selector, pc_code_selector());
    FarPtr mine{pc_code_offset(programHandler), pc_code_selector()};
    dos_setvect(9, mine);
    FarPtr back = dos_getvect(9);
    EXPECT_EQ(back.offset, mine.offset);
    EXPECT_EQ(back.selector, mine.selector);
    // Putting the saved pointer back is checked too, through the same pair of calls.
    dos_setvect(9, keyboard);
    EXPECT_EQ(dos_getvect(9).offset, keyboard.offset);
}
