// The page's keys: KeyboardEvent.code through the shared key table.
#pragma once

#include "front/hostactions.h"

struct WebModifiers {
    bool ctrl, alt, shift, meta;
};

// One key event of the page; the host key's action on its first press (the
// caller carries it out). *browserKeeps is false when the browser should
// not act on the key: shortcuts and function keys stay the browser's, the
// rest would scroll the page or move the focus; a host key (Ctrl+F5 among
// them, the browser's reload) is the page's.
HostAction webkeys_route(const char *code, const WebModifiers &mods, bool down, bool repeat, bool *browserKeeps);
