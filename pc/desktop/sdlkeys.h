// The window's keys: SDL key events through the shared key table.
#pragma once

#include "front/hostactions.h"

// The host key of an SDL scancode with SDL key modifiers, or none.
HostAction hostkey_action(int key, unsigned mod);
// One key event of the window; the host key's action on its first press.
HostAction hostkeys_route(int key, unsigned mod, bool down, bool repeat);
