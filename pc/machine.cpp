// The machine: configuration, power, interrupts raised one at a time, the
// event log; where a quit and the host keys go. What runs it between the
// program's own steps is its runner: a thread of its own (thread.cpp), or
// the browser's event loop in a page (webloop.cpp).
#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "devices.h"

namespace {

// Reads the settings, resets the devices between a stop and a start of the runner, and serves
// interrupts, the log, quitting and the host keys. pc_boot is called outright, or by
// machine_ensure_booted on first use with the settings of the environment. The configuration, the
// booted flag and the log file are the state these share.
PcConfig config;
std::atomic<bool> booted{false};
std::mutex bootMutex;
// Recursive, so that a handler can raise a further interrupt on its own thread while other threads
// wait.
std::recursive_mutex irqMutex;
std::mutex logMutex;
FILE *logFile = nullptr;

// Unset, empty, negative, above 100000 or followed by other text gives the fallback: "35" is 35,
// "35x" is not taken. A fallback of -1 thus can't be typed as a value.
int envInt(const char *name, int fallback)
{
    const char *value = getenv(name);
    if (!value || !*value)
        return fallback;
    char *end = nullptr;
    long parsed = strtol(value, &end, 10);
    if (*end != '\0' || parsed < 0 || parsed > 100000)
        return fallback;
    return static_cast<int>(parsed);
}

} // namespace

PcConfig pc_config_from_env()
{
    PcConfig c;
    const char *video = getenv("RENDER_VIDEO");
    c.headless = !window_display_present() || (video && strcmp(video, "none") == 0);
    c.fps = envInt("RENDER_FPS", 35);
    c.virtualTicks = envInt("RENDER_TIMER", -1);
    // "fit" and 0 both scale freely; 40 is cut to 16, and a word other than "fit" gives 3.
    const char *scale = getenv("RENDER_SCALE");
    if (scale && strcmp(scale, "fit") == 0)
        c.scale = 0;
    else
        c.scale = envInt("RENDER_SCALE", 3);
    if (c.scale > 16)
        c.scale = 16;
    if (const char *capture = getenv("RENDER_CAPTURE"))
        c.capture = capture;
    if (const char *keys = getenv("RENDER_KEYS"))
        c.keyScript = keys;
    if (const char *log = getenv("RENDER_PCLOG"))
        c.logPath = log;
    if (getenv("RENDER_FAULT"))
        c.faultAfterFrames = envInt("RENDER_FAULT", -1);
    return c;
}

const PcConfig &machine_config()
{
    machine_ensure_booted();
    return config;
}

static void resetDevices()
{
    interrupts_reset();
    keyboard_reset();
    bios_keys_reset();
    timer_reset();
    vga_reset();
    frames_reset();
    timing_reset();
    present_reset();
    hostkeys_reset();
    capture_reset();
    keyscript_reset();
}

void pc_boot(const PcConfig &newConfig)
{
    std::lock_guard<std::mutex> guard(bootMutex);
    // A reset: the runner stops first, so that no interrupt runs mid-reset.
    machine_stop();
    config = newConfig;
    {
        std::lock_guard<std::mutex> lock(logMutex);
        if (logFile)
            fclose(logFile);
        logFile = config.logPath.empty() ? nullptr : fopen(config.logPath.c_str(), "w");
    }
    // The flag goes up before the devices are reset, because keyscript_reset calls machine_config:
    // with the flag still down that would enter pc_boot again and block on bootMutex, held here.
    bool first = !booted.exchange(true);
    resetDevices();
    if (first)
        atexit(pc_power_off);
    machine_start();
}

void machine_ensure_booted()
{
    if (!booted.load())
        pc_boot(pc_config_from_env());
}

void pc_power_off()
{
    std::lock_guard<std::mutex> guard(bootMutex);
    machine_stop();
    capture_finish();
    timing_report();
}

void machine_raise(int vector)
{
    std::lock_guard<std::recursive_mutex> guard(irqMutex);
    interrupts_dispatch(vector);
}

void machine_log(const char *format, ...)
{
    std::lock_guard<std::mutex> lock(logMutex);
    if (!logFile)
        return;
    va_list args;
    va_start(args, format);
    vfprintf(logFile, format, args);
    va_end(args);
    fputc('\n', logFile);
    // Flushed at each line, so that the log stands up to the last event if the process dies.
    fflush(logFile);
}

void machine_request_quit()
{
    // Resumed first, since a paused program is held at its frame and would not get to the key. The
    // bytes are Escape's make and its break, 0x01 | 0x80 = 0x81.
    present_resume();
    pc_key_send(0x01);
    pc_key_send(0x81);
}

void machine_host_action(HostAction action)
{
    switch (action) {
    case HostAction::fullscreen:
        window_toggle_fullscreen();
        break;
    case HostAction::screenshot:
        capture_screenshot(".");
        break;
    case HostAction::record:
        capture_toggle_recording(".");
        break;
    case HostAction::pause:
        present_toggle_pause();
        break;
    case HostAction::slower:
        present_set_pacing(pacing_slower(present_pacing(), config.fps));
        break;
    case HostAction::faster:
        present_set_pacing(pacing_faster(present_pacing(), config.fps));
        break;
    case HostAction::none:
        break;
    }
}
