// The system timer (about 18.2 ticks a second, raising 1Ch) and the
// 100 Hz clock. Under a virtual timer both advance only by frames.
#include <atomic>
#include <chrono>

#include "core/timer.h"
#include "core/machine_core.h"
#include "core/timing.h"
#include "machine.h"
#include "pc.h"

namespace {

using Clock = std::chrono::steady_clock;

// 1193182 / 65536 ticks a second: one tick every 54925.4 microseconds.
const int64_t TICK_NS = 54925439;

Clock::time_point bootTime;
int64_t realTicks = 0;
std::atomic<int64_t> virtualTicks{0};

int64_t nsSinceBoot()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - bootTime).count();
}

} // namespace

void timer_reset()
{
    bootTime = Clock::now();
    realTicks = 0;
    virtualTicks = 0;
}

// Ticks due are counted from boot rather than from the last poll, so a late poll loses none and
// rounding doesn't build up: 120 ms after a reset, due is 2 and 1Ch is raised twice.
void timer_poll()
{
    if (machine_config().virtualTicks >= 0)
        return;
    int64_t due = nsSinceBoot() / TICK_NS;
    while (realTicks < due) {
        realTicks++;
        machine_raise(0x1C);
    }
}

int timer_ms_to_next_tick()
{
    if (machine_config().virtualTicks >= 0)
        return 50;
    int64_t next = (realTicks + 1) * TICK_NS - nsSinceBoot();
    // Rounded up so that a wait of this length doesn't end before the tick: 9.85 ms left gives 10.
    // An overdue tick gives 1.
    int ms = static_cast<int>(next / 1000000) + 1;
    return ms < 1 ? 1 : (ms > 60 ? 60 : ms);
}

void timer_after_frame()
{
    // -1 is the real timer; 0 is still a virtual one, whose clock frames don't advance.
    int n = machine_config().virtualTicks;
    if (n > 0)
        pc_timer_ticks(n);
}

void pc_timer_ticks(int n)
{
    machine_ensure_booted();
    for (int i = 0; i < n; i++) {
        virtualTicks++;
        machine_raise(0x1C);
    }
}

uint32_t dos_clock()
{
    machine_ensure_booted();
    // Until the first frame, each read moves the start of the timing line's loop.
    timing_clock_read();
    // In hundredths of a second: 100 virtual ticks read as 549.
    if (machine_config().virtualTicks >= 0)
        return static_cast<uint32_t>(virtualTicks.load() * TICK_NS / 10000000);
    return static_cast<uint32_t>(nsSinceBoot() / 10000000);
}
