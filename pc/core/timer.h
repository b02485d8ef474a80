// Timer and clock (timer.cpp).
#pragma once

void timer_reset();
void timer_poll(); // real-time ticks that are due
int timer_ms_to_next_tick();
void timer_after_frame(); // the virtual timer's ticks
