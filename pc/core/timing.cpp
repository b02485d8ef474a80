// The run's timing line: the frame loop timed from the outside, to the
// microsecond, where the program's own clock ticks in hundredths. The loop
// starts where the program last read its clock before its first frame (as
// it does to time itself) and ends with its last frame. A program that never
// reads its clock before drawing (a picture viewer, a demo of the library)
// times nothing, and gets no line. Each frame costs a clock read and one store.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>

#include "core/timing.h"
#include "pc.h"

namespace {

using Clock = std::chrono::steady_clock;

// Frames past this are counted and timed as a whole; the shortest, median
// and longest are those of the first ones.
constexpr size_t KEPT = size_t{1} << 20;

struct Timing {
    std::unique_ptr<uint32_t[]> frameUs; // KEPT, allocated once
    size_t kept = 0;
    uint32_t frames = 0;
    bool running = false; // a mode 13h was set
    bool timed = false;   // the clock was read before the first frame
    std::atomic<bool> beforeFirst{false};
    Clock::time_point modeSet, start, last;
    std::atomic<Clock::rep> clockRead{0}; // since the mode set; 0: none
};
Timing timing;

int64_t usBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(to - from).count();
}

} // namespace

void timing_reset()
{
    if (!timing.frameUs)
        timing.frameUs.reset(new uint32_t[KEPT]); // untouched pages cost nothing
    timing.kept = 0;
    timing.frames = 0;
    timing.running = false;
    timing.timed = false;
    timing.beforeFirst = false;
}

void timing_mode_set(Clock::time_point at)
{
    timing.kept = 0;
    timing.frames = 0;
    timing.running = true;
    timing.modeSet = at;
    timing.clockRead = 0;
    timing.beforeFirst = true;
}

void timing_clock_read()
{
    if (timing.beforeFirst.load(std::memory_order_relaxed))
        timing.clockRead = Clock::now().time_since_epoch().count();
}

void timing_after_frame(Clock::time_point at)
{
    if (!timing.running)
        return;
    if (timing.frames == 0) {
        timing.beforeFirst = false;
        Clock::rep read = timing.clockRead.load();
        timing.timed = read != 0;
        timing.start = timing.timed ? Clock::time_point(Clock::duration(read)) : timing.modeSet;
        timing.last = timing.start;
    }
    if (timing.kept < KEPT)
        timing.frameUs[timing.kept++] = static_cast<uint32_t>(std::clamp<int64_t>(usBetween(timing.last, at), 0, UINT32_MAX));
    timing.frames++;
    timing.last = at;
}

void timing_report()
{
    if (timing.frames == 0 || !timing.timed)
        return;
    std::string line = timing_text(timing.frameUs.get(), timing.kept, timing.frames, usBetween(timing.start, timing.last));
    fprintf(stderr, "render: timing %s\n", line.c_str());
}

std::string timing_text(uint32_t *frameUs, size_t kept, uint32_t frames, int64_t totalUs)
{
    uint32_t shortest = 0, median = 0, longest = 0;
    if (kept > 0) {
        auto [low, high] = std::minmax_element(frameUs, frameUs + kept);
        shortest = *low;
        longest = *high;
        // Of an even count the lower middle: a frame that was measured.
        std::nth_element(frameUs, frameUs + (kept - 1) / 2, frameUs + kept);
        median = frameUs[(kept - 1) / 2];
    }
    double fps = frames * 1e6 / static_cast<double>(std::max<int64_t>(totalUs, 1));
    char text[160];
    snprintf(text, sizeof text, "frames=%" PRIu32 " us=%" PRId64 " fps=%.1f shortest_us=%" PRIu32
             " median_us=%" PRIu32 " longest_us=%" PRIu32, frames, totalUs, fps, shortest, median, longest);
    return text;
}
