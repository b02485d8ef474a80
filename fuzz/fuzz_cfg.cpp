// render.cfg: the start position and heading.
#include "harness.h"

#include "../src/render.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_write("render.cfg", data, size);
    if (!fuzz_survives(Setup))
        return 0;
    // What the tables and the shifts rely on.
    fuzz_check(viewAngle >= 0 && viewAngle < 360, "a heading outside the tables");
    fuzz_check((xPos & 0xFFFF) == 0 && (yPos & 0xFFFF) == 0, "a start between whole units");
    return 0;
}
