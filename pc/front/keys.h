// The keys of both front ends: one table from the window's and the page's
// names of a key to the set-1 code the keyboard sends, the host key
// combinations, and the router that turns key events into scan codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "front/hostactions.h"

struct KeyRow {
    int sdl;          // the window's SDL scancode (the key's USB usage)
    const char *code; // the page's KeyboardEvent.code
    uint8_t make;     // set-1 make code; 0: a key the program never sees
    bool extended;    // a grey key: 0xE0 before each of its codes
};

std::span<const KeyRow> key_table();
const KeyRow *key_by_sdl(int sdl);
const KeyRow *key_by_code(const char *code);

enum KeyModifier { KEY_CTRL = 1, KEY_ALT = 2, KEY_SHIFT = 4 };
// The host key a press of row with these modifiers (KeyModifier) makes, or
// none; the same on the window and the page.
HostAction keys_host_action(const KeyRow &row, int modifiers);
// The combinations of an action as a person reads them, "Pause or Ctrl+P".
std::string keys_host_key_names(HostAction action);

// One key event. A host key combination is decided on its key's first
// press and gives its action then; that key then gives no scan code at all,
// neither make, nor typematic repeat, nor break. Every other key goes to the
// keyboard controller. Modifiers are ordinary keys to the program: it sees
// Alt or Ctrl go down and up as the person pressed them.
HostAction keys_route(const KeyRow &row, int modifiers, bool down, bool repeat);
// Breaks for every key the program holds down (the front end lost the keyboard).
void keys_release_all();
void keys_reset();
