// The window's title: the program's name, the frame rate of the last
// second (or "paused") and the pacing limit.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>

#include "core/title.h"
#include "core/capture.h"
#include "core/frames.h"
#include "core/window.h"
#include "pc.h"

namespace {

using Clock = std::chrono::steady_clock;

// The rate, sampled once a second: frames over the time between the first
// and the last frame counted, which a window of wall time would round up or
// down by a frame. A pause, or a second without frames, stops the count
// until the next frame. Machine thread only.
struct Rate {
    FrameStamp from;
    bool running = false;
    Clock::time_point sampled;
    int last = -1; // none measured yet
    std::string shownTitle;
    // What the shown title was made of: unpaced, a round comes every frame.
    int shownFps = -2;
    int shownPacing = 0;
    bool shownPaused = false;
    bool shownRecording = false;
};
Rate rate;

void measure(const FrameStamp &newest, bool paused)
{
    auto now = Clock::now();
    if (newest.count < rate.from.count || paused) {
        rate.from = newest; // counting from 0 again after a mode set, or held
        rate.running = false;
    }
    if (!rate.running) {
        if (newest.count == rate.from.count)
            return;
        rate.from = newest;
        rate.sampled = now;
        rate.running = true;
        rate.last = -1; // going again: no number until a second is measured
    }
    if (now - rate.sampled >= std::chrono::seconds(1)) {
        uint32_t frames = newest.count - rate.from.count;
        auto span = std::chrono::duration_cast<std::chrono::microseconds>(newest.at - rate.from.at).count();
        if (frames == 0) {
            rate.running = false;
            rate.last = 0;
        } else {
            rate.last = static_cast<int>((frames * 1000000LL + span / 2) / std::max<int64_t>(span, 1));
        }
        rate.from = newest;
        rate.sampled = now;
    }
}

} // namespace

void title_restart(const FrameStamp &newest)
{
    rate.from = newest;
    rate.running = false;
    rate.last = -1;
    rate.shownTitle.clear();
}

void title_update(const FrameStamp &newest, bool paused, int pacing)
{
    measure(newest, paused);
    bool recording = capture_recording();
    if (rate.last == rate.shownFps && pacing == rate.shownPacing && paused == rate.shownPaused &&
        recording == rate.shownRecording && !rate.shownTitle.empty())
        return;
    rate.shownFps = rate.last;
    rate.shownPacing = pacing;
    rate.shownPaused = paused;
    rate.shownRecording = recording;
    std::string title = title_text(program_invocation_short_name, rate.last, pacing, paused, recording);
    if (title != rate.shownTitle) {
        window_set_title(title);
        rate.shownTitle = title;
    }
}

std::string title_text(const std::string &program, int fps, int limit, bool paused, bool recording)
{
    std::string title = program;
    if (recording)
        title += " - recording";
    if (paused)
        title += " - paused";
    else if (fps >= 0)
        title += " - " + std::to_string(fps) + " fps";
    title += limit > 0 ? " (limit " + std::to_string(limit) + ")" : " (no limit)";
    return title;
}
