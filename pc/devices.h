// Internal wiring of the virtual PC: each device's entry points for the
// port decoder, the machine thread and the front ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "machine.h"
#include "pc.h"

// The window's own key combinations (hostkeys.cpp), which never reach the
// keyboard controller.
enum class HostAction { none, fullscreen, screenshot, record, pause, slower, faster };

// A finished frame: how many frames the program has finished since it set
// mode 13h (0: the mode set itself), and when.
struct FrameStamp {
    uint32_t count = 0;
    std::chrono::steady_clock::time_point at;
};

// The machine (machine.cpp).
const PcConfig &machine_config();
void machine_ensure_booted();
// Runs an interrupt's handler; one interrupt at a time, whichever thread raises it.
void machine_raise(int vector);
// Asks the program to end as a person would: Esc pressed and released. A
// paused program goes on, so that it sees the key.
void machine_request_quit();
// Carries out a host key in the room it belongs to.
void machine_host_action(HostAction action);
// One line in the machine's event log, when one is kept.
void machine_log(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The machine's runner: what delivers interrupts and runs the window between
// the program's own steps; its own thread (thread.cpp) or a page's event
// loop (webloop.cpp).
void machine_start();
void machine_stop();
// The machine looks now (new key bytes, window requests).
void machine_wake();
// The program's thread waits until due: a sleep, or in a page the program's
// turn to yield to the browser, even when due has passed.
void machine_sleep_until(std::chrono::steady_clock::time_point due);

// Frames (frames.cpp): where the machine learns that a frame is finished
// or a mode is set, and tells each room below in turn.
void frames_reset();
void frames_mode_set(int mode); // after the video BIOS has set it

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
// What a keyboard handler does through port 0x61 with the byte it read, so
// that the controller may present the next one.
void bios_acknowledge_key();
void bios_keyboard_handler();
void bios_keys_reset();

// Timer and clock (timer.cpp).
void timer_reset();
void timer_poll(); // real-time ticks that are due
int timer_ms_to_next_tick();
void timer_after_frame(); // the virtual timer's ticks

// VGA (vga.cpp).
void vga_reset();
void vga_write_port(uint16_t port, uint8_t value);
uint8_t vga_read_port(uint16_t port);
void vga_int10(Regs *regs);
void vga_snapshot(uint8_t *pixels, uint8_t dac[768]);
// 6-bit DAC values as the 8-bit colours a screen or a file shows: v * 255 / 63, rounded.
void vga_dac_to_rgb8(const uint8_t dac[768], uint8_t rgb[768]);

// Presentation (present.cpp): pause and pacing before a frame, the newest
// picture handed to the window, and the window opened and closed by mode.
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

// The window's title (title.cpp): the program, its frame rate and the pacing.
void title_restart(const FrameStamp &newest); // a window opened
void title_update(const FrameStamp &newest, bool paused, int pacing);
std::string title_text(const std::string &program, int fps, int pacing, bool paused, bool recording = false);

// Captures (capture.cpp; the formats in capture.h): RENDER_CAPTURE's frames and screenshots.
void capture_reset(); // finishes the capture in progress and starts the configured one
void capture_frame(uint32_t index); // video memory as it stands, frames from 0
void capture_finish();
// Writes the newest picture of the window as the next free render_NNNN.png
// in dir and says so on standard error; the file's name, or empty on failure.
std::string capture_screenshot(const std::string &dir);
// Starts recording the window's frames to the next free render_NNNN.gif in
// dir, or completes the recording in progress; each said on standard error.
// The name started, or empty.
std::string capture_toggle_recording(const std::string &dir);
bool capture_recording();

// The run's timing line (timing.cpp): when the frames of the frame loop end.
void timing_reset();
void timing_mode_set(std::chrono::steady_clock::time_point at); // 13h: the loop starts anew
void timing_clock_read();                                       // the program looks at its clock
void timing_after_frame(std::chrono::steady_clock::time_point at);
void timing_report(); // the line on standard error, when frames were timed
// frames=N us=T fps=F shortest_us=S median_us=M longest_us=L
std::string timing_text(uint32_t *frameUs, size_t timed, uint32_t frames, int64_t totalUs);

// Scripted keys (keyscript.cpp, RENDER_KEYS).
void keyscript_reset();
void keyscript_after_frame(uint32_t frame);
// True when text is a script: blank-separated "frame:hh,hh..." items.
bool keyscript_valid(const std::string &text);

// The injected divide fault (fault.cpp, RENDER_FAULT).
void fault_after_frame(uint32_t frame);

// The window front end (window.cpp, or the page's canvas in webcanvas.cpp);
// all calls on the machine's runner.
bool window_display_present(); // a window could be shown at all
bool window_open(int scale);
void window_close();
bool window_is_open();
void window_poll_events();
void window_show(const uint8_t *pixels, const uint8_t dac[768]);
void window_set_title(const std::string &title);
void window_toggle_fullscreen(); // desktop fullscreen on and off

// Host keys (hostkeys.cpp). Keys are SDL scancodes, mod SDL key modifiers.
HostAction hostkey_action(int key, unsigned mod);
// One key event of the window: a host key gives its action once, on its
// first press; every other key goes to the keyboard controller.
HostAction hostkeys_route(int key, unsigned mod, bool down, bool repeat);
// Breaks for every key the program holds down (the window lost the keyboard).
void hostkeys_release_all();
void hostkeys_reset();

// The page's keys (webkeys.cpp), by KeyboardEvent.code; the page's host
// keys and held keys stand behind hostkeys_release_all and hostkeys_reset
// there. A host key combination gives its action on its first press and no
// scan code; every other key in the table goes to the keyboard controller,
// the grey keys with the 0xE0 prefix. True when the browser should not act
// on the key.
bool webkeys_route(const char *code, bool ctrl, bool alt, bool meta, bool down, bool repeat);

// Scan code table (scancodes.cpp): set-1 make code of an SDL scancode,
// 0 when unmapped; *extended set for the grey keys.
uint8_t scancode_for(int sdlScancode, bool *extended);
