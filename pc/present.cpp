// Frames on their way out: the frame copy, captures, the virtual timer,
// scripted keys, pacing, pause, screenshots, and handing pictures and the
// title to the window.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "devices.h"

namespace {

using Clock = std::chrono::steady_clock;

// Carries pictures from the program's video memory to the window and holds the program to its
// frame rate. A frame copy waits out a pause, sleeps until the frame is due, copies, snapshots the
// screen into the front buffer, and then runs the frame's capture, timer ticks and scripted keys.
// present_poll takes over from there: it opens or closes the window to suit the requested mode,
// shows the newest front picture and refreshes the title. frontMutex guards the front picture, the
// serials and the modes; stampMutex and pauseMutex guard the frame stamp and the pause flag.
std::mutex frontMutex;
std::condition_variable modeCv;
uint8_t frontPixels[64000];
uint8_t frontDac[768];
// Goes up with each hand-out; a picture is waiting while shownSerial differs. Hand-outs between
// two polls overwrite one another, so after going from 5 to 8 only the last is shown.
uint64_t frontSerial = 0;
uint64_t shownSerial = 0;
// What the program asked for; present_poll brings windowMode into line with it, opening the window
// for 0x13 and closing it for anything else.
int requestedMode = 3;
int windowMode = 3;
bool warnedNoWindow = false;
uint8_t programPixels[64000]; // the program thread's snapshot of video memory
uint8_t programDac[768];

std::atomic<uint32_t> framesCopied{0};
Clock::time_point nextFrameDue;
// Frames a second, 0 for no limit. Atomic because host actions change it while pace() reads it.
std::atomic<int> pacing{35};

std::mutex pauseMutex;
std::condition_variable pauseCv;
bool paused = false;

// The title's frame rate, sampled once a second: frames over the time
// between the first and the last frame counted, which a window of wall
// time would round up or down by a frame. A pause, or a second without
// frames, stops the count until the next frame.
struct FrameStamp {
    uint32_t count = 0;
    Clock::time_point at;
};
std::mutex stampMutex;
FrameStamp newestFrame;
FrameStamp rateFrom;
bool rateRunning = false;
Clock::time_point rateSampled;
int lastRate = -1; // none measured yet
std::string shownTitle;
std::map<uint32_t, std::vector<uint8_t>> keyScript;

// Items are separated by white space, each a decimal frame, a colon and hex codes split by commas:
// "12:1c,9c" files 0x1c and 0x9c under frame 12. An item without a colon is skipped, and a frame
// named twice collects the codes of both in order.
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
    int fps = pacing.load();
    if (!window_is_open() || fps <= 0)
        return;
    auto period = std::chrono::nanoseconds(1000000000LL / fps);
    auto now = Clock::now();
    // More than a period behind, as after a pause, the schedule restarts from now; otherwise the
    // missed frames would all rush out unpaced. A smaller delay is made up: at 35 fps (about 28.6
    // ms), a frame 10 ms late leaves the next due time where it was.
    if (nextFrameDue < now - period)
        nextFrameDue = now;
    std::this_thread::sleep_until(nextFrameDue);
    nextFrameDue += period;
}

// The newest picture for the window, from the program's thread.
void handOut()
{
    // The snapshot goes to the program's own buffer first, so the lock is held only for two short
    // copies.
    vga_snapshot(programPixels, programDac);
    {
        std::lock_guard<std::mutex> guard(frontMutex);
        memcpy(frontPixels, programPixels, sizeof programPixels);
        memcpy(frontDac, programDac, sizeof programDac);
        frontSerial++;
    }
    // Called with frontMutex released: a wake may run present_poll on the spot, as the page's loop
    // does, and that takes the same mutex.
    machine_wake();
}

void holdWhilePaused()
{
    std::unique_lock<std::mutex> lock(pauseMutex);
    pauseCv.wait(lock, [] { return !paused; });
}

void setPaused(bool on)
{
    {
        std::lock_guard<std::mutex> guard(pauseMutex);
        paused = on;
    }
    pauseCv.notify_all();
}

// Speeds in rising order around the base, halved with rounding while at least 9, doubled up to
// 1000, then 0 for no limit. From 35: 9, 18, 35, 70, 140, 280, 560, 0. The base itself is kept
// even when below 9.
std::vector<int> pacingSteps(int start)
{
    int base = start > 0 ? start : 35;
    std::vector<int> steps;
    for (int d = 1; d == 1 || (base + d / 2) / d >= 9; d *= 2)
        steps.insert(steps.begin(), (base + d / 2) / d);
    // Past a thousand frames a second pacing no longer shows.
    for (int m = 2; base * m <= 1000; m *= 2)
        steps.push_back(base * m);
    steps.push_back(0);
    return steps;
}

