// The port decoder: what no device answers.
#include <gtest/gtest.h>

#include "../pc/pc.h"
#include "e2e.h"

TEST(Ports, OtherPortsReadAllOnes)
{
    bootTestMachine();
    EXPECT_EQ(inp(0x3F8), 0xFF);
    EXPECT_EQ(inp(0x378), 0xFF);
    outp(0x3F8, 1); // ignored, must not disturb anything
    EXPECT_EQ(inp(0x3F8), 0xFF);
}
