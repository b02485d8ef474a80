// The palette: our copy of what the DAC was last given, the DAC itself
// through its ports and the BIOS, and the standard grey, cube and ramp palettes.
#include <cstring>

#include "pc.h"
#include "ymode.h"

uint8_t vga_pal[768];

void set_palette(const uint8_t *palette, uint8_t convert)
{
    // The conversion works on our copy: callers pass file buffers they keep.
    memcpy(vga_pal, palette, 768);
    if (convert)
        for (int i = 0; i < 768; i++)
            vga_pal[i] = static_cast<uint8_t>(vga_pal[i] >> 2);
    outp(0x3C8, 0);
    for (int i = 0; i < 768; i++)
        outp(0x3C9, vga_pal[i]);
}

void get_palette(uint8_t *dest, uint8_t convert)
{
    memcpy(dest, vga_pal, 768);
    if (convert)
        for (int i = 0; i < 768; i++)
            dest[i] = static_cast<uint8_t>(dest[i] << 2);
}

void get_BIOSpalette(uint8_t *dest, uint8_t convert)
{
    Regs regs = {};
    regs.ax = 0x1017;
    regs.bx = 0;
    regs.cx = 256;
    regs.es_edx = dest;
    int86(0x10, &regs);
    if (convert)
        for (int i = 0; i < 768; i++)
            dest[i] = static_cast<uint8_t>(dest[i] << 2);
}

void grey_palette()
{
    smooth64_palette(1, 1, 1);
}

void RGB_palette()
{
    uint8_t cube[768];
    uint8_t *e = cube;
    for (int r = 0; r < 8; r++)
        for (int g = 0; g < 8; g++)
            for (int b = 0; b < 4; b++) {
                *e++ = static_cast<uint8_t>(8 * r);
                *e++ = static_cast<uint8_t>(8 * g);
                *e++ = static_cast<uint8_t>(16 * b);
            }
    set_palette(cube, 0);
}

void smooth64_palette(uint8_t red, uint8_t green, uint8_t blue)
{
    uint8_t ramp[768];
    memset(ramp, 0, sizeof ramp);
    for (int i = 0; i < 64; i++) {
        if (red)
            ramp[3 * i] = static_cast<uint8_t>(i);
        if (green)
            ramp[3 * i + 1] = static_cast<uint8_t>(i);
        if (blue)
            ramp[3 * i + 2] = static_cast<uint8_t>(i);
    }
    set_palette(ramp, 0);
}