// Stays at fps at either end of the list, or when fps is not one of the steps. With a start of 35,
// one slower than 0 (no limit) is 560.
int pacingStep(int fps, int start, int by)
{
    std::vector<int> steps = pacingSteps(start);
    for (size_t i = 0; i < steps.size(); i++) {
        if (steps[i] != fps)
            continue;
        long next = static_cast<long>(i) + by;
        return next >= 0 && next < static_cast<long>(steps.size()) ? steps[next] : fps;
    }
    return fps;
}

FrameStamp frameStamp()
{
    std::lock_guard<std::mutex> guard(stampMutex);
    return newestFrame;
}

void measureRate()
{
    auto now = Clock::now();
    FrameStamp newest = frameStamp();
    if (newest.count < rateFrom.count || present_paused()) {
        rateFrom = newest; // counting from 0 again after a mode set, or held
        rateRunning = false;
    }
    if (!rateRunning) {
        // The first new frame only starts the count, so its time stamp is the start of the span
        // and it is not itself counted.
        if (newest.count == rateFrom.count)
            return;
        rateFrom = newest;
        rateSampled = now;
        rateRunning = true;
        lastRate = -1; // going again: no number until a second is measured
    }
    if (now - rateSampled >= std::chrono::seconds(1)) {
        uint32_t frames = newest.count - rateFrom.count;
        auto span = std::chrono::duration_cast<std::chrono::microseconds>(newest.at - rateFrom.at).count();
        if (frames == 0) {
            rateRunning = false;
            lastRate = 0;
        } else {
            // Rounded to the nearest whole rate: 36 frames over 1028571 microseconds give 35. The
            // max keeps a zero span from dividing.
            lastRate = static_cast<int>((frames * 1000000LL + span / 2) / std::max<int64_t>(span, 1));
        }
        rateFrom = newest;
        rateSampled = now;
    }
}

void updateTitle()
{
    measureRate();
    std::string title =
        present_title(program_invocation_short_name, lastRate, pacing.load(), present_paused());
    if (title != shownTitle) {
        window_set_title(title);
        shownTitle = title;
    }
}

} // namespace

void present_reset()
{
    std::lock_guard<std::mutex> guard(frontMutex);
    // Equal serials keep the old picture from being shown again. windowMode stays as it is, so the
    // next poll closes a window left open.
    frontSerial = shownSerial = 0;
    requestedMode = 3;
    framesCopied = 0;
    {
        std::lock_guard<std::mutex> stamp(stampMutex);
        newestFrame = FrameStamp{};
    }
    nextFrameDue = Clock::now();
    pacing = machine_config().fps;
    parseKeyScript(machine_config().keyScript);
    hostkeys_reset();
    setPaused(false);
}

void present_set_mode(int mode)
{
    const PcConfig &config = machine_config();
    if (mode == 0x13) {
        framesCopied = 0;
        {
            std::lock_guard<std::mutex> guard(stampMutex);
            newestFrame = FrameStamp{};
        }
        // Until the first frame the window shows video memory as the mode set left it.
        handOut();
        // Frame 0 in the key script means the mode set itself; the first frame copy sends the keys
        // of frame 1.
        sendScriptedKeys(0);
    }
    if (config.headless)
        return;
    std::unique_lock<std::mutex> lock(frontMutex);
    requestedMode = mode;
    // Unlocked around the wake, since present_poll needs this mutex to carry out the change.
    lock.unlock();
    machine_wake();
    lock.lock();
    // The time limit lets the program go on even if no poll answers.
    modeCv.wait_for(lock, std::chrono::seconds(10), [&] { return windowMode == requestedMode; });
}

void present_frame(bool frameCopy)
{
    handOut();
    if (!frameCopy)
        return;
    const PcConfig &config = machine_config();
    // The index counts from 0 and names the capture; the stamp, the scripted keys and
    // machine_frame_done use the count from 1. The first frame is thus frame_00000.png with the
    // keys of frame 1.
    uint32_t index = framesCopied.fetch_add(1);
    {
        std::lock_guard<std::mutex> guard(stampMutex);
        newestFrame = FrameStamp{index + 1, Clock::now()};
    }
    if (!config.captureDir.empty()) {
        char name[32];
        snprintf(name, sizeof name, "/frame_%05u.png", index);
        pc_write_png(config.captureDir + name, programPixels, programDac);
    }
    if (config.virtualTicks > 0)
        pc_timer_ticks(config.virtualTicks);
    sendScriptedKeys(index + 1);
    machine_frame_done(index + 1);
}

