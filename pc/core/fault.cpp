// The injected divide fault (RENDER_FAULT), so that tests can see the
// program's fault exit. It comes from the program's own thread, between frames.
#include <csignal>

#include "core/fault.h"
#include "core/machine_core.h"
#include "pc.h"

void fault_after_frame(uint32_t frame)
{
    int after = machine_config().faultAfterFrames;
    if (after >= 0 && frame == static_cast<uint32_t>(after))
        raise(SIGFPE);
}
