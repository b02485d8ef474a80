// The page's keys (KeyboardEvent.code): the table to set-1 scan codes, the
// host keys a page can have, and which key's make the program has seen.
#include <cstring>

#include "devices.h"

namespace {

struct KeyCode {
    const char *key;
    uint8_t code;
    bool extended;
};

const KeyCode TABLE[] = {
    {"Escape", 0x01, false},
    {"Digit1", 0x02, false},
    {"Digit2", 0x03, false},
    {"Digit3", 0x04, false},
    {"Digit4", 0x05, false},
    {"Digit5", 0x06, false},
    {"Digit6", 0x07, false},
    {"Digit7", 0x08, false},
    {"Digit8", 0x09, false},
    {"Digit9", 0x0A, false},
    {"Digit0", 0x0B, false},
    {"Minus", 0x0C, false},
    {"Equal", 0x0D, false},
    {"Backspace", 0x0E, false},
    {"Tab", 0x0F, false},
    {"KeyQ", 0x10, false},
    {"KeyW", 0x11, false},
    {"KeyE", 0x12, false},
    {"KeyR", 0x13, false},
    {"KeyT", 0x14, false},
    {"KeyY", 0x15, false},
    {"KeyU", 0x16, false},
    {"KeyI", 0x17, false},
    {"KeyO", 0x18, false},
    {"KeyP", 0x19, false},
    {"BracketLeft", 0x1A, false},
    {"BracketRight", 0x1B, false},
    {"Enter", 0x1C, false},
    {"ControlLeft", 0x1D, false},
    {"KeyA", 0x1E, false},
    {"KeyS", 0x1F, false},
    {"KeyD", 0x20, false},
    {"KeyF", 0x21, false},
    {"KeyG", 0x22, false},
    {"KeyH", 0x23, false},
    {"KeyJ", 0x24, false},
    {"KeyK", 0x25, false},
    {"KeyL", 0x26, false},
    {"Semicolon", 0x27, false},
    {"Quote", 0x28, false},
    {"Backquote", 0x29, false},
    {"ShiftLeft", 0x2A, false},
    {"Backslash", 0x2B, false},
    {"KeyZ", 0x2C, false},
    {"KeyX", 0x2D, false},
    {"KeyC", 0x2E, false},
    {"KeyV", 0x2F, false},
    {"KeyB", 0x30, false},
    {"KeyN", 0x31, false},
    {"KeyM", 0x32, false},
    {"Comma", 0x33, false},
    {"Period", 0x34, false},
    {"Slash", 0x35, false},
    {"ShiftRight", 0x36, false},
    {"NumpadMultiply", 0x37, false},
    {"AltLeft", 0x38, false},
    {"Space", 0x39, false},
    {"CapsLock", 0x3A, false},
    {"F1", 0x3B, false},
    {"F2", 0x3C, false},
    {"F3", 0x3D, false},
    {"F4", 0x3E, false},
    {"F5", 0x3F, false},
    {"F6", 0x40, false},
    {"F7", 0x41, false},
    {"F8", 0x42, false},
    {"F9", 0x43, false},
    {"F10", 0x44, false},
    {"NumLock", 0x45, false},
    {"ScrollLock", 0x46, false},
    {"Numpad7", 0x47, false},
    {"Numpad8", 0x48, false},
    {"Numpad9", 0x49, false},
    {"NumpadSubtract", 0x4A, false},
    {"Numpad4", 0x4B, false},
    {"Numpad5", 0x4C, false},
    {"Numpad6", 0x4D, false},
    {"NumpadAdd", 0x4E, false},
    {"Numpad1", 0x4F, false},
    {"Numpad2", 0x50, false},
    {"Numpad3", 0x51, false},
    {"Numpad0", 0x52, false},
    {"NumpadDecimal", 0x53, false},
    {"IntlBackslash", 0x56, false},
    {"F11", 0x57, false},
    {"F12", 0x58, false},
    {"NumpadEnter", 0x1C, true},
    {"ControlRight", 0x1D, true},
    {"NumpadDivide", 0x35, true},
    {"AltRight", 0x38, true},
    {"Home", 0x47, true},
    {"ArrowUp", 0x48, true},
    {"PageUp", 0x49, true},
    {"ArrowLeft", 0x4B, true},
    {"ArrowRight", 0x4D, true},
    {"End", 0x4F, true},
    {"ArrowDown", 0x50, true},
    {"PageDown", 0x51, true},
    {"Insert", 0x52, true},
    {"Delete", 0x53, true},
    {"MetaLeft", 0x5B, true},
    {"MetaRight", 0x5C, true},
    {"ContextMenu", 0x5D, true},
};

// The host keys a page can have, with exactly these of Ctrl and Alt held.
// The browser keeps its own (F5, Ctrl+F5, F11, ...), so screenshots stay
// the window's.
enum { CTRL = 1, ALT = 2 };
struct HostKey {
    const char *key;
    int modifiers;
    HostAction action;
};

const HostKey HOST_KEYS[] = {
    {"Enter", ALT, HostAction::fullscreen},
    {"NumpadEnter", ALT, HostAction::fullscreen},
    {"F11", CTRL, HostAction::slower},
    {"F12", CTRL, HostAction::faster},
};

struct Held {
    bool make[256]; // make codes the program has seen, + 128 for the grey keys
};
Held held;

const KeyCode *keyCode(const char *code)
{
    for (const KeyCode &k : TABLE)
        if (strcmp(k.key, code) == 0)
            return &k;
    return nullptr;
}

HostAction hostAction(const char *code, bool ctrl, bool alt)
{
    // Pause is the key's own whatever the modifiers, as in the window.
    if (strcmp(code, "Pause") == 0)
        return HostAction::pause;
    int modifiers = (ctrl ? CTRL : 0) | (alt ? ALT : 0);
    for (const HostKey &h : HOST_KEYS)
        if (strcmp(h.key, code) == 0 && h.modifiers == modifiers)
            return h.action;
    return HostAction::none;
}

void send(int slot, bool make)
{
    if (slot & 0x80)
        pc_key_send(0xE0);
    pc_key_send(static_cast<uint8_t>((slot & 0x7F) | (make ? 0 : 0x80)));
}

} // namespace

bool webkeys_route(const char *code, bool ctrl, bool alt, bool meta, bool down, bool repeat)
{
    HostAction action = down ? hostAction(code, ctrl, alt) : HostAction::none;
    if (action != HostAction::none) {
        if (!repeat)
            machine_host_action(action);
        return true;
    }
    const KeyCode *k = keyCode(code);
    if (!k)
        return false;
    int slot = k->code | (k->extended ? 0x80 : 0);
    // A release whose press went elsewhere, or a host key's, is none of the program's.
    if (down || held.make[slot]) {
        held.make[slot] = down;
        send(slot, down);
    }
    // Shortcuts and function keys stay the browser's too; the rest would
    // scroll the page or move the focus.
    bool function = code[0] == 'F' && code[1] >= '1' && code[1] <= '9';
    return !(ctrl || alt || meta || function);
}

void hostkeys_release_all()
{
    for (int slot = 0; slot < 256; slot++) {
        if (held.make[slot]) {
            held.make[slot] = false;
            send(slot, false);
        }
    }
}

void hostkeys_reset()
{
    held = Held{};
}
