// The PCX loader, and the saver on what it loaded: a picture that loads
// saves and loads again with the same pixels and palette.
#include "harness.h"

#include <cstring>

#include "../ymode/ymode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_write("f.pcx", data, size);
    blitbuf picture = {};
    if (!load_blitbufPCX("f.pcx", &picture))
        return 0;
    fuzz_check(picture.pixels && picture.width && picture.height, "loaded without pixels");
    // Pairs of data bytes code at most 63 pixels.
    size_t pixels = static_cast<size_t>(picture.width) * picture.height;
    fuzz_check(size >= 128 + 769 && pixels <= 63 * ((size - 128 - 769) / 2) + 1,
               "more pixels than the data could code");
    uint8_t palette[768];
    get_palette(palette, 0);

    fuzz_check(save_blitbufPCX("g.pcx", &picture) == 1, "a loaded picture cannot be saved");
    memset(vga_pal, 0, sizeof vga_pal);
    blitbuf again = {};
    fuzz_check(load_blitbufPCX("g.pcx", &again) == 1, "a saved picture does not load");
    fuzz_check(again.width == picture.width && again.height == picture.height, "the size changed");
    fuzz_check(memcmp(again.pixels, picture.pixels, pixels) == 0, "the pixels changed");
    fuzz_check(memcmp(vga_pal, palette, sizeof palette) == 0, "the palette changed");
    clear_blitbuf(&again);
    clear_blitbuf(&picture);
    return 0;
}
