// The key table and the router both front ends share.
#include "front/keys.h"
#include "front/hostactions.h"
#include "machine.h"
#include "pc.h"

#include <algorithm>
#include <cstring>
#include <string>


namespace {

// Turns key events into set-1 scan code bytes for the keyboard controller, or into a host action
// for the caller to run. A front end finds the key's row by SDL number or by code name and passes
// it to keys_route, which tries the host combinations first and otherwise records the key as held
// and sends its bytes. What is held or swallowed is kept by row position in this table, so a
// release is matched to its press by key, whatever the modifiers are by then.
const KeyRow TABLE[] = {
    {0x29, "Escape", 0x01, false},
    {0x1E, "Digit1", 0x02, false},
    {0x1F, "Digit2", 0x03, false},
    {0x20, "Digit3", 0x04, false},
    {0x21, "Digit4", 0x05, false},
    {0x22, "Digit5", 0x06, false},
    {0x23, "Digit6", 0x07, false},
    {0x24, "Digit7", 0x08, false},
    {0x25, "Digit8", 0x09, false},
    {0x26, "Digit9", 0x0A, false},
    {0x27, "Digit0", 0x0B, false},
    {0x2D, "Minus", 0x0C, false},
    {0x2E, "Equal", 0x0D, false},
    {0x2A, "Backspace", 0x0E, false},
    {0x2B, "Tab", 0x0F, false},
    {0x14, "KeyQ", 0x10, false},
    {0x1A, "KeyW", 0x11, false},
    {0x08, "KeyE", 0x12, false},
    {0x15, "KeyR", 0x13, false},
    {0x17, "KeyT", 0x14, false},
    {0x1C, "KeyY", 0x15, false},
    {0x18, "KeyU", 0x16, false},
    {0x0C, "KeyI", 0x17, false},
    {0x12, "KeyO", 0x18, false},
    {0x13, "KeyP", 0x19, false},
    {0x2F, "BracketLeft", 0x1A, false},
    {0x30, "BracketRight", 0x1B, false},
    {0x28, "Enter", 0x1C, false},
    {0xE0, "ControlLeft", 0x1D, false},
    {0x04, "KeyA", 0x1E, false},
    {0x16, "KeyS", 0x1F, false},
    {0x07, "KeyD", 0x20, false},
    {0x09, "KeyF", 0x21, false},
    {0x0A, "KeyG", 0x22, false},
    {0x0B, "KeyH", 0x23, false},
    {0x0D, "KeyJ", 0x24, false},
    {0x0E, "KeyK", 0x25, false},
    {0x0F, "KeyL", 0x26, false},
    {0x33, "Semicolon", 0x27, false},
    {0x34, "Quote", 0x28, false},
    {0x35, "Backquote", 0x29, false},
    {0xE1, "ShiftLeft", 0x2A, false},
    {0x31, "Backslash", 0x2B, false},
    {0x1D, "KeyZ", 0x2C, false},
    {0x1B, "KeyX", 0x2D, false},
    {0x06, "KeyC", 0x2E, false},
    {0x19, "KeyV", 0x2F, false},
    {0x05, "KeyB", 0x30, false},
    {0x11, "KeyN", 0x31, false},
    {0x10, "KeyM", 0x32, false},
    {0x36, "Comma", 0x33, false},
    {0x37, "Period", 0x34, false},
    {0x38, "Slash", 0x35, false},
    {0xE5, "ShiftRight", 0x36, false},
    {0x55, "NumpadMultiply", 0x37, false},
    {0xE2, "AltLeft", 0x38, false},
    {0x2C, "Space", 0x39, false},
    {0x39, "CapsLock", 0x3A, false},
    {0x3A, "F1", 0x3B, false},
    {0x3B, "F2", 0x3C, false},
    {0x3C, "F3", 0x3D, false},
    {0x3D, "F4", 0x3E, false},
    {0x3E, "F5", 0x3F, false},
    {0x3F, "F6", 0x40, false},
    {0x40, "F7", 0x41, false},
    {0x41, "F8", 0x42, false},
    {0x42, "F9", 0x43, false},
    {0x43, "F10", 0x44, false},
    {0x53, "NumLock", 0x45, false},
    {0x47, "ScrollLock", 0x46, false},
    {0x5F, "Numpad7", 0x47, false},
    {0x60, "Numpad8", 0x48, false},
    {0x61, "Numpad9", 0x49, false},
    {0x56, "NumpadSubtract", 0x4A, false},
    {0x5C, "Numpad4", 0x4B, false},
    {0x5D, "Numpad5", 0x4C, false},
    {0x5E, "Numpad6", 0x4D, false},
    {0x57, "NumpadAdd", 0x4E, false},
    {0x59, "Numpad1", 0x4F, false},
    {0x5A, "Numpad2", 0x50, false},
    {0x5B, "Numpad3", 0x51, false},
    {0x62, "Numpad0", 0x52, false},
    {0x63, "NumpadDecimal", 0x53, false},
    {0x44, "F11", 0x57, false},
    {0x45, "F12", 0x58, false},
    {0x58, "NumpadEnter", 0x1C, true},
    {0xE4, "ControlRight", 0x1D, true},
    {0x54, "NumpadDivide", 0x35, true},
    {0xE6, "AltRight", 0x38, true},
    {0x4A, "Home", 0x47, true},
    {0x52, "ArrowUp", 0x48, true},
    {0x4B, "PageUp", 0x49, true},
    {0x50, "ArrowLeft", 0x4B, true},
    {0x4F, "ArrowRight", 0x4D, true},
    {0x4D, "End", 0x4F, true},
    {0x51, "ArrowDown", 0x50, true},
    {0x4E, "PageDown", 0x51, true},
    {0x49, "Insert", 0x52, true},
    {0x4C, "Delete", 0x53, true},
    {0xE3, "MetaLeft", 0x5B, true},
    {0xE7, "MetaRight", 0x5C, true},
    {0x65, "ContextMenu", 0x5D, true},
    {0x64, "IntlBackslash", 0x56, false},
    {0x48, "Pause", 0x00, false}, // the program never sees it: a host key on both
};
constexpr size_t ROWS = sizeof TABLE / sizeof TABLE[0];

// KeyModifier sums run from 0 to 7, so -1 can't be mistaken for a real combination.
enum { ANY = -1 };
struct HostKey {
    // Compared as text with the code in TABLE, so the spelling must be the same in both.
    const char *code;
    int modifiers; // exactly these of Ctrl and Alt, or ANY; Shift where named
    HostAction action;
};

// Shift counts only where a combination names it; the others take it or
// not, so the first combination that fits wins and a Shift one stands
// before the same key without. No Ctrl+Alt+F-key chords: the display
// server takes them for its virtual terminals (on a desktop the person
// lands on a text console), so they never reach a window.
const HostKey HOST_KEYS[] = {
    {"Pause", ANY, HostAction::pause},
    {"KeyP", KEY_CTRL, HostAction::pause}, // laptops have no Pause key
    {"Enter", KEY_ALT, HostAction::fullscreen},
    {"NumpadEnter", KEY_ALT, HostAction::fullscreen},
    {"F5", KEY_CTRL | KEY_SHIFT, HostAction::record},
    {"F5", KEY_CTRL, HostAction::screenshot},
    {"F11", KEY_CTRL, HostAction::slower},
    {"F12", KEY_CTRL, HostAction::faster},
};

// Ctrl+F5 is 1: the record row (5) wants Shift and fails, the screenshot row (1) fits. Ctrl+Alt+F5
// is 3 and fits neither.
bool fits(const HostKey &h, int modifiers)
{
    if (h.modifiers == ANY)
        return true;
    if ((h.modifiers & KEY_SHIFT) && !(modifiers & KEY_SHIFT))
        return false;
    // Shift is masked out on both sides, so Ctrl+Shift+P (5) still equals the Ctrl of the KeyP row
    // (1).
    return (h.modifiers & ~KEY_SHIFT) == (modifiers & ~KEY_SHIFT);
}

// "F5", "P", "Pause" with the modifiers before it: "Ctrl+Shift+F5".
std::string comboName(const HostKey &h)
{
    std::string name;
    // ANY is -1 with every bit set; without this test Pause would be named "Ctrl+Alt+Shift+Pause".
    if (h.modifiers != ANY) {
        if (h.modifiers & KEY_CTRL)
            name += "Ctrl+";
        if (h.modifiers & KEY_ALT)
            name += "Alt+";
        if (h.modifiers & KEY_SHIFT)
            name += "Shift+";
    }
    std::string key = h.code;
    if (key.compare(0, 3, "Key") == 0)
        key.erase(0, 3);
    else if (key == "NumpadEnter")
        key = "keypad Enter";
    return name + key;
}

// Only the first heldCount entries of pressed count. Each row stands there at most once, so ROWS
// entries are enough.
struct Keys {
    bool held[ROWS];        // rows whose make code the program has seen
    size_t pressed[ROWS];   // those rows in the order of their presses
    size_t heldCount;
    bool swallowed[ROWS];   // host keys still down
};
Keys keys;

void hold(size_t i)
{
    // Typematic repeats come through here too; a second entry would break the press order and
    // could run past the end of pressed.
    if (keys.held[i])
        return;
    keys.held[i] = true;
    keys.pressed[keys.heldCount++] = i;
}

void letGo(size_t i)
{
    keys.held[i] = false;
    // Closes the gap and keeps the order of the rest: with 5, 9, 2 pressed, letting go of 9 leaves
    // 5, 2 and a count of 2.
    size_t *end = std::remove(keys.pressed, keys.pressed + keys.heldCount, i);
    keys.heldCount = static_cast<size_t>(end - keys.pressed);
}

// The row must be an element of TABLE itself, as the lookups return it; the subtraction has no
// meaning for a copy.
size_t rowIndex(const KeyRow &row)
{
    return static_cast<size_t>(&row - TABLE);
}

// A break is the make code with the top bit set, and the prefix goes before both: ArrowUp sends E0
// 48 going down and E0 C8 coming up.
void send(const KeyRow &row, bool make)
{
    if (row.make == 0)
        return;
    if (row.extended)
        pc_key_send(0xE0);
    pc_key_send(make ? row.make : static_cast<uint8_t>(row.make | 0x80));
}

} // namespace

