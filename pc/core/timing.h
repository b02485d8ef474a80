// The run's timing line (timing.cpp): when the frames of the frame loop end.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

void timing_reset();
void timing_mode_set(std::chrono::steady_clock::time_point at); // 13h: the loop starts anew
void timing_clock_read();                                       // the program looks at its clock
void timing_after_frame(std::chrono::steady_clock::time_point at);
void timing_report(); // the line on standard error, when frames were timed
// frames=N us=T fps=F shortest_us=S median_us=M longest_us=L
std::string timing_text(uint32_t *frameUs, size_t timed, uint32_t frames, int64_t totalUs);
