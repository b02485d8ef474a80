// Frames on their way out: the frame copy, captures, the virtual timer,
// scripted keys, pacing, and handing pictures to the window.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "devices.h"

namespace {

using Clock = std::chrono::steady_clock;

std::mutex frontMutex;
std::condition_variable modeCv;
uint8_t frontPixels[64000];
uint8_t frontDac[768];
uint64_t frontSerial = 0;
uint64_t shownSerial = 0;
int requestedMode = 3;
int windowMode = 3;
bool warnedNoWindow = false;

std::atomic<uint32_t> framesCopied{0};
Clock::time_point nextFrameDue;
std::map<uint32_t, std::vector<uint8_t>> keyScript;

void parseKeyScript(const std::string &script)
{
    keyScript.clear();
    std::istringstream in(script);
    std::string item;
    while (in >> item) {
        size_t colon = item.find(':');
        if (colon == std::string::npos)
            continue;
        uint32_t frame = static_cast<uint32_t>(strtoul(item.substr(0, colon).c_str(), nullptr, 10));
        std::istringstream codes(item.substr(colon + 1));
        std::string code;
        while (std::getline(codes, code, ','))
            if (!code.empty())
                keyScript[frame].push_back(static_cast<uint8_t>(strtoul(code.c_str(), nullptr, 16)));
    }
}

void sendScriptedKeys(uint32_t frame)
{
    auto it = keyScript.find(frame);
    if (it == keyScript.end())
        return;
    for (uint8_t code : it->second)
        pc_key_send(code);
    pc_keys_settle();
}

void pace()
{
    const PcConfig &config = machine_config();
    if (!window_is_open() || config.fps <= 0)
        return;
    auto period = std::chrono::nanoseconds(1000000000LL / config.fps);
    auto now = Clock::now();
    if (nextFrameDue < now - period)
        nextFrameDue = now;
    std::this_thread::sleep_until(nextFrameDue);
    nextFrameDue += period;
}

} // namespace

void present_reset()
{
    std::lock_guard<std::mutex> guard(frontMutex);
    frontSerial = shownSerial = 0;
    requestedMode = 3;
    framesCopied = 0;
    nextFrameDue = Clock::now();
    parseKeyScript(machine_config().keyScript);
}

void present_set_mode(int mode)
{
    const PcConfig &config = machine_config();
    if (mode == 0x13) {
        framesCopied = 0;
        sendScriptedKeys(0);
    }
    if (config.headless)
        return;
    std::unique_lock<std::mutex> lock(frontMutex);
    requestedMode = mode;
    lock.unlock();
    machine_wake();
    lock.lock();
    modeCv.wait_for(lock, std::chrono::seconds(10), [&] { return windowMode == requestedMode; });
}

void present_frame(bool frameCopy)
{
    static uint8_t pixels[64000];
    static uint8_t dac[768];
    vga_snapshot(pixels, dac);
    {
        std::lock_guard<std::mutex> guard(frontMutex);
        memcpy(frontPixels, pixels, sizeof pixels);
        memcpy(frontDac, dac, sizeof dac);
        frontSerial++;
    }
    machine_wake();
    if (!frameCopy)
        return;
    const PcConfig &config = machine_config();
    uint32_t index = framesCopied.fetch_add(1);
    if (!config.captureDir.empty()) {
        char name[32];
        snprintf(name, sizeof name, "/frame_%05u.png", index);
        pc_write_png(config.captureDir + name, pixels, dac);
    }
    if (config.virtualTicks > 0)
        pc_timer_ticks(config.virtualTicks);
    sendScriptedKeys(index + 1);
    pace();
    machine_frame_done(index + 1);
}

void present_poll()
{
    std::unique_lock<std::mutex> lock(frontMutex);
    if (windowMode != requestedMode) {
        int want = requestedMode;
        lock.unlock();
        if (want == 0x13) {
            if (!window_open(machine_config().scale) && !warnedNoWindow) {
                warnedNoWindow = true;
                fprintf(stderr, "render: no window could be opened; running without one\n");
            }
        } else {
            window_close();
        }
        lock.lock();
        windowMode = want;
        modeCv.notify_all();
    }
    if (window_is_open() && shownSerial != frontSerial) {
        static uint8_t pixels[64000];
        static uint8_t dac[768];
        memcpy(pixels, frontPixels, sizeof pixels);
        memcpy(dac, frontDac, sizeof dac);
        shownSerial = frontSerial;
        lock.unlock();
        window_show(pixels, dac);
    }
}

void pc_frame_copy(uint8_t *video, const uint8_t *frame, size_t bytes)
{
    for (size_t i = 0; i + 4 <= bytes; i += 4) {
        uint32_t word;
        memcpy(&word, frame + i, 4);
        memcpy(video + i, &word, 4);
    }
    present_frame(true);
}

void pc_present()
{
    present_frame(false);
}

bool pc_interactive()
{
    return window_is_open();
}

uint32_t pc_frames_shown()
{
    return framesCopied.load();
}