void present_poll()
{
    std::unique_lock<std::mutex> lock(frontMutex);
    if (windowMode != requestedMode) {
        // Copied because the window is opened or closed unlocked; if the request changes
        // meanwhile, the next poll sees the difference.
        int want = requestedMode;
        lock.unlock();
        if (want == 0x13) {
            if (!window_open(machine_config().scale) && !warnedNoWindow) {
                warnedNoWindow = true;
                fprintf(stderr, "render: no window could be opened; running without one\n");
            }
            rateFrom = frameStamp();
            rateRunning = false;
            lastRate = -1;
            shownTitle.clear();
        } else {
            window_close();
        }
        lock.lock();
        // Set even when the window failed to open, so that the waiting program is released and the
        // attempt is not repeated on every poll.
        windowMode = want;
        modeCv.notify_all();
    }
    if (window_is_open() && shownSerial != frontSerial) {
        // A private copy lets window_show run unlocked, without holding up the program's next
        // hand-out.
        static uint8_t pixels[64000];
        static uint8_t dac[768];
        memcpy(pixels, frontPixels, sizeof pixels);
        memcpy(dac, frontDac, sizeof dac);
        shownSerial = frontSerial;
        lock.unlock();
        window_show(pixels, dac);
    } else {
        lock.unlock();
    }
    if (window_is_open())
        updateTitle();
}

void present_host_action(HostAction action)
{
    switch (action) {
    case HostAction::screenshot: {
        std::string name = present_screenshot(".");
        if (!name.empty())
            fprintf(stderr, "render: screenshot %s\n", name.c_str());
        break;
    }
    case HostAction::pause:
        setPaused(!present_paused());
        break;
    case HostAction::slower:
        pacing = pacing_slower(pacing.load(), machine_config().fps);
        break;
    case HostAction::faster:
        pacing = pacing_faster(pacing.load(), machine_config().fps);
        break;
    default:
        break;
    }
}

// Frees a program held in pc_frame_copy by a pause.
void present_release()
{
    setPaused(false);
}

bool present_paused()
{
    std::lock_guard<std::mutex> guard(pauseMutex);
    return paused;
}

std::string present_screenshot(const std::string &dir)
{
    namespace fs = std::filesystem;
    // One past the highest number present, so that the names keep the order taken.
    int next = 0;
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(dir, ec)) {
        std::string n = entry.path().filename().string();
        // "render_", four digits and ".png" make 15 characters; the digit check keeps stoi from
        // throwing. With 0002 and 0007 present the next is 0008, and gaps are not filled.
        if (n.size() != 15 || n.compare(0, 7, "render_") != 0 || n.compare(11, 4, ".png") != 0 ||
            !std::all_of(n.begin() + 7, n.begin() + 11, [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        next = std::max(next, std::stoi(n.substr(7, 4)) + 1);
    }
    if (ec || next > 9999) {
        fprintf(stderr, "render: no screenshot: %s\n",
                ec ? ec.message().c_str() : "render_9999.png is taken");
        return "";
    }
    std::vector<uint8_t> pixels(64000), dac(768);
    {
        // Taken from the front buffer, as programPixels is rewritten without a lock.
        std::lock_guard<std::mutex> guard(frontMutex);
        memcpy(pixels.data(), frontPixels, pixels.size());
        memcpy(dac.data(), frontDac, dac.size());
    }
    char name[32];
    snprintf(name, sizeof name, "render_%04d.png", next);
    if (!pc_write_png((fs::path(dir) / name).string(), pixels.data(), dac.data())) {
        fprintf(stderr, "render: cannot write screenshot %s: %s\n", name, strerror(errno));
        return "";
    }
    return name;
}

int pacing_slower(int fps, int start)
{
    return pacingStep(fps, start, -1);
}

int pacing_faster(int fps, int start)
{
    return pacingStep(fps, start, +1);
}

int present_pacing()
{
    return pacing.load();
}

// A negative fps means not measured yet and leaves the rate out; a pause hides it too. For a
// program "demo": "demo - 35 fps (limit 35)", or "demo - paused (no limit)".
std::string present_title(const std::string &program, int fps, int limit, bool paused)
{
    std::string title = program;
    if (paused)
        title += " - paused";
    else if (fps >= 0)
        title += " - " + std::to_string(fps) + " fps";
    title += limit > 0 ? " (limit " + std::to_string(limit) + ")" : " (no limit)";
    return title;
}

void pc_frame_copy(uint8_t *video, const uint8_t *frame, size_t bytes)
{
    holdWhilePaused();
    // Paced before the copy, so that frames reach the screen a period apart.
    pace();
    // Copies whole 4-byte words, through memcpy so that neither pointer need be aligned.
    for (size_t i = 0; i + 4 <= bytes; i += 4) {
        uint32_t word;
        memcpy(&word, frame + i, 4);
        memcpy(video + i, &word, 4);
    }
    present_frame(true);
}

// Shows video memory as it stands, without pause, pacing, frame count, capture, ticks or keys.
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
