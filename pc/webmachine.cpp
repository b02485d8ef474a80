// PROTOTYPE: the machine on the page, single-threaded.
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include <emscripten/emscripten.h>

#include "devices.h"
#include "web.h"

namespace {

// Keeps the machine going on the browser's one thread. The program reports each frame to
// machine_frame_done, which records its checksum, then suspends through Asyncify and polls timer
// and keyboard once the browser resumes it. Settings come from pc_boot, or from the environment if
// the configuration is asked for first.
PcConfig config;
bool booted = false;
bool polling = false;
double nextFrameDue = 0;

EM_ASYNC_JS(double, webAnimationFrame, (), {
    return await new Promise(function(resolve) { requestAnimationFrame(resolve); });
});

EM_ASYNC_JS(void, webNextTask, (), {
    if (!Module.webChannel) {
        Module.webChannel = new MessageChannel();
        Module.webChannel.port1.onmessage = function() { var go = Module.webGo; Module.webGo = null; go(); };
    }
    await new Promise(function(resolve) { Module.webGo = resolve; Module.webChannel.port2.postMessage(0); });
});

int envInt(const char *name, int fallback)
{
    const char *value = getenv(name);
    if (!value || !*value)
        return fallback;
    char *end = nullptr;
    long parsed = strtol(value, &end, 10);
    // A partly numeric value such as 35x, a negative one or one above 100000 gives the fallback; 0
    // passes, which for RENDER_FPS means unpaced.
    if (*end != '\0' || parsed < 0 || parsed > 100000)
        return fallback;
    return static_cast<int>(parsed);
}

void poll()
{
    // If a poll leads back here through machine_wake, the nested call returns at once.
    if (polling)
        return;
    polling = true;
    timer_poll();
    keyboard_poll();
    polling = false;
}

} // namespace

PcConfig pc_config_from_env()
{
    PcConfig c;
    c.headless = true;
    c.fps = envInt("RENDER_FPS", 35);
    c.virtualTicks = envInt("RENDER_TIMER", -1);
    if (const char *keys = getenv("RENDER_KEYS"))
        c.keyScript = keys;
    return c;
}

const PcConfig &machine_config()
{
    machine_ensure_booted();
    return config;
}

void pc_boot(const PcConfig &newConfig)
{
    config = newConfig;
    // Set before the resets, so that machine_config called from one of them would not boot again.
    booted = true;
    interrupts_reset();
    keyboard_reset();
    bios_keys_reset();
    timer_reset();
    vga_reset();
    present_reset();
    webcanvas_open();
}

void machine_ensure_booted()
{
    if (!booted)
        pc_boot(pc_config_from_env());
}

void pc_power_off() {}

void machine_raise(int vector)
{
    interrupts_dispatch(vector);
}

void machine_wake()
{
    poll();
}

void machine_log(const char *, ...) {}

void machine_frame_done(uint32_t)
{
    webchecksums_frame(vga_memory());
    int fps = config.fps;
    if (fps <= 0) {
        webNextTask();
        poll();
        return;
    }
    double period = 1000.0 / fps;
    double now = emscripten_get_now();
    // More than a period behind (about 28.6 ms at 35 fps), the schedule restarts from now rather
    // than rushing frames to catch up.
    if (nextFrameDue < now - period)
        nextFrameDue = now;
    for (;;) {
        double at = webAnimationFrame();
        poll();
        if (at >= nextFrameDue - 1)
            break;
    }
    // Stepping from the due time, not from the moment of waking, keeps the average rate when
    // animation frames don't fall on multiples of the period.
    nextFrameDue += period;
}

int render_main(int argc, char **argv);

// A main resumed by Asyncify returns to nobody: the exit is ours to make.
int main(int argc, char **argv)
{
    exit(render_main(argc, argv));
}

// Stand-ins for the host-only rooms.
bool window_open(int) { return false; }
void window_close() {}
bool window_is_open() { return false; }
void window_poll_events() {}
void window_show(const uint8_t *, const uint8_t *) {}
void window_set_title(const std::string &) {}
void hostkeys_reset() {}
bool pc_write_png(const std::string &, const uint8_t *, const uint8_t *) { return false; }
