// Presentation (present.cpp): pause and pacing before a frame, the newest
// picture handed to the window, and the window opened and closed by mode.
#pragma once

#include <cstdint>

#include "core/frames.h"

void present_reset();
void present_wait_turn(); // program thread, before a frame reaches the screen
void present_hand_off(const FrameStamp &stamp);
void present_set_mode(int mode);
void present_poll(); // machine thread: shows the newest picture
void present_toggle_pause();
void present_resume();
bool present_paused();
// The newest picture handed to the window, with its palette.
void present_newest(uint8_t pixels[64000], uint8_t dac[768]);
// The pacing steps: the starting rate halved down to 9 and doubled, then
// unpaced (0). A start of 0 climbs the ladder of 35.
int pacing_slower(int fps, int start);
int pacing_faster(int fps, int start);
int present_pacing(); // frames per second now, 0 = unpaced
void present_set_pacing(int fps);
