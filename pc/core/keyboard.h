// The keyboard controller and the BIOS keyboard buffer (keyboard.cpp).
#pragma once

#include <cstdint>

void keyboard_reset();
uint8_t keyboard_read_data();
uint8_t keyboard_read_control();
void keyboard_write_control(uint8_t value);
void keyboard_poll(); // delivers the next byte when the controller may
// What a keyboard handler does through port 0x61 with the byte it read, so
// that the controller may present the next one.
void bios_acknowledge_key();
void bios_keyboard_handler();
void bios_keys_reset();
