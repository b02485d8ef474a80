// Mode switches, the row table, the simple shapes, lines, circles and
// text, all drawn straight into video memory.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pc.h"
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

// Callers keep drawings on the screen; what strays off it is left out
// rather than written outside video memory (or before mode 13h is set).
static uint8_t *pixelAt(int32_t x, int32_t y)
{
    if (y < 0 || y >= 200 || x < 0 || x >= 320 || !RowsY[y])
        return nullptr;
    return RowsY[y] + x;
}

void putpixel(uint8_t x, uint8_t y, uint8_t colour)
{
    if (uint8_t *p = pixelAt(x, y))
        *p = colour;
}

void internal_putpixel(uint8_t x, uint8_t y, uint8_t colour)
{
    putpixel(x, y, colour);
}

uint8_t getpixel(uint8_t x, uint8_t y)
{
    uint8_t *p = pixelAt(x, y);
    return p ? *p : 0;
}

void internal_vert_line(int32_t x, int32_t y, int32_t length, uint8_t colour)
{
    for (int32_t i = 0; i < length; i++) {
        uint8_t *p = pixelAt(x, y + i);
        if (!p)
            return;
        *p = colour;
    }
}

void internal_horiz_line(int32_t x, int32_t y, int32_t length, uint8_t colour)
{
    // A run may go on into the next rows, as in memory, but not past the screen.
    uint8_t *p = pixelAt(x, y);
    if (!p || length <= 0)
        return;
    int32_t left = 64000 - (320 * y + x);
    memset(p, colour, static_cast<size_t>(length < left ? length : left));
}

void box(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t colour)
{
    int32_t w = x2 - x1 + 1;
    internal_horiz_line(x1, y1, w, colour);
    internal_horiz_line(x1, y2, w, colour);
    for (int32_t y = y1 + 1; y < y2; y++) {
        putpixel(x1, static_cast<uint8_t>(y), colour);
        putpixel(x2, static_cast<uint8_t>(y), colour);
    }
}

void filledbox(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t colour)
{
    for (int32_t y = y1; y <= y2; y++)
        internal_horiz_line(x1, y, x2 - x1 + 1, colour);
}

// ---- lines and circles ----

// Coordinates are 8-bit, so x always lies inside a row; only rows 200..255
// have no place in the row table, and a point there is left out.
static void plot(int32_t x, int32_t y, uint8_t colour)
{
    if (y >= 0 && y < 200)
        RowsY[y][x] = colour;
}

void line(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t colour)
{
    int32_t ax = x1, ay = y1, bx = x2, by = y2;
    if (ay > by) {
        ax = x2;
        ay = y2;
        bx = x1;
        by = y1;
    }
    int32_t dx = bx - ax;
    int32_t sx = dx >= 0 ? 1 : -1;
    int32_t adx = dx >= 0 ? dx : -dx;
    int32_t dy = by - ay;

    if (dy == 0) {
        if (ay < 200)
            internal_horiz_line(ax < bx ? ax : bx, ay, adx + 1, colour);
        return;
    }
    if (dx == 0) {
        for (int32_t y = ay; y <= by; y++)
            plot(ax, y, colour);
        return;
    }

    // Both ends walk towards the middle on one shared fraction, so the
    // line is the same whichever end the caller names first.
    plot(ax, ay, colour);
    plot(bx, by, colour);
    uint32_t f = 0x8000;
    if (adx < dy) {
        uint32_t step = (static_cast<uint32_t>(adx) * 131072u / static_cast<uint32_t>(dy) + 1) / 2;
        for (int32_t i = dy / 2; i > 0; i--) {
            f += step;
            if (f >= 65536) {
                f &= 0xFFFF;
                ax += sx;
                bx -= sx;
            }
            ay++;
            by--;
            plot(ax, ay, colour);
            plot(bx, by, colour);
        }
    } else {
        uint32_t step = (static_cast<uint32_t>(dy) * 131072u / static_cast<uint32_t>(adx) + 1) / 2;
        for (int32_t i = adx / 2; i > 0; i--) {
            f += step;
            if (f >= 65536) {
                f &= 0xFFFF;
                ay++;
                by--;
            }
            ax += sx;
            bx -= sx;
            plot(ax, ay, colour);
            plot(bx, by, colour);
        }
    }
}

static void circle_points(int32_t cx, int32_t cy, int32_t x, int32_t y, uint8_t colour)
{
    plot((cx + x) & 0xFF, (cy + y) & 0xFF, colour);
    plot((cx + x) & 0xFF, (cy - y) & 0xFF, colour);
    plot((cx + y) & 0xFF, (cy + x) & 0xFF, colour);
    plot((cx + y) & 0xFF, (cy - x) & 0xFF, colour);
    plot((cx - x) & 0xFF, (cy + y) & 0xFF, colour);
    plot((cx - x) & 0xFF, (cy - y) & 0xFF, colour);
    plot((cx - y) & 0xFF, (cy + x) & 0xFF, colour);
    plot((cx - y) & 0xFF, (cy - x) & 0xFF, colour);
}

