// Scripted keys (keyscript.cpp, RENDER_KEYS).
#pragma once

#include <cstdint>
#include <string>

void keyscript_reset();
void keyscript_after_frame(uint32_t frame);
// True when text is a script: blank-separated "frame:hh,hh..." items.
bool keyscript_valid(const std::string &text);
