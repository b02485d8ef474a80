// Frames: the one place where the machine learns that the program has
// finished a frame, whether it copied it into video memory or drew it there
// itself. Each frame listener is told here, in its turn.
#include <atomic>
#include <chrono>
#include <cstring>

#include "core/frames.h"
#include "core/capture.h"
#include "core/fault.h"
#include "core/keyscript.h"
#include "core/present.h"
#include "core/timer.h"
#include "core/timing.h"
#include "machine.h"
#include "pc.h"

namespace {

std::atomic<uint32_t> framesDone{0}; // since the mode set to 13h

void frameDone()
{
    FrameStamp stamp{framesDone.load(std::memory_order_relaxed) + 1, std::chrono::steady_clock::now()};
    framesDone.store(stamp.count, std::memory_order_relaxed);
    present_hand_off(stamp);            // to the window, when one is open
    timing_after_frame(stamp.at);       // the run's timing line
    capture_frame(stamp.count - 1);     // RENDER_CAPTURE and the window's recording, numbered from 0
    timer_after_frame();                // RENDER_TIMER's ticks
    keyscript_after_frame(stamp.count); // RENDER_KEYS
    fault_after_frame(stamp.count);     // RENDER_FAULT, last: it does not return
}

} // namespace

void frames_reset()
{
    framesDone = 0;
}

void frames_mode_set(int mode)
{
    if (mode == 0x13) {
        framesDone = 0;
        timing_mode_set(std::chrono::steady_clock::now());
    }
    present_set_mode(mode); // the window opens or closes
    if (mode != 0x13)
        return;
    // Until the first frame the window shows video memory as the mode set left it.
    present_hand_off(FrameStamp{0, std::chrono::steady_clock::now()});
    keyscript_after_frame(0);
}

void pc_frame_copy(uint8_t *video, const uint8_t *frame, size_t bytes)
{
    // Held and paced before the copy, so that frames reach the screen a period apart.
    present_wait_turn();
    // Whole 32-bit words, as the program's own copy moved them.
    memcpy(video, frame, bytes & ~static_cast<size_t>(3));
    frameDone();
}

void pc_present()
{
    present_wait_turn();
    frameDone();
}

uint32_t pc_frames_shown()
{
    return framesDone.load();
}
