// loadfont, and text in the font it loaded: a font file of any length,
// every character, at cells on and off the 40 x 25 grid.
#include "harness.h"

#include <string>

#include "../ymode/ymode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = (set320x200x256(), true);
    (void)ready;
    fuzz_write("f.fnt", data, size);
    fuzz_check(loadfont("f.fnt") == 1, "a file that opens is not taken");
    // The first two bytes place the text, the rest is the text itself.
    if (size < 2)
        return 0;
    std::string text(reinterpret_cast<const char *>(data + 2), size - 2);
    putstring(data[0], data[1], text.c_str(), 15);
    for (int ch = 0; ch < 256; ch++)
        putchx(static_cast<uint8_t>(data[0] + ch), data[1], static_cast<uint8_t>(ch), 7);
    return 0;
}
