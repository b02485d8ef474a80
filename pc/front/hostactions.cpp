// The host keys' actions, the same on the window and the page.
#include "front/hostactions.h"
#include "core/capture.h"
#include "core/machine_core.h"
#include "core/present.h"
#include "core/window.h"
#include "pc.h"


// Carries out one host action by handing it to the window, capture or presentation code, and keeps
// no state of its own.
void host_action_run(HostAction action)
{
    switch (action) {
    case HostAction::fullscreen:
        window_toggle_fullscreen();
        break;
    case HostAction::screenshot:
        capture_screenshot(".");
        break;
    case HostAction::record:
        capture_toggle_recording(".");
        break;
    case HostAction::pause:
        present_toggle_pause();
        break;
    case HostAction::slower:
        // The step is worked out from the pacing in force at this press and the configured fps, so
        // nothing is remembered here between presses.
        present_set_pacing(pacing_slower(present_pacing(), machine_config().fps));
        break;
    case HostAction::faster:
        present_set_pacing(pacing_faster(present_pacing(), machine_config().fps));
        break;
    case HostAction::none:
        break;
    }
}
