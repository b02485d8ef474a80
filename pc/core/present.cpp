// Frames on their way to the window: pause and pacing before a frame, the
// newest picture handed from the program's thread to the machine's, and
// the window opened by mode 13h and closed by text mode.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/present.h"
#include "core/frames.h"
#include "core/machine_core.h"
#include "core/runner.h"
#include "core/title.h"
#include "core/vga.h"
#include "core/window.h"
#include "pc.h"

namespace {

using Clock = std::chrono::steady_clock;

// A picture as the window shows it: video memory and the palette it was
// handed with, always together.
struct Picture {
    uint8_t pixels[64000];
    uint8_t dac[768];
};

// What the program's thread hands to the machine's: the newest picture and
// the window's mode. Of the two pictures the machine's thread shows one
// outside the lock and the program's thread writes only the other, so that
// taking the newest is a change of places under the lock, not a copy.
struct Front {
    std::mutex mutex;
    std::condition_variable modeCv;
    Picture pictures[2];
    int showing = 0;     // the machine thread's, shown outside the lock
    int newest = 0;      // the last one handed over
    FrameStamp stamp;
    uint64_t serial = 0; // pictures handed over
    uint64_t shown = 0;  // the one the window shows
    int requestedMode = 3;
    int windowMode = 3;
};
Front front;

bool warnedNoWindow = false; // the machine thread's

struct Pacing {
    std::atomic<int> fps{35};
    Clock::time_point nextDue; // the program's thread only
};
Pacing pacing;

struct Pause {
    std::atomic<bool> on{false};
};
Pause hold;

void pace()
{
    if (!window_is_open())
        return;
    int fps = pacing.fps.load();
    auto now = Clock::now();
    if (fps <= 0) {
        machine_sleep_until(now); // no wait, but a page must still let the browser in
        return;
    }
    auto period = std::chrono::nanoseconds(1000000000LL / fps);
    if (pacing.nextDue < now - period)
        pacing.nextDue = now;
    machine_sleep_until(pacing.nextDue);
    pacing.nextDue += period;
}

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

} // namespace

void present_reset()
{
    {
        std::lock_guard<std::mutex> guard(front.mutex);
        front.serial = front.shown = 0;
        front.stamp = FrameStamp{};
        front.requestedMode = 3;
    }
    pacing.nextDue = Clock::now();
    pacing.fps = machine_config().fps;
    hold.on = false;
}

void present_wait_turn()
{
    // Looked at every few milliseconds rather than woken, so that a page
    // can let the browser run meanwhile.
    while (hold.on.load())
        machine_sleep_until(Clock::now() + std::chrono::milliseconds(5));
    pace();
}

void present_hand_off(const FrameStamp &stamp)
{
    // Nobody looks without a window: a headless frame costs nothing here.
    if (!window_is_open())
        return;
    {
        std::lock_guard<std::mutex> guard(front.mutex);
        front.newest = 1 - front.showing;
        Picture &spare = front.pictures[front.newest];
        vga_snapshot(spare.pixels, spare.dac);
        front.stamp = stamp;
        front.serial++;
    }
    machine_wake();
}

void present_set_mode(int mode)
{
    if (machine_config().headless)
        return;
    std::unique_lock<std::mutex> lock(front.mutex);
    front.requestedMode = mode;
    lock.unlock();
    machine_wake();
    lock.lock();
    front.modeCv.wait_for(lock, std::chrono::seconds(10),
                          [] { return front.windowMode == front.requestedMode; });
}

void present_poll()
{
    std::unique_lock<std::mutex> lock(front.mutex);
    if (front.windowMode != front.requestedMode) {
        int want = front.requestedMode;
        FrameStamp newest = front.stamp;
        lock.unlock();
        if (want == 0x13) {
            if (!window_open(machine_config().scale) && !warnedNoWindow) {
                warnedNoWindow = true;
                fprintf(stderr, "render: no window could be opened; running without one\n");
            }
            title_restart(newest);
        } else {
            window_close();
        }
        lock.lock();
        front.windowMode = want;
        front.modeCv.notify_all();
    }
    FrameStamp newest = front.stamp;
    if (window_is_open() && front.shown != front.serial) {
        front.showing = front.newest;
        front.shown = front.serial;
        const Picture &picture = front.pictures[front.showing];
        lock.unlock();
        // Only this thread moves showing; the program's thread writes the other picture.
        window_show(picture.pixels, picture.dac);
    } else {
        lock.unlock();
    }
    if (window_is_open())
        title_update(newest, present_paused(), pacing.fps.load());
}

void present_newest(uint8_t pixels[64000], uint8_t dac[768])
{
    std::lock_guard<std::mutex> guard(front.mutex);
    const Picture &picture = front.pictures[front.newest];
    memcpy(pixels, picture.pixels, sizeof picture.pixels);
    memcpy(dac, picture.dac, sizeof picture.dac);
}

void present_toggle_pause()
{
    hold.on = !hold.on.load();
}

void present_resume()
{
    hold.on = false;
}

bool present_paused()
{
    return hold.on.load();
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
    return pacing.fps.load();
}

void present_set_pacing(int fps)
{
    pacing.fps = fps;
}

bool pc_interactive()
{
    return window_is_open();
}
