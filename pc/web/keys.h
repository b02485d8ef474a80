// The page's keys: KeyboardEvent.code and .key through the shared key table.
#pragma once

#include "front/hostactions.h"

struct WebModifiers {
    bool ctrl, alt, shift, meta;
};

// One key event of the page; the host key's action on its first press (the
// caller carries it out). A letter goes by its label (key, "d" or "D"), so
// that the key marked D dumps on any layout; every other key, and a letter
// of a layout without Latin letters, by its position (code). A key's
// release goes where its press went. *browserKeeps is false when the
// browser should not act on the key: shortcuts, function keys and Tab (out
// of the picture) stay the browser's, the rest would scroll the page; a
// host key (Ctrl+F5 among them, the browser's reload) is the page's.
HostAction webkeys_route(const char *code, const char *key, const WebModifiers &mods, bool down, bool repeat,
                         bool *browserKeeps);
