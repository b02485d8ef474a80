// The page's keys: KeyboardEvent.code and modifiers into the shared key table.
#include "web/keys.h"
#include "front/hostactions.h"
#include "front/keys.h"


HostAction webkeys_route(const char *code, const WebModifiers &mods, bool down, bool repeat, bool *browserKeeps)
{
    const KeyRow *row = key_by_code(code);
    if (!row) {
        *browserKeeps = true;
        return HostAction::none;
    }
    int modifiers = (mods.ctrl ? KEY_CTRL : 0) | (mods.alt ? KEY_ALT : 0) | (mods.shift ? KEY_SHIFT : 0);
    if (down && keys_host_action(*row, modifiers) != HostAction::none) {
        *browserKeeps = false;
        return keys_route(*row, modifiers, down, repeat);
    }
    bool function = code[0] == 'F' && code[1] >= '1' && code[1] <= '9';
    *browserKeeps = mods.ctrl || mods.alt || mods.meta || function;
    return keys_route(*row, modifiers, down, repeat);
}