// The midpoint recurrence with second-order differences, shared by the
// outline and the disc: x runs from 0 up to y, y from the radius down.
struct midpoint {
    int32_t x, y, d, dE, dSE;
};

static midpoint midpoint_start(uint16_t radius)
{
    int32_t r = radius;
    return midpoint{0, r, 1 - r, 3, 5 - 2 * r};
}

// The next pair, or false once the octant is done.
static bool midpoint_next(midpoint *m)
{
    if (m->x >= m->y)
        return false;
    if (m->d < 0) {
        m->d += m->dE;
        m->dE += 2;
        m->dSE += 2;
    } else {
        m->d += m->dSE;
        m->dE += 2;
        m->dSE += 4;
        m->y -= 1;
    }
    m->x += 1;
    return true;
}

void circle(uint8_t cx, uint8_t cy, uint16_t radius, uint8_t colour)
{
    midpoint m = midpoint_start(radius);
    do {
        circle_points(cx, cy, m.x, m.y, colour);
    } while (midpoint_next(&m));
}

// A run of the disc, cut to the screen: the disc's runs are 32-bit and
// may reach past either edge of a row, or above and below the screen.
static void disc_run(int32_t x, int32_t y, int32_t length, uint8_t colour)
{
    if (y < 0 || y >= 200)
        return;
    int32_t left = x > 0 ? x : 0;
    int32_t right = x + length < 320 ? x + length : 320;
    if (right > left)
        memset(RowsY[y] + left, colour, static_cast<size_t>(right - left));
}

static void disc_runs(int32_t cx, int32_t cy, int32_t x, int32_t y, uint8_t colour)
{
    disc_run(cx - x, cy + y, 2 * x + 1, colour);
    disc_run(cx - x, cy - y, 2 * x + 1, colour);
    disc_run(cx - y, cy + x, 2 * y + 1, colour);
    disc_run(cx - y, cy - x, 2 * y + 1, colour);
}

void filledcircle(uint8_t cx, uint8_t cy, uint16_t radius, uint8_t colour)
{
    midpoint m = midpoint_start(radius);
    do {
        disc_runs(cx, cy, m.x, m.y, colour);
    } while (midpoint_next(&m));
}

// ---- bitmap font and text ----

uint8_t Yfont[2048];

int loadfont(const char *name)
{
    FILE *fp = fopen(name, "rb");
    if (!fp)
        return 0;
    // Read as bytes: a short file replaces exactly the bytes it holds.
    size_t got = fread(Yfont, 1, sizeof Yfont, fp);
    (void)got;
    fclose(fp);
    return 1;
}

// The page's and the fuzzers' builds name no place of their own beside
// the program: the installed layout's.
#ifndef YMODE_FONT_FROM_PROGRAM
#define YMODE_FONT_FROM_PROGRAM "../share/ymode/font8x8.fnt"
#endif

static bool font_exists(const char *name)
{
    FILE *fp = fopen(name, "rb");
    if (fp)
        fclose(fp);
    return fp != nullptr;
}

const char *default_font_path()
{
    const char *chosen = getenv("YMODE_FONT");
    if (chosen && *chosen)
        return chosen;
    // The current directory comes before the installed font, so that a
    // program's own font beside its files wins.
    if (font_exists("font8x8.fnt"))
        return "font8x8.fnt";
    // An installed tree may have been moved or installed with another
    // prefix: a program in its bin/ finds the font from where it lies.
    // Made once: a name given out stays valid for the whole run.
    static char beside[4096];
    const char *program = pc_program_path();
    const char *slash = strrchr(program, '/');
    if (slash) {
        if (!beside[0])
            snprintf(beside, sizeof beside, "%.*s/%s", static_cast<int>(slash - program), program,
                     YMODE_FONT_FROM_PROGRAM);
        if (font_exists(beside))
            return beside;
#ifdef YMODE_BUILD_DIR
        // A program of the build tree takes the source tree's font; an
        // installed one never does.
        size_t n = strlen(YMODE_BUILD_DIR);
        if (strncmp(program, YMODE_BUILD_DIR, n) == 0 && program[n] == '/' && font_exists(YMODE_BUILD_FONT_PATH))
            return YMODE_BUILD_FONT_PATH;
#endif
    }
    return YMODE_FONT_PATH;
}

void putchx(uint8_t col, uint8_t row, uint8_t ch, uint8_t colour)
{
    // A cell off the 40 x 25 grid would run into the next pixel rows or
    // past video memory; it is left out.
    if (col > 39 || row > 24)
        return;
    uint8_t *start = RowsY[8 * row] + 8 * col;
    const uint8_t *glyph = Yfont + 8 * ch;
    for (int k = 0; k < 8; k++, start += 320) {
        uint8_t bits = glyph[k];
        for (int b = 0; b < 8; b++)
            if (bits & (1u << b))
                start[b] = colour;
    }
}

void putstring(uint8_t col, uint8_t row, const char *text, uint8_t colour)
{
    for (; *text; text++, col++)
        putchx(col, row, static_cast<uint8_t>(*text), colour);
}
