// The front end's window, as presentation drives it. Each front end supplies
// one (desktop/window.cpp, web/canvas.cpp); all calls on the machine's runner.
#pragma once

#include <cstdint>
#include <string>

bool window_display_present(); // a window could be shown at all
bool window_open(int scale);
void window_close();
bool window_is_open();
void window_poll_events();
// The picture shown stays as it is until the next window_show.
void window_show(const uint8_t *pixels, const uint8_t dac[768]);
void window_set_title(const std::string &title);
void window_toggle_fullscreen(); // desktop fullscreen on and off
