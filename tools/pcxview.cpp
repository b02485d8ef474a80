// pcxview FILE.pcx: shows a PCX picture in mode 13h with its own palette,
// its name and size along the bottom, until Esc is pressed. Without a
// window nobody can press a key: the picture is drawn once and it ends.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "../pc/pc.h"
#include "../ymode/ymode.h"

static std::atomic<int32_t> escPressed{0};

static void keyHandler()
{
    uint8_t code = inp(0x60);
    uint8_t value = inp(0x61);
    outp(0x61, value | 0x80);
    outp(0x61, value);
    if (code == 0x01)
        escPressed.store(1, std::memory_order_relaxed);
    outp(0x20, 0x20);
}

// The palette's brightest (dir > 0) or darkest (dir < 0) entry, by the
// library's own grey weights.
static uint8_t extremeColour(int dir)
{
    uint8_t pal[768];
    get_palette(pal, 0);
    int best = 0, bestGrey = 0;
    for (int i = 0; i < 256; i++) {
        int grey = dir * (19 * pal[3 * i] + 37 * pal[3 * i + 1] + 8 * pal[3 * i + 2]);
        if (i == 0 || grey > bestGrey) {
            best = i;
            bestGrey = grey;
        }
    }
    return static_cast<uint8_t>(best);
}

// Shrinks a picture larger than the screen to fit, keeping its shape.
static void fitToScreen(blitbuf *picture)
{
    uint32_t w = picture->width, h = picture->height;
    if (w <= 320 && h <= 200)
        return;
    uint32_t nw = 320, nh = h * 320 / w;
    if (nh > 200) {
        nh = 200;
        nw = w * 200 / h;
    }
    scale_blitbuf(static_cast<uint16_t>(nw ? nw : 1), static_cast<uint16_t>(nh ? nh : 1), picture,
                  nullptr);
}

// "name WxH" in the 40 cells of a row; a long name loses its start.
static void caption(char *text, size_t size, const char *name, unsigned w, unsigned h)
{
    char dims[16];
    snprintf(dims, sizeof dims, " %ux%u", w, h);
    size_t room = 40 - strlen(dims), len = strlen(name);
    if (len > room)
        snprintf(text, size, "..%s%s", name + len - (room - 2), dims);
    else
        snprintf(text, size, "%s%s", name, dims);
}

int program_main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: pcxview FILE.pcx\n");
        return -1;
    }
    const char *name = argv[1];
    blitbuf picture = {};
    // What the library loads is shown as the walk-through would use it,
    // rows padded by other writers included.
    if (!load_blitbufPCX(name, &picture)) {
        fprintf(stderr, "pcxview: '%s' %s\n", name, pcx_refusal());
        return -1;
    }
    unsigned width = picture.width, height = picture.height;
    fitToScreen(&picture);
    if (!picture.pixels || picture.width > 320 || picture.height > 200) {
        fprintf(stderr, "pcxview: no memory to scale '%s'\n", name);
        return -1;
    }
    const char *fontPath = default_font_path();
    bool font = loadfont(fontPath);
    if (!font)
        fprintf(stderr, "pcxview: cannot open the font '%s'; showing the picture without its caption\n",
                fontPath);

    // Loading set the picture's palette; the mode set brings back the
    // BIOS one, so it goes in again afterwards.
    uint8_t palette[768];
    get_palette(palette, 0);
    set320x200x256();
    set_palette(palette, 0);
    // Hooked before the picture is shown, so that no early Esc is lost.
    bool watching = pc_interactive();
    FarPtr oldKeyboard = dos_getvect(9);
    if (watching)
        dos_setvect(9, FarPtr{pc_code_offset(keyHandler), pc_code_selector()});
    uint8_t dark = extremeColour(-1);
    clear(dark);
    bitblit(static_cast<uint8_t>((320 - picture.width) / 2),
            static_cast<uint8_t>((200 - picture.height) / 2), &picture);
    if (font) {
        char text[64];
        caption(text, sizeof text, name, width, height);
        // A dark backdrop keeps the caption readable over the picture.
        for (int32_t y = 192; y < 200; y++)
            internal_horiz_line(0, y, 8 * static_cast<int32_t>(strlen(text)), dark);
        putstring(0, 24, text, extremeColour(1));
    }

    // One finished frame, so that the window shows it and a capture holds it.
    static uint8_t screen[64000];
    memcpy(screen, RowsY[0], sizeof screen);
    pc_frame_copy(RowsY[0], screen, sizeof screen);

    if (watching) {
        while (!escPressed.load(std::memory_order_relaxed) && pc_interactive()) {
            while (inp(0x3DA) & 0x08) {
            }
            wait_for_retrace();
        }
        dos_setvect(9, oldKeyboard);
    }
    set80x25();
    clear_blitbuf(&picture);
    return 0;
}
