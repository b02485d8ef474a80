// The machine: configuration, power, and its own thread, which delivers
// interrupts and runs the window; where a quit and the host keys go.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>

#include "devices.h"

namespace {

PcConfig config;
std::atomic<bool> booted{false};
std::atomic<bool> stopping{false};
std::thread machineThread;
std::mutex bootMutex;
std::recursive_mutex irqMutex;
std::mutex wakeMutex;
std::condition_variable wakeCv;
bool woken = false;
std::atomic<int> stopSignals{0};
std::mutex logMutex;
FILE *logFile = nullptr;

// Ctrl-C, a closed terminal, kill or a service manager: the first asks the
// program to end as Esc does; the second ends the process at once.
void onStopSignal(int)
{
    if (stopSignals.fetch_add(1) >= 1)
        _exit(255);
}

void hookSignals()
{
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal ignored by whoever started us (nohup, a background job) stays ignored.
        struct sigaction old = {};
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        sigaction(sig, &action, nullptr);
    }
    // Past a file-size limit a write fails with EFBIG, and the caller says so.
    signal(SIGXFSZ, SIG_IGN);
}

void machineLoop()
{
    int escSent = 0;
    while (!stopping.load()) {
        if (window_is_open())
            window_poll_events();
        if (stopSignals.load() > escSent) {
            escSent = stopSignals.load();
            machine_request_quit();
        }
        timer_poll();
        keyboard_poll();
        present_poll();

        int wait = timer_ms_to_next_tick();
        if (window_is_open() && wait > 4)
            wait = 4;
        std::unique_lock<std::mutex> lock(wakeMutex);
        wakeCv.wait_for(lock, std::chrono::milliseconds(wait), [] { return woken; });
        woken = false;
    }
    window_close();
}

void refuseSetting(const char *name, const char *value, const char *accepted, const char *fallback)
{
    fprintf(stderr, "render: %s=%s ignored: expected %s; using %s\n", name, value, accepted, fallback);
}

// A setting read as a whole number in a range; anything else is said and
// the fallback used.
struct IntSetting {
    const char *name;
    int low, high;
    const char *accepted;
    int fallback;
    const char *fallbackText;
};

int envInt(const IntSetting &setting)
{
    const char *value = getenv(setting.name);
    if (!value || !*value)
        return setting.fallback;
    char *end = nullptr;
    errno = 0;
    long parsed = strtol(value, &end, 10);
    if (*end != '\0' || errno != 0 || parsed < setting.low || parsed > setting.high) {
        refuseSetting(setting.name, value, setting.accepted, setting.fallbackText);
        return setting.fallback;
    }
    return static_cast<int>(parsed);
}

const IntSetting FPS = {"RENDER_FPS", 0, 100000, "a whole number of frames a second, 0 (unpaced) to 100000", 35, "35"};
const IntSetting TIMER = {"RENDER_TIMER", 0, 100000, "a whole number of ticks after each frame, 0 to 100000", -1, "the real timer"};
const IntSetting SCALE = {"RENDER_SCALE", 1, 16, "a whole factor from 1 to 16, or fit", 3, "3"};
const IntSetting FAULT = {"RENDER_FAULT", 0, 100000, "a whole number of frames, 0 to 100000", -1, "no fault"};

} // namespace

PcConfig pc_config_from_env()
{
    PcConfig c;
    const char *video = getenv("RENDER_VIDEO");
    bool noVideo = video && strcmp(video, "none") == 0;
    if (video && *video && !noVideo)
        refuseSetting("RENDER_VIDEO", video, "none", "a window when there is a display");
    bool display = (getenv("DISPLAY") && *getenv("DISPLAY")) ||
                   (getenv("WAYLAND_DISPLAY") && *getenv("WAYLAND_DISPLAY"));
    c.headless = !display || noVideo;
    c.fps = envInt(FPS);
    c.virtualTicks = envInt(TIMER);
    const char *scale = getenv("RENDER_SCALE");
    c.scale = scale && strcmp(scale, "fit") == 0 ? 0 : envInt(SCALE);
    if (const char *capture = getenv("RENDER_CAPTURE"))
        c.capture = capture;
    if (const char *keys = getenv("RENDER_KEYS")) {
        if (keyscript_valid(keys))
            c.keyScript = keys;
        else
            refuseSetting("RENDER_KEYS", keys, "\"F:hh,hh ...\" (a frame, a colon, hex scan codes)", "none");
    }
    if (const char *log = getenv("RENDER_PCLOG"))
        c.logPath = log;
    c.faultAfterFrames = envInt(FAULT);
    return c;
}

const PcConfig &machine_config()
{
    machine_ensure_booted();
    return config;
}

static void stopThread()
{
    if (!machineThread.joinable())
        return;
    // exit() called on the machine thread itself (a library giving up)
    // cannot wait for it.
    if (machineThread.get_id() == std::this_thread::get_id()) {
        machineThread.detach();
        return;
    }
    stopping = true;
    machine_wake();
    machineThread.join();
    stopping = false;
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
    // A reset: the thread stops first, so that no interrupt runs mid-reset.
    stopThread();
    config = newConfig;
    {
        std::lock_guard<std::mutex> lock(logMutex);
        if (logFile)
            fclose(logFile);
        logFile = config.logPath.empty() ? nullptr : fopen(config.logPath.c_str(), "w");
        if (!config.logPath.empty() && !logFile) {
            std::string accepted = std::string("a file that can be written (") + strerror(errno) + ")";
            refuseSetting("RENDER_PCLOG", config.logPath.c_str(), accepted.c_str(), "no log");
        }
    }
    bool first = !booted.exchange(true);
    resetDevices();
    if (first) {
        atexit(pc_power_off);
        hookSignals();
    }
    machineThread = std::thread(machineLoop);
}

void machine_ensure_booted()
{
    if (!booted.load())
        pc_boot(pc_config_from_env());
}

void pc_power_off()
{
    std::lock_guard<std::mutex> guard(bootMutex);
    stopThread();
    capture_finish();
    timing_report();
}

void machine_raise(int vector)
{
    std::lock_guard<std::recursive_mutex> guard(irqMutex);
    interrupts_dispatch(vector);
}

void machine_wake()
{
    {
        std::lock_guard<std::mutex> lock(wakeMutex);
        woken = true;
    }
    wakeCv.notify_one();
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
