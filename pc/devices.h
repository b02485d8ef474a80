// Internal wiring of the virtual PC: each device's entry points for the
// port decoder, the machine thread and the front ends.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "machine.h"
#include "pc.h"

// The machine (machine.cpp).
const PcConfig &machine_config();
void machine_ensure_booted();
// Runs an interrupt's handler; one interrupt at a time, whichever thread raises it.
void machine_raise(int vector);
// Wakes the machine thread (new key bytes, window requests).
void machine_wake();
// Called after each frame copy with the number of frames so far.
void machine_frame_done(uint32_t count);
// One line in the machine's event log, when one is kept.
void machine_log(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Vectors and the interrupt controller (interrupts.cpp).
void interrupts_reset();
void interrupts_dispatch(int vector);
void pic_write(uint8_t value);
bool pic_keyboard_in_service();
void pic_keyboard_raise();

// Keyboard controller (keyboard.cpp).
void keyboard_reset();
uint8_t keyboard_read_data();
uint8_t keyboard_read_control();
void keyboard_write_control(uint8_t value);
void keyboard_poll(); // delivers the next byte when the controller may
void bios_keyboard_handler();
void bios_keys_reset();

// Timer and clock (timer.cpp).
void timer_reset();
void timer_poll(); // real-time ticks that are due
int timer_ms_to_next_tick();

// VGA (vga.cpp).
void vga_reset();
uint8_t *vga_memory();
void vga_write_port(uint16_t port, uint8_t value);
uint8_t vga_read_port(uint16_t port);
void vga_int10(Regs *regs);
void vga_snapshot(uint8_t *pixels, uint8_t dac[768]);

// The window front end (window.cpp); all calls on the machine thread.
bool window_open(int scale);
void window_close();
bool window_is_open();
void window_poll_events();
void window_show(const uint8_t *pixels, const uint8_t dac[768]);
void window_set_title(const std::string &title);
void window_toggle_fullscreen(); // desktop fullscreen on and off

// Host keys (hostkeys.cpp): the window's own key combinations, which never
// reach the keyboard controller. Keys are SDL scancodes, mod SDL key modifiers.
enum class HostAction { none, fullscreen, screenshot, pause, slower, faster };
HostAction hostkey_action(int key, unsigned mod);
// One key event of the window: a host key gives its action once, on its
// first press; every other key goes to the keyboard controller.
HostAction hostkeys_route(int key, unsigned mod, bool down, bool repeat);
// Breaks for every key the program holds down (the window lost the keyboard).
void hostkeys_release_all();
void hostkeys_reset();

// Scan code table (scancodes.cpp): set-1 make code of an SDL scancode,
// 0 when unmapped; *extended set for the grey keys.
uint8_t scancode_for(int sdlScancode, bool *extended);

// Presentation and pacing (present.cpp).
void present_reset();
void present_frame(bool frameCopy);
void present_poll(); // machine thread: shows the newest frame
void present_set_mode(int mode);
void present_host_action(HostAction action); // screenshot, pause, pacing
// Lets a paused program go on, so that it can see the Esc of a quit.
void present_release();
bool present_paused();
// Writes the newest frame as the next free render_NNNN.png in dir;
// the file's name, or empty on failure.
std::string present_screenshot(const std::string &dir);
// The pacing steps: the starting rate halved down to 9 and doubled, then
// unpaced (0). A start of 0 climbs the ladder of 35.
int pacing_slower(int fps, int start);
int pacing_faster(int fps, int start);
int present_pacing(); // frames per second now, 0 = unpaced
std::string present_title(const std::string &program, int fps, int pacing, bool paused);
