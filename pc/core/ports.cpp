// The I/O port decoder and the software interrupts the program issues.
#include "core/interrupts.h"
#include "core/keyboard.h"
#include "core/machine_core.h"
#include "core/vga.h"
#include "pc.h"

// Routes port reads, port writes and software interrupts to the device that answers them, booting
// the machine first if need be; the machine's own keyboard handler goes through here too.
uint8_t inp(uint16_t port)
{
    machine_ensure_booted();
    switch (port) {
    case 0x60:
        return keyboard_read_data();
    case 0x61:
        return keyboard_read_control();
    case 0x3DA:
        return vga_read_port(port);
    default:
        return 0xFF;
    }
}

void outp(uint16_t port, uint8_t value)
{
    machine_ensure_booted();
    switch (port) {
    case 0x61:
        keyboard_write_control(value);
        break;
    case 0x20:
        pic_write(value);
        break;
    case 0x3C8:
    case 0x3C9:
        vga_write_port(port, value);
        break;
    default:
        // Writes to other ports are dropped without a word.
        break;
    }
}

void int86(int number, Regs *regs)
{
    machine_ensure_booted();
    // Other interrupt numbers leave regs untouched.
    if (number == 0x10)
        vga_int10(regs);
}
