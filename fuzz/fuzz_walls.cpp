// wall.dat: the wall list.
#include "harness.h"

#include "../src/render.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = (fuzz_start({"render.cfg"}, Setup), true);
    (void)ready;
    fuzz_write("wall.dat", data, size);
    if (!fuzz_survives(CreateWallList))
        return 0;
    // A list that was taken must hold what the tree names, in the ranges
    // the arithmetic was sized for, from a file long enough to hold it.
    fuzz_check(wallList.count >= TREE_WALLS, "fewer walls than the tree names");
    fuzz_check(static_cast<size_t>(wallList.count) * 10 < size, "more walls than the file holds");
    for (int32_t i = 0; i < wallList.count; i++) {
        const Wall &w = wallList.walls[i];
        for (int32_t v : {w.x1, w.y1, w.x2, w.y2})
            fuzz_check(v >= -WORLD_COORD_LIMIT && v <= WORLD_COORD_LIMIT, "a coordinate out of range");
        fuzz_check(w.texSpan >= -TEX_SPAN_LIMIT && w.texSpan <= TEX_SPAN_LIMIT, "a span out of range");
    }
    return 0;
}
