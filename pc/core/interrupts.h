// Vectors and the interrupt controller (interrupts.cpp).
#pragma once

#include <cstdint>

void interrupts_reset();
void interrupts_dispatch(int vector);
void pic_write(uint8_t value);
bool pic_keyboard_in_service();
void pic_keyboard_raise();
