// The machine's own thread: it delivers timer and keyboard interrupts as
// they come, runs the window, and turns a stop signal (Ctrl-C, SIGTERM,
// SIGHUP) into Esc.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "core/keyboard.h"
#include "core/machine_core.h"
#include "core/present.h"
#include "core/runner.h"
#include "core/timer.h"
#include "core/window.h"
#include "front/keys.h"
#include "pc.h"

namespace {

struct Runner {
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::mutex wakeMutex;
    std::condition_variable wakeCv;
    bool woken = false;
    bool signalsHooked = false;
};
Runner runner;

std::atomic<int> stopSignals{0};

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

void loop()
{
    int escSent = 0;
    while (!runner.stopping.load()) {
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
        std::unique_lock<std::mutex> lock(runner.wakeMutex);
        runner.wakeCv.wait_for(lock, std::chrono::milliseconds(wait), [] { return runner.woken; });
        runner.woken = false;
    }
    window_close();
}

} // namespace

void machine_start()
{
    keys_reset(); // before the thread that routes them runs
    if (!runner.signalsHooked)
        hookSignals();
    runner.signalsHooked = true;
    runner.thread = std::thread(loop);
}

void machine_stop()
{
    if (!runner.thread.joinable())
        return;
    // exit() called on the machine thread itself (a library giving up)
    // cannot wait for it.
    if (runner.thread.get_id() == std::this_thread::get_id()) {
        runner.thread.detach();
        return;
    }
    runner.stopping = true;
    machine_wake();
    runner.thread.join();
    runner.stopping = false;
}

void machine_wake()
{
    {
        std::lock_guard<std::mutex> lock(runner.wakeMutex);
        runner.woken = true;
    }
    runner.wakeCv.notify_one();
}

void machine_sleep_until(std::chrono::steady_clock::time_point due)
{
    std::this_thread::sleep_until(due);
}
