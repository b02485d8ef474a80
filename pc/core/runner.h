// The machine's runner: what delivers interrupts and runs the window between
// the program's own steps. Each front end supplies one: a thread of its own
// on the desktop (desktop/thread.cpp), the browser's event loop in a page
// (web/loop.cpp).
#pragma once

#include <chrono>

void machine_start();
void machine_stop();
// The machine looks now (new key bytes, window requests).
void machine_wake();
// The program's thread waits until due: a sleep, or in a page the program's
// turn to yield to the browser (when due has passed, once every few
// milliseconds).
void machine_sleep_until(std::chrono::steady_clock::time_point due);
