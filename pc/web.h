// Wiring of the page's front end of the virtual PC (pc/web*.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

// The canvas and the page's keys (webcanvas.cpp).
void webcanvas_open();

// Page key codes to set-1 scan codes (webkeys.cpp): 0 when unmapped;
// *extended set for the grey keys.
uint8_t webkey_scancode(const char *code, bool *extended);

// Frame checksums (webchecksums.cpp).
uint32_t web_crc32(const uint8_t *bytes, size_t size);
void webchecksums_frame(const uint8_t *pixels);
