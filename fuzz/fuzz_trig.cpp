// trig.dat: the sine, cosine, tangent and column tables.
#include "harness.h"

#include "../src/render.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Setup runs for the first input only; later ones replace just trig.dat.
    static bool ready = (fuzz_start({"render.cfg", "wall.dat"}, Setup), true);
    (void)ready;
    fuzz_write("trig.dat", data, size);
    // A table refused through exit() comes back as false, and nothing is checked.
    if (!fuzz_survives(SetupTables))
        return 0;
    for (int i = 0; i < 360; i++)
        fuzz_check(Sin[i] >= -65536 && Sin[i] <= 65536 && Cos[i] >= -65536 && Cos[i] <= 65536,
                   "a sine or cosine beyond 1");
    // Pairs run outward from the middle: 159 with 160 first, 0 with 319 last.
    for (int i = 0; i < 160; i++)
        fuzz_check(colCos[159 - i] == colCos[160 + i], "the column corrections are not mirrored");
    return 0;
}
