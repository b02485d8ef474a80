// mktextures DIR: draws the three textures of the walk-through and saves
// them with the library's own PCX writer as DIR/wall.pcx, DIR/floor.pcx
// and DIR/ceiling.pcx, all in one palette (the last file loaded sets it
// for the whole run).
//
// How the renderer samples them decides how they are drawn:
// - a wall strip at texture column c shows image row c, its left end at
//   the top of the wall: the wall picture is drawn as it should look on
//   screen and stored turned about the main diagonal;
// - the floor and ceiling texel of world point (x, y) is row x & 63,
//   column y & 63.
// Every picture repeats with its own size, so the resampled 64 x 64
// textures tile without seams. The floor is drawn at 128 x 128 and
// resampled at start-up. Only operations that IEEE arithmetic rounds
// exactly are used (no exp or pow), so that every machine draws the same
// bytes as the shipped files.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../ymode/ymode.h"

namespace {

// ---- the palette: eight ramps of 32 shades, dark to light ----

enum Ramp { GREY, BRICK, MORTAR, WOOD, SLATE, SAND, MOSS, COPPER };
const int SHADES = 32;

struct Rgb {
    double r, g, b;
};

// Dark end, middle and light end of each ramp, in DAC scale (0..63).
const Rgb RAMPS[8][3] = {
    {{0, 0, 0}, {30, 30, 31}, {63, 63, 63}},    // grey
    {{9, 2, 1}, {40, 15, 9}, {61, 40, 29}},     // brick red
    {{6, 5, 4}, {31, 28, 24}, {58, 56, 50}},    // mortar and stone
    {{7, 4, 1}, {35, 21, 9}, {60, 46, 26}},     // wood
    {{3, 4, 8}, {19, 24, 33}, {47, 53, 61}},    // slate blue
    {{9, 7, 2}, {41, 33, 18}, {62, 57, 42}},    // sand
    {{2, 6, 2}, {15, 31, 13}, {42, 56, 34}},    // moss
    {{11, 3, 0}, {50, 26, 6}, {63, 61, 44}},    // copper to lamp light
};

void makePalette(uint8_t pal[768])
{
    for (int ramp = 0; ramp < 8; ramp++)
        for (int i = 0; i < SHADES; i++) {
            // Two straight pieces through the middle colour, eased so that
            // the steps are even to the eye at both ends.
            double t = i / double(SHADES - 1);
            const Rgb &a = RAMPS[ramp][t < 0.5 ? 0 : 1];
            const Rgb &b = RAMPS[ramp][t < 0.5 ? 1 : 2];
            double u = t < 0.5 ? t * 2 : t * 2 - 1;
            u = u * u * (3 - 2 * u) * 0.35 + u * 0.65;
            uint8_t *e = pal + 3 * (ramp * SHADES + i);
            e[0] = uint8_t(std::lround(a.r + (b.r - a.r) * u));
            e[1] = uint8_t(std::lround(a.g + (b.g - a.g) * u));
            e[2] = uint8_t(std::lround(a.b + (b.b - a.b) * u));
        }
}

uint8_t shade(Ramp ramp, double level)
{
    int i = int(std::lround(level * (SHADES - 1)));
    if (i < 0)
        i = 0;
    if (i > SHADES - 1)
        i = SHADES - 1;
    return uint8_t(ramp * SHADES + i);
}

// ---- tiling value noise ----

uint32_t hash(uint32_t x, uint32_t y, uint32_t seed)
{
    uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    return h;
}

double lattice(int x, int y, int period, uint32_t seed)
{
    x = ((x % period) + period) % period;
    y = ((y % period) + period) % period;
    return (hash(uint32_t(x), uint32_t(y), seed) & 0xFFFF) / 65535.0;
}

// Smooth noise 0..1 that repeats every `size` pixels, with `cells` lattice
// cells across one repeat.
double noise(double x, double y, int size, int cells, uint32_t seed)
{
    double fx = x * cells / size, fy = y * cells / size;
    int ix = int(std::floor(fx)), iy = int(std::floor(fy));
    double tx = fx - ix, ty = fy - iy;
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    double a = lattice(ix, iy, cells, seed), b = lattice(ix + 1, iy, cells, seed);
    double c = lattice(ix, iy + 1, cells, seed), d = lattice(ix + 1, iy + 1, cells, seed);
    return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

double fractal(double x, double y, int size, int cells, uint32_t seed)
{
    return noise(x, y, size, cells, seed) * 0.5 + noise(x, y, size, cells * 2, seed + 1) * 0.3 +
           noise(x, y, size, cells * 4, seed + 2) * 0.2;
}

// ---- the pictures ----

// Bricks as they appear on the wall: u across (left to right), v down.
// Four courses of 16 rows, bricks 32 wide, every other course set half a
// brick along; 2-pixel mortar joints.
uint8_t wallPixel(int u, int v)
{
    const int size = 64, course = 16, brick = 32, joint = 2;
    int row = v / course;
    int shift = (row % 2) * (brick / 2);
    int along = (u + shift) % size;
    int inV = v % course, inU = along % brick;
    int id = row * 2 + along / brick;
    double grain = fractal(u, v, size, 16, 7) - 0.5;
    if (inV < joint || inU < joint) {
        // Mortar, recessed: darker right under a brick's lower edge.
        double level = 0.42 + grain * 0.25;
        if (inV < joint && inV == 0)
            level -= 0.12;
        return shade(MORTAR, level);
    }
    double base = 0.42 + ((hash(uint32_t(id), 3, 11) & 0xFF) / 255.0 - 0.5) * 0.22;
    double level = base + grain * 0.30 + (fractal(u, v, size, 4, 21) - 0.5) * 0.12;
    // Light from above: the top edge catches it, the bottom edge is in shade.
    if (inV == joint)
        level += 0.16;
    else if (inV == course - 1)
        level -= 0.14;
    if (inU == joint)
        level += 0.07;
    else if (inU == brick - 1)
        level -= 0.08;
    // A few pits.
    if ((hash(uint32_t(u), uint32_t(v), 5) & 0x3F) == 0)
        level -= 0.12;
    return shade(BRICK, level);
}

// Floor flagstones at 128 x 128: a checker of sand and grey stones, each
// 64 across (32 texels once resampled), 4-pixel grout.
uint8_t floorPixel(int x, int y)
{
    const int size = 128, stone = 64, grout = 2;
    int sx = (x + grout) % size, sy = (y + grout) % size;
    int inX = sx % stone, inY = sy % stone;
    bool sandStone = (sx / stone + sy / stone) % 2 == 0;
    double grain = fractal(x, y, size, 16, 31) - 0.5;
    if (inX < 2 * grout || inY < 2 * grout)
        return shade(GREY, 0.16 + grain * 0.12);
    // Worn: lighter in the middle, a bevel at the edges.
    double cx = (inX - stone / 2.0 + grout) / (stone / 2.0), cy = (inY - stone / 2.0 + grout) / (stone / 2.0);
    double wear = 1 - (cx * cx + cy * cy) * 0.5;
    double level = (sandStone ? 0.40 : 0.30) + wear * 0.14 + grain * 0.28 +
                   (fractal(x, y, size, 4, sandStone ? 41 : 43) - 0.5) * 0.16;
    if (inX == 2 * grout || inY == 2 * grout)
        level += 0.10;
    else if (inX == stone - 1 || inY == stone - 1)
        level -= 0.10;
    return shade(sandStone ? SAND : MORTAR, level);
}

// Ceiling: one slate panel per texture with a raised frame, shared with
// the neighbours, and a copper lamp in the middle.
uint8_t ceilingPixel(int x, int y)
{
    const int size = 64, frame = 4;
    double grain = fractal(x, y, size, 8, 51) - 0.5;
    int ex = x < size - x - 1 ? x : size - x - 1; // distance to the nearest edge
    int ey = y < size - y - 1 ? y : size - y - 1;
    int edge = ex < ey ? ex : ey;
    double dx = x - 31.5, dy = y - 31.5;
    double r = std::sqrt(dx * dx + dy * dy);
    if (r < 5.5) {
        double level = 1.0 - r / 9.0 + grain * 0.1;
        return shade(COPPER, level);
    }
    if (r < 7.5)
        return shade(COPPER, 0.30 + grain * 0.1);
    if (edge < frame) {
        // The frame: lit on its outer half, shaded on its inner.
        double level = edge < frame / 2 ? 0.62 : 0.46;
        return shade(SLATE, level + grain * 0.10);
    }
    // The recessed panel, brighter near the lamp; a shadow under the frame.
    double glow = 1 / (1 + r / 14.0);
    double level = 0.30 + 0.22 * glow * glow + grain * 0.16;
    if (edge == frame)
        level -= 0.12;
    return shade(SLATE, level);
}

bool save(const std::string &dir, const char *name, int size, uint8_t (*pixel)(int, int))
{
    blitbuf image = {};
    alloc_blitbuf(&image, uint16_t(size), uint16_t(size));
    if (!image.pixels)
        return false;
    for (int r = 0; r < size; r++)
        for (int c = 0; c < size; c++)
            image.pixels[r * size + c] = pixel(r, c);
    std::string path = dir + "/" + name;
    bool ok = save_blitbufPCX(path.c_str(), &image) == 1;
    clear_blitbuf(&image);
    if (!ok)
        fprintf(stderr, "mktextures: cannot write '%s'\n", path.c_str());
    return ok;
}

// The wall picture is a function of (across, down); image row r is the
// wall strip at texture column r, its column c the height down the wall.
uint8_t wallImagePixel(int r, int c)
{
    return wallPixel(r, c);
}

// Floor and ceiling: row r is world x, column c world y.
uint8_t floorImagePixel(int r, int c)
{
    return floorPixel(r, c);
}

uint8_t ceilingImagePixel(int r, int c)
{
    return ceilingPixel(r, c);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: mktextures DIR\n");
        return -1;
    }
    uint8_t pal[768];
    makePalette(pal);
    set_palette(pal, 0);
    std::string dir = argv[1];
    bool ok = save(dir, "wall.pcx", 64, wallImagePixel) &&
              save(dir, "floor.pcx", 128, floorImagePixel) &&
              save(dir, "ceiling.pcx", 64, ceilingImagePixel);
    return ok ? 0 : -1;
}
