// shapes: lines, boxes, circles and text in mode 13h, shown until a key
// is pressed.
#include <cstdio>

#include "ymode.h"

int program_main(int argc, char **)
{
    if (argc != 1) {
        fprintf(stderr, "usage: shapes\n");
        return -1;
    }
    const char *font = default_font_path();
    if (!loadfont(font)) {
        fprintf(stderr, "shapes: cannot open the font '%s'\n", font);
        return -1;
    }
    // The machine's palette after the mode set: 0..15 the text colours,
    // 16..31 greys, then a colour cube.
    set320x200x256();
    clear(1);

    // Most shapes take 8-bit coordinates, which reach columns 0..255:
    // the frame shows that part of the screen.
    box(0, 0, 255, 199, 15);
    for (int i = 0; i < 16; i++)
        line(8, 190, static_cast<uint8_t>(8 + 16 * i), 24, static_cast<uint8_t>(32 + 13 * i));
    circle(180, 100, 50, 14);
    filledcircle(180, 100, 20, 4);
    // A disc's centre is 8-bit too, but its runs are not: this one reaches column 290.
    filledcircle(250, 150, 40, 2);
    filledbox(200, 170, 250, 190, 0);
    putstring(26, 22, "ymode", 15);
    putstring(1, 1, "Press a key", 14);

    // Video memory as it stands is the finished frame: the window shows it
    // and a capture keeps it.
    pc_present();
    while (!dos_kbhit()) {
    }
    set80x25();
    return 0;
}
