// The VGA card (vga.cpp).
#pragma once

#include <cstdint>

#include "pc.h"

void vga_reset();
void vga_write_port(uint16_t port, uint8_t value);
uint8_t vga_read_port(uint16_t port);
void vga_int10(Regs *regs);
void vga_snapshot(uint8_t *pixels, uint8_t dac[768]);
// 6-bit DAC values as the 8-bit colours a screen or a file shows: v * 255 / 63, rounded.
void vga_dac_to_rgb8(const uint8_t dac[768], uint8_t rgb[768]);
