// ymode: mode 13h graphics library. Coordinates and colours declared
// uint8_t are taken modulo 256. Callers keep their drawings on the screen;
// whatever strays off it is left out, never written outside video memory.
#pragma once

#include <cstdint>

// The machine the library runs on: frame copy, console status, clock.
#include "pc.h"

// ---- yprim: modes, row table, primitives, lines, circles, font ----

extern uint8_t *RowsY[200];

void set80x25();
void set320x200x256();
void wait_for_retrace();
void clear(uint8_t colour);
void putpixel(uint8_t x, uint8_t y, uint8_t colour);
void internal_putpixel(uint8_t x, uint8_t y, uint8_t colour);
uint8_t getpixel(uint8_t x, uint8_t y);
void internal_vert_line(int32_t x, int32_t y, int32_t length, uint8_t colour);
void internal_horiz_line(int32_t x, int32_t y, int32_t length, uint8_t colour);
void box(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t colour);
void filledbox(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t colour);

void line(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t colour);
void circle(uint8_t cx, uint8_t cy, uint16_t radius, uint8_t colour);
void filledcircle(uint8_t cx, uint8_t cy, uint16_t radius, uint8_t colour);

extern uint8_t Yfont[2048];
int loadfont(const char *name);
// The font file to load: $YMODE_FONT when set, else font8x8.fnt in the
// current directory when there is one, else the one installed with the library.
const char *default_font_path();
void putchx(uint8_t col, uint8_t row, uint8_t ch, uint8_t colour);
void putstring(uint8_t col, uint8_t row, const char *text, uint8_t colour);

// ---- yblitbuf: blit buffers, PCX, scaling, flips, conversion ----

struct blitbuf {
    uint16_t width;
    uint16_t height;
    uint8_t *pixels;
};

void alloc_blitbuf(blitbuf *image, uint16_t width, uint16_t height);
void clear_blitbuf(blitbuf *image);
void fill_blitbuf(uint8_t colour, blitbuf *image);
void bitblit(uint8_t x, uint8_t y, blitbuf *image);
void getblit(uint8_t x, uint8_t y, blitbuf *image);
void transparent_bitblit(uint8_t x, uint8_t y, blitbuf *image);

int load_blitbufPCX(const char *name, blitbuf *image);
// Why the last load_blitbufPCX gave 0, to follow the file's name ("has 24
// bits per pixel in 1 plane, not 8 bits in one plane"); empty after a load.
const char *pcx_refusal();
int save_blitbufPCX(const char *name, blitbuf *image);

void scale_blitbuf(uint16_t newWidth, uint16_t newHeight, blitbuf *source, blitbuf *dest);
void vertical_scale_blitbuf(uint16_t newHeight, blitbuf *source, blitbuf *dest);
void scale_scanline(const uint8_t *source, uint8_t *dest, uint16_t n, uint16_t f, uint16_t m);
void flip_vertical_blitbuf(blitbuf *image);
void flip_horizontal_blitbuf(blitbuf *image);
void greyscale_blitbuf(blitbuf *image);
void RGB_blitbuf(blitbuf *image);

// ---- ypal: palette ----

extern uint8_t vga_pal[768];

void set_palette(const uint8_t *palette, uint8_t convert);
void get_palette(uint8_t *dest, uint8_t convert);
void get_BIOSpalette(uint8_t *dest, uint8_t convert);
void grey_palette();
void RGB_palette();
void smooth64_palette(uint8_t red, uint8_t green, uint8_t blue);
