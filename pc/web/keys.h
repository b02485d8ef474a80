// The page's keys: KeyboardEvent.code through the shared key table.
#pragma once

#include "front/hostactions.h"

// One key event of the page; the host key's action on its first press (the
// caller carries it out). *browserKeeps is false when the browser should
// not act on the key: shortcuts and function keys stay the browser's, the
// rest would scroll the page or move the focus.
HostAction webkeys_route(const char *code, bool ctrl, bool alt, bool meta, bool down, bool repeat,
                         bool *browserKeeps);
