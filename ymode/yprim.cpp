// Mode switches, the row table and the simple shapes, straight into video memory.
#include <cstring>

#include "../pc/pc.h"
#include "ymode.h"

uint8_t *RowsY[200];

static const uint32_t VIDEO = 0xA0000;

void set80x25()
{
    Regs regs = {};
    regs.ax = 0x0003;
    int86(0x10, &regs);
}

void set320x200x256()
{
    Regs regs = {};
    regs.ax = 0x0013;
    int86(0x10, &regs);
    for (int y = 0; y < 200; y++)
        RowsY[y] = pc_flat(VIDEO + 320 * y);
}

void wait_for_retrace()
{
    while ((inp(0x3DA) & 0x08) == 0) {
    }
}

void clear(uint8_t colour)
{
    memset(pc_flat(VIDEO), colour, 64000);
}

void putpixel(uint8_t x, uint8_t y, uint8_t colour)
{
    RowsY[y][x] = colour;
}

void internal_putpixel(uint8_t x, uint8_t y, uint8_t colour)
{
    putpixel(x, y, colour);
}

uint8_t getpixel(uint8_t x, uint8_t y)
{
    return RowsY[y][x];
}

void internal_vert_line(int32_t x, int32_t y, int32_t length, uint8_t colour)
{
    uint8_t *p = RowsY[y] + x;
    for (int32_t i = 0; i < length; i++, p += 320)
        *p = colour;
}

void internal_horiz_line(int32_t x, int32_t y, int32_t length, uint8_t colour)
{
    if (length > 0)
        memset(RowsY[y] + x, colour, static_cast<size_t>(length));
}

void box(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t colour)
{
    int32_t w = x2 - x1 + 1;
    internal_horiz_line(x1, y1, w, colour);
    internal_horiz_line(x1, y2, w, colour);
    for (int32_t y = y1 + 1; y < y2; y++) {
        RowsY[y][x1] = colour;
        RowsY[y][x2] = colour;
    }
}

void filledbox(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t colour)
{
    for (int32_t y = y1; y <= y2; y++)
        internal_horiz_line(x1, y, x2 - x1 + 1, colour);
}
