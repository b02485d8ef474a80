// The window's own keys. A host key combination is decided on its key's
// first press; that key then gives no scan code at all, neither make, nor
// typematic repeat, nor break. Modifiers are ordinary keys to the program:
// it sees Alt or Ctrl go down and up as the person pressed them.
#include <SDL.h>
#include <set>

#include "devices.h"

namespace {

std::set<int> held;      // keys whose make code the program has seen
std::set<int> swallowed; // host keys still down

void sendCodes(int key, bool make)
{
    bool extended = false;
    uint8_t code = scancode_for(key, &extended);
    if (code == 0)
        return;
    if (extended)
        pc_key_send(0xE0);
    pc_key_send(make ? code : static_cast<uint8_t>(code | 0x80));
}

} // namespace

HostAction hostkey_action(int key, unsigned mod)
{
    bool ctrl = (mod & KMOD_CTRL) != 0;
    bool alt = (mod & KMOD_ALT) != 0;
    switch (key) {
    case SDL_SCANCODE_PAUSE:
        return HostAction::pause;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
        return alt && !ctrl ? HostAction::fullscreen : HostAction::none;
    case SDL_SCANCODE_F5:
        if (!ctrl)
            return HostAction::none;
        return alt ? HostAction::record : HostAction::screenshot;
    case SDL_SCANCODE_F11:
        return ctrl && !alt ? HostAction::slower : HostAction::none;
    case SDL_SCANCODE_F12:
        return ctrl && !alt ? HostAction::faster : HostAction::none;
    default:
        return HostAction::none;
    }
}

HostAction hostkeys_route(int key, unsigned mod, bool down, bool repeat)
{
    if (!down) {
        if (swallowed.erase(key))
            return HostAction::none;
        if (held.erase(key))
            sendCodes(key, false);
        return HostAction::none;
    }
    if (swallowed.count(key))
        return HostAction::none;
    if (!repeat || !held.count(key)) {
        HostAction action = hostkey_action(key, mod);
        if (action != HostAction::none) {
            // A repeat that arrives first (the press went elsewhere) acts not.
            swallowed.insert(key);
            return repeat ? HostAction::none : action;
        }
    }
    held.insert(key);
    sendCodes(key, true);
    return HostAction::none;
}

void hostkeys_release_all()
{
    for (int key : held)
        sendCodes(key, false);
    held.clear();
    // The host keys' own releases may never come either.
    swallowed.clear();
}

void hostkeys_reset()
{
    held.clear();
    swallowed.clear();
}
