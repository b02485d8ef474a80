// The page's keys: KeyboardEvent.code, .key and modifiers into the shared key table.
#include "web/keys.h"
#include "front/hostactions.h"
#include "front/keys.h"

#include <cstring>

namespace {

enum { MOST_ROWS = 256 };

// The row each key's press went to, by the key's own row: its release goes
// there too, whatever its label says by then (Alt on some systems, a
// layout switched while it is held).
struct PageKeys {
    const KeyRow *pressedAs[MOST_ROWS];
};
PageKeys pageKeys;

const KeyRow *byLabel(const KeyRow &row, const char *key)
{
    char letter = key && key[0] != '\0' && key[1] == '\0' ? key[0] : '\0';
    if (letter >= 'a' && letter <= 'z')
        letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z')
        return &row;
    char code[] = "KeyX";
    code[3] = letter;
    const KeyRow *labelled = key_by_code(code);
    return labelled ? labelled : &row;
}

} // namespace

HostAction webkeys_route(const char *code, const char *key, const WebModifiers &mods, bool down, bool repeat,
                         bool *browserKeeps)
{
    const KeyRow *at = key_by_code(code);
    if (!at) {
        *browserKeeps = true;
        return HostAction::none;
    }
    size_t place = static_cast<size_t>(at - key_table().data());
    const KeyRow *row = byLabel(*at, key);
    if (place < MOST_ROWS) {
        if (down && !repeat)
            pageKeys.pressedAs[place] = row;
        else if (pageKeys.pressedAs[place])
            row = pageKeys.pressedAs[place];
        if (!down)
            pageKeys.pressedAs[place] = nullptr;
    }
    int modifiers = (mods.ctrl ? KEY_CTRL : 0) | (mods.alt ? KEY_ALT : 0) | (mods.shift ? KEY_SHIFT : 0);
    if (down && keys_host_action(*row, modifiers) != HostAction::none) {
        *browserKeeps = false;
        return keys_route(*row, modifiers, down, repeat);
    }
    bool function = code[0] == 'F' && code[1] >= '1' && code[1] <= '9';
    *browserKeeps = mods.ctrl || mods.alt || mods.meta || function || strcmp(code, "Tab") == 0;
    return keys_route(*row, modifiers, down, repeat);
}
