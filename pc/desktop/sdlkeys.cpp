// The window's keys: SDL scancodes and modifiers into the shared key table.
#include "desktop/sdlkeys.h"
#include "front/hostactions.h"
#include "front/keys.h"

#include <SDL.h>


namespace {

// Left and right keys count alike, since each KMOD mask covers both; Caps Lock and Num Lock are
// dropped.
int modifiers(unsigned mod)
{
    return ((mod & KMOD_CTRL) ? KEY_CTRL : 0) | ((mod & KMOD_ALT) ? KEY_ALT : 0) |
           ((mod & KMOD_SHIFT) ? KEY_SHIFT : 0);
}

} // namespace

HostAction hostkey_action(int key, unsigned mod)
{
    const KeyRow *row = key_by_sdl(key);
    return row ? keys_host_action(*row, modifiers(mod)) : HostAction::none;
}

HostAction hostkeys_route(int key, unsigned mod, bool down, bool repeat)
{
    const KeyRow *row = key_by_sdl(key);
    // A key without a row in the table stops here, pressed or released, and never reaches
    // keys_route.
    return row ? keys_route(*row, modifiers(mod), down, repeat) : HostAction::none;
}