std::span<const KeyRow> key_table()
{
    return TABLE;
}

// Null for a key not in the table; keys_route takes a reference, so the caller must test for it
// first.
const KeyRow *key_by_sdl(int sdl)
{
    for (const KeyRow &row : TABLE)
        if (row.sdl == sdl)
            return &row;
    return nullptr;
}

const KeyRow *key_by_code(const char *code)
{
    for (const KeyRow &row : TABLE)
        if (strcmp(row.code, code) == 0)
            return &row;
    return nullptr;
}

HostAction keys_host_action(const KeyRow &row, int modifiers)
{
    // The first fit wins, so the order of HOST_KEYS decides between rows that share a key.
    for (const HostKey &h : HOST_KEYS)
        if (strcmp(h.code, row.code) == 0 && fits(h, modifiers))
            return h.action;
    return HostAction::none;
}

// Joined in table order: fullscreen gives "Alt+Enter or Alt+keypad Enter". An action without a row
// gives an empty string.
std::string keys_host_key_names(HostAction action)
{
    std::string names;
    for (const HostKey &h : HOST_KEYS)
        if (h.action == action)
            names += (names.empty() ? "" : " or ") + comboName(h);
    return names;
}

// The caller must run the action returned; none means the event has been dealt with here, whether
// or not bytes were sent.
HostAction keys_route(const KeyRow &row, int modifiers, bool down, bool repeat)
{
    size_t i = rowIndex(row);
    if (!down) {
        // The program saw no make for this press, so it gets no break; clearing the mark lets the
        // next press be decided afresh.
        if (keys.swallowed[i]) {
            keys.swallowed[i] = false;
            return HostAction::none;
        }
        // A release without a recorded press sends nothing, as when the key went down elsewhere or
        // keys_release_all has already sent its break.
        if (keys.held[i]) {
            letGo(i);
            send(row, false);
        }
        return HostAction::none;
    }
    // Holds until the key comes up, even if the modifiers are let go first; otherwise the repeats
    // of Ctrl+P would begin to type a P.
    if (keys.swallowed[i])
        return HostAction::none;
    // A repeat of a key the program already holds is not tried as a combination: with F5 held
    // down, pressing Ctrl later takes no screenshot and the makes go on.
    if (!repeat || !keys.held[i]) {
        HostAction action = keys_host_action(row, modifiers);
        if (action != HostAction::none) {
            // A repeat that arrives first (the press went elsewhere) acts not.
            keys.swallowed[i] = true;
            return repeat ? HostAction::none : action;
        }
    }
    hold(i);
    // Sent for repeats as well, which gives the program its typematic make codes.
    send(row, true);
    return HostAction::none;
}

void keys_release_all()
{
    // Breaks go out in the order of the presses. A release that still arrives afterwards finds
    // nothing held and sends no second break.
    for (size_t k = 0; k < keys.heldCount; k++) {
        keys.held[keys.pressed[k]] = false;
        send(TABLE[keys.pressed[k]], false);
    }
    keys.heldCount = 0;
    // The host keys' own releases may never come either.
    for (bool &s : keys.swallowed)
        s = false;
}

// Forgets the held keys without sending their breaks, unlike keys_release_all.
void keys_reset()
{
    keys = Keys{};
}
