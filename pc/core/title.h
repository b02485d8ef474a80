// The window's title (title.cpp): the program, its frame rate and the pacing.
#pragma once

#include <string>

#include "core/frames.h"

void title_restart(const FrameStamp &newest); // a window opened
void title_update(const FrameStamp &newest, bool paused, int pacing);
std::string title_text(const std::string &program, int fps, int pacing, bool paused, bool recording = false);
