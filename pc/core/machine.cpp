// The machine: configuration, power, interrupts raised one at a time, the
// event log; where a quit goes. What runs it between the program's own
// steps is its runner: a thread of its own (desktop/thread.cpp), or the
// browser's event loop in a page (web/loop.cpp).
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "core/capture.h"
#include "core/frames.h"
#include "core/interrupts.h"
#include "core/keyboard.h"
#include "core/keyscript.h"
#include "core/machine_core.h"
#include "core/present.h"
#include "core/runner.h"
#include "core/settings.h"
#include "core/timer.h"
#include "core/timing.h"
#include "core/vga.h"
#include "machine.h"
#include "pc.h"

namespace {

// Boots, resets and shuts down the machine, and passes raised interrupts to the vector table.
// pc_boot stops the runner, takes the configuration, opens the log, resets the devices and starts
// the runner again. machine_ensure_booted does the same from the environment when nothing has
// booted yet, so entry points can call it freely.
PcConfig config;
std::atomic<bool> booted{false};
std::mutex bootMutex;
// Recursive, so that a handler may raise another interrupt on its own thread without blocking
// itself.
std::recursive_mutex irqMutex;
std::mutex logMutex;
FILE *logFile = nullptr;

} // namespace

PcConfig pc_config_watched_window()
{
    PcConfig config;
    config.virtualTicks = 0;
    config.headless = false;
    // With 0, pace() adds no wait between frames.
    config.fps = 0;
    config.scale = 1;
    return config;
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
        if (!config.logPath.empty() && !logFile) {
            std::string accepted = std::string("a file that can be written (") + strerror(errno) + ")";
            settings_refuse("RENDER_PCLOG", config.logPath.c_str(), accepted.c_str(), "no log");
        }
    }
    // Set before the devices are reset: present_reset and keyscript_reset call machine_config(),
    // which would otherwise enter pc_boot again and block on bootMutex. The old value tells the
    // first boot from later ones, so pc_power_off is registered once.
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
    // The runner stops before the capture and the timing report are finished.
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
    // Flushed line by line, so that the log keeps its last events if the process dies.
    fflush(logFile);
}

void pc_notice(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    fputs("render: ", stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
}

void machine_request_quit()
{
    // A paused program loops in present_wait_turn, so the pause is lifted before the keys are
    // sent.
    present_resume();
    pc_key_send(0x01);
    // 0x81 is 0x01 with bit 7 set; bios_keyboard_handler buffers only the first.
    pc_key_send(0x81);
}
