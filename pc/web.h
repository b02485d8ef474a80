// The page's own wiring (pc/web*.cpp), beside devices.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "devices.h"

// The page's keys (webkeys.cpp), by KeyboardEvent.code. A host key
// combination gives its action on its first press and no scan code; every
// other key in the table goes to the keyboard controller, the grey keys
// with the 0xE0 prefix. True when the browser should not act on the key.
bool webkeys_route(const char *code, bool ctrl, bool alt, bool meta, bool down, bool repeat);

// The page's captures (webcapture.cpp): CRC-32 as zlib computes it.
uint32_t web_crc32(const uint8_t *bytes, size_t size);
