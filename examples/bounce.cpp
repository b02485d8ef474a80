// bounce [FRAMES]: a ball bouncing over scrolling stripes, drawn into a blit
// buffer and blitted to the screen every frame. Ends on a key or, when
// given, after FRAMES frames (keys are not looked at then).
#include <cstdio>
#include <cstdlib>

#include "ymode.h"

enum { FIELD_W = 200, FIELD_H = 120, RADIUS = 10 };

// Colours of the 3-3-2 cube that RGB_palette sets: red, green, blue levels.
static uint8_t cube(int r, int g, int b)
{
    return static_cast<uint8_t>(32 * r + 4 * g + b);
}

static void draw(blitbuf *field, long frame, int32_t bx, int32_t by)
{
    for (int32_t y = 0; y < FIELD_H; y++) {
        uint8_t *row = field->pixels + FIELD_W * y;
        for (int32_t x = 0; x < FIELD_W; x++) {
            int32_t dx = x - bx, dy = y - by;
            if (dx * dx + dy * dy <= RADIUS * RADIUS)
                row[x] = cube(7, 2, 0);
            else
                row[x] = (x + y + frame) / 10 % 2 ? cube(0, 1, 2) : cube(0, 0, 1);
        }
    }
}

int program_main(int argc, char **argv)
{
    long frames = -1;
    char *end = nullptr;
    if (argc > 2 || (argc == 2 && ((frames = strtol(argv[1], &end, 10)) <= 0 || *end))) {
        fprintf(stderr, "usage: bounce [FRAMES]\n");
        return -1;
    }
    blitbuf field = {};
    alloc_blitbuf(&field, FIELD_W, FIELD_H);
    if (!field.pixels) {
        fprintf(stderr, "bounce: no memory\n");
        return -1;
    }
    set320x200x256();
    RGB_palette();
    clear(0);
    // The field at (40, 40); its frame one pixel outside it.
    box(39, 39, 40 + FIELD_W, 40 + FIELD_H, cube(7, 7, 3));

    int32_t bx = RADIUS, by = RADIUS, vx = 3, vy = 2;
    for (long n = 0; frames < 0 ? !dos_kbhit() : n < frames; n++) {
        draw(&field, n, bx, by);
        bitblit(40, 40, &field);
        // Video memory as it stands is the finished frame: the window shows
        // it and a capture keeps it.
        pc_present();
        if (bx + vx < RADIUS || bx + vx >= FIELD_W - RADIUS)
            vx = -vx;
        if (by + vy < RADIUS || by + vy >= FIELD_H - RADIUS)
            vy = -vy;
        bx += vx;
        by += vy;
    }
    set80x25();
    clear_blitbuf(&field);
    return 0;
}
