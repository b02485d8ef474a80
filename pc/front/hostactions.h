// The host keys' actions, which never reach the keyboard controller, and the
// one place that carries them out, whichever front end's key asked.
#pragma once

enum class HostAction { none, fullscreen, screenshot, record, pause, slower, faster };

// Screenshots and recordings go to the current directory.
void host_action_run(HostAction action);
