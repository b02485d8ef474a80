// The machine's runner in a page: one thread, the browser's. The program
// runs until it waits for a frame's turn and yields to the browser there
// (Asyncify): for a task's turn when unpaced (at most every few
// milliseconds: a turn costs several frames' time), for animation frames
// until the frame is due when paced. The machine's rounds (timer ticks
// that are due, key bytes the controller may deliver, the window's newest
// picture) run at every frame's turn, after every yield and animation
// frame and on every wake (a key event), by the machine thread's rules: one interrupt at a time, a key
// byte held until acknowledged, no keyboard interrupt before the last one's
// end-of-interrupt.
#include <chrono>
#include <cstdlib>

#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include "core/keyboard.h"
#include "core/present.h"
#include "core/runner.h"
#include "core/timer.h"
#include "core/window.h"
#include "front/keys.h"
#include "pc.h"

namespace {

// Unpaced, the browser gets a turn this often; it paints on its animation
// frames only, so that more turns would show nothing more.
constexpr double TURN_EVERY_MS = 4;

struct Loop {
    bool halted = false;  // the page went on to another walk
    bool inRound = false; // a round wakes the machine itself: once is enough
    double yieldedMs = 0; // when the program last yielded
    bool roundSinceTurn = false; // a round ran since the program's last turn
};
Loop loop;

EM_ASYNC_JS(void, awaitNever, (), {
    await new Promise(function() {});
});

EM_ASYNC_JS(double, awaitAnimationFrame, (), {
    return await new Promise(function(resolve) { requestAnimationFrame(resolve); });
});

// A message to ourselves: a turn of the event loop without setTimeout's
// clamping to several milliseconds.
EM_ASYNC_JS(void, awaitTask, (), {
    if (!Module.webTasks) {
        Module.webTasks = new MessageChannel();
        Module.webTasks.port1.onmessage = function() {
            var go = Module.webTaskDone;
            Module.webTaskDone = null;
            go();
        };
    }
    await new Promise(function(resolve) {
        Module.webTaskDone = resolve;
        Module.webTasks.port2.postMessage(0);
    });
});

// An open port with a listener is held by the browser for as long as it
// is open, and it holds the module: closed once the machine stops.
EM_JS(void, letTasksGo, (), {
    if (Module.webTasks) {
        Module.webTasks.port1.onmessage = null;
        Module.webTasks.port1.close();
        Module.webTasks = null;
    }
});

void round()
{
    if (loop.inRound)
        return;
    loop.inRound = true;
    timer_poll();
    keyboard_poll();
    present_poll();
    loop.inRound = false;
    loop.roundSinceTurn = true;
}

double msOf(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

} // namespace

void machine_start()
{
    keys_reset();
    // Nothing runs of its own between the program's yields: the rounds
    // come with them, and with the page's events.
}

void machine_stop()
{
    window_close();
    letTasksGo();
}

void machine_wake()
{
    round();
}

void machine_sleep_until(std::chrono::steady_clock::time_point due)
{
    // The clock and the animation frames' time stamps are both the page's
    // performance.now(); a frame that starts within a millisecond is in time.
    double dueMs = msOf(due);
    double nowMs = msOf(std::chrono::steady_clock::now());
    if (dueMs <= nowMs && nowMs - loop.yieldedMs < TURN_EVERY_MS) {
        // Unpaced, the frame's hand-off woke the machine a moment ago, and
        // no event comes in while the program runs: a timer tick due since
        // comes with the next frame's round.
        if (!loop.roundSinceTurn)
            round();
        loop.roundSinceTurn = false;
        return;
    }
    if (dueMs <= nowMs)
        awaitTask();
    else
        while (awaitAnimationFrame() < dueMs - 1 && !loop.halted)
            round();
    if (loop.halted)
        awaitNever();
    loop.yieldedMs = msOf(std::chrono::steady_clock::now());
    round();
    loop.roundSinceTurn = false;
}

// The page starts another walk: this one lets go of the canvas and the
// keys now, and stops for good at its next yield.
extern "C" EMSCRIPTEN_KEEPALIVE void web_halt()
{
    loop.halted = true;
    machine_stop();
}
