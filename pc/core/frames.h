// Frames (frames.cpp): where the machine learns that a frame is finished
// or a mode is set, and tells each frame listener in turn.
#pragma once

#include <chrono>
#include <cstdint>

// A finished frame: how many frames the program has finished since it set
// mode 13h (0: the mode set itself), and when.
struct FrameStamp {
    uint32_t count = 0;
    std::chrono::steady_clock::time_point at;
};

void frames_reset();
void frames_mode_set(int mode); // after the video BIOS has set it
