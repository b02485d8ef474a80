// slides FILE.pcx...: each picture fades in from black, stays a moment and
// fades out again. With a window open, any key ends the show.
#include <cstdio>
#include <vector>

#include "ymode.h"

enum { FADE = 32, HOLD = 35, LAST = 2 * FADE + HOLD }; // frames; a window shows 35 a second

struct Slide {
    blitbuf picture;
    uint8_t palette[768];
};

// One frame of the picture on the screen under its palette at level / FADE.
static void show(const uint8_t *palette, int level)
{
    uint8_t faded[768];
    for (int i = 0; i < 768; i++)
        faded[i] = static_cast<uint8_t>(palette[i] * level / FADE);
    set_palette(faded, 0);
    // Video memory as it stands is the finished frame: the window shows it
    // and a capture keeps it.
    pc_present();
}

static bool stopped()
{
    // Without a window nobody watches: the show runs to its end.
    return pc_interactive() && dos_kbhit();
}

static int release(std::vector<Slide> &slides, int status)
{
    for (Slide &s : slides)
        clear_blitbuf(&s.picture);
    return status;
}

int program_main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: slides FILE.pcx...\n");
        return -1;
    }
    // Every picture is read first, so that one that cannot be is named in text mode.
    std::vector<Slide> slides(static_cast<size_t>(argc - 1));
    for (int i = 1; i < argc; i++) {
        Slide &s = slides[static_cast<size_t>(i - 1)];
        if (!load_blitbufPCX(argv[i], &s.picture) || !s.picture.pixels) {
            fprintf(stderr, "slides: cannot read '%s'\n", argv[i]);
            return release(slides, -1);
        }
        get_palette(s.palette, 0); // the load set the picture's palette
    }

    set320x200x256();
    const uint8_t black[768] = {};
    bool ended = false;
    for (size_t i = 0; i < slides.size() && !ended; i++) {
        const blitbuf &p = slides[i].picture;
        set_palette(black, 0);
        clear(0);
        // Centred; a picture larger than the screen shows its top left.
        bitblit(static_cast<uint8_t>(p.width < 320 ? (320 - p.width) / 2 : 0),
                static_cast<uint8_t>(p.height < 200 ? (200 - p.height) / 2 : 0), &slides[i].picture);
        for (int frame = 0; frame <= LAST && !ended; frame++) {
            show(slides[i].palette, frame < FADE ? frame : frame > FADE + HOLD ? LAST - frame : FADE);
            ended = stopped();
        }
    }
    set80x25();
    return release(slides, 0);
}
