// The host's side of the virtual PC: how it is configured, started and
// driven by the front ends and by tests. The DOS program never includes this.
#pragma once

#include <cstdint>
#include <string>

struct PcConfig {
    bool headless = true;      // no window even when a display exists
    int fps = 35;              // pacing of a window; 0 paces nothing
    int virtualTicks = -1;     // >= 0: timer ticks raised after each frame, none otherwise
    int scale = 3;             // whole window factor; 0 scales freely
    std::string capture;       // non-empty: every frame, in the format its name asks for (desktop/capture.cpp)
    std::string keyScript;     // "frame:code[,code...] ..." scan codes fed after frames
    std::string logPath;       // non-empty: mode sets and vector changes, one line each
    int faultAfterFrames = -1; // >= 0: a divide fault in the program after that many frames
};

// Reads the RENDER_* settings (core/settings.cpp); a display is wanted when
// DISPLAY or WAYLAND_DISPLAY is set.
PcConfig pc_config_from_env();
// The settings as the markdown table of README.md's "Host settings".
std::string pc_settings_table();

// A window that shows every frame at once, at factor 1, on the virtual
// timer with no ticks: what tests and the benchmark watch a window by.
PcConfig pc_config_watched_window();

// Starts the machine with a configuration, or resets a started machine to
// power-on state (tests). Without a call the machine starts from the
// environment on first use.
void pc_boot(const PcConfig &config);
void pc_power_off();

// Keyboard controller input: scan code bytes as the keyboard sends them.
void pc_key_send(uint8_t code);
// Waits until every byte sent so far has been delivered and acknowledged,
// or until the controller is stuck waiting (no ack / no end-of-interrupt).
void pc_keys_settle();
// Raises the timer interrupt n times at once (tests and the virtual timer).
void pc_timer_ticks(int n);

// Device state for tests and front ends.
int pc_video_mode();
void pc_dac_read(uint8_t rgb[768]);
uint32_t pc_frames_shown();
size_t pc_bios_keys_waiting();
