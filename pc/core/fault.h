// The injected divide fault (fault.cpp, RENDER_FAULT).
#pragma once

#include <cstdint>

void fault_after_frame(uint32_t frame);
