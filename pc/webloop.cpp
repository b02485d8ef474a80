// The machine's runner in a page: one thread, the browser's. The program
// runs until it waits for a frame's turn and yields to the browser there
// (Asyncify), a task's turn when unpaced, animation frames until the
// frame is due when paced. The machine's rounds (timer ticks that are due,
// key bytes the controller may deliver, the window's picture) run after
// each yield, on every animation frame and on every wake, with the rules
// of the machine thread: one interrupt at a time, a key byte held until
// acknowledged, no second keyboard interrupt before end-of-interrupt.
#include <cstdlib>

#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include "devices.h"

namespace {

struct Loop {
    bool running = false;
    bool inRound = false; // a round wakes the machine itself: once is enough
};
Loop loop;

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

void round()
{
    if (loop.inRound)
        return;
    loop.inRound = true;
    timer_poll();
    keyboard_poll();
    present_poll();
    loop.inRound = false;
}

EM_BOOL onAnimationFrame(double, void *)
{
    if (!loop.running)
        return EM_FALSE;
    round();
    return EM_TRUE;
}

double msOf(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

} // namespace

void machine_start()
{
    loop.running = true;
    emscripten_request_animation_frame_loop(onAnimationFrame, nullptr);
}

void machine_stop()
{
    loop.running = false;
    window_close();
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
    if (dueMs <= msOf(std::chrono::steady_clock::now())) {
        awaitTask();
        round();
        return;
    }
    while (awaitAnimationFrame() < dueMs - 1)
        round();
    round();
}

int render_main(int argc, char **argv);

// The program's main, resumed by Asyncify, returns to nobody: the exit that
// a return from main makes is ours to make.
int main(int argc, char **argv)
{
    exit(render_main(argc, argv));
}
