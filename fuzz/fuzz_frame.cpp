// Whole frames: a fuzzed start and world through the program's own
// loaders, then a few frames walked and drawn as a replay draws them.
//
// The input is render.cfg, a NUL byte, wall.dat, a NUL byte and one
// recorded flag byte per frame (at most MAX_WALK). A part left out is
// the shipped file, or a single frame standing still.
#include "harness.h"

#include <cstdlib>
#include <cstring>

#include "../src/render.h"

namespace {

const size_t MAX_WALK = 8;

// The start-up of main, up to the frame loop, without hooking anything:
// no handler of the program ever runs.
void startUp()
{
    shadowBuffer = static_cast<uint8_t *>(calloc(SHADOW_SIZE, 1));
    fuzz_check(shadowBuffer != nullptr, "no recording buffer");
    Setup();
    SetupTables();
    SetupBitmap();
    BSPSetup();
    graphinit();
}

// The next part of the input from offset at up to a NUL byte, or the rest;
// false when the input ended before it.
bool nextPart(const uint8_t *data, size_t size, size_t &at, const uint8_t *&part, size_t &length)
{
    if (at > size)
        return false;
    const void *nul = memchr(data + at, 0, size - at);
    size_t stop = nul ? static_cast<size_t>(static_cast<const uint8_t *>(nul) - data) : size;
    part = data + at;
    length = stop - at;
    at = stop + 1;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready =
        (fuzz_start({"render.cfg", "trig.dat", "wall.dat", "wall.pcx", "floor.pcx", "ceiling.pcx"}, startUp),
         true);
    (void)ready;

    size_t at = 0, partSize = 0;
    const uint8_t *part = nullptr;
    const char *const files[] = {"render.cfg", "wall.dat"};
    for (const char *name : files) {
        if (nextPart(data, size, at, part, partSize))
            fuzz_write(name, part, partSize);
        else
            fuzz_ship(name);
    }
    const uint8_t *walk = nullptr;
    size_t steps = 0;
    if (!nextPart(data, size, at, walk, steps))
        steps = 0;
    if (steps > MAX_WALK)
        steps = MAX_WALK;

    if (!fuzz_survives([] {
            Setup();
            CreateWallList();
        }))
        return 0;
    // Every input starts from the same state, so that it draws the same
    // whenever it runs.
    frames = 0;
    speed = 0;
    floorStart = 99;
    memset(ScreenBuffer, 0, 64000);
    memset(shadowBuffer, 0, SHADOW_SIZE);
    if (steps)
        memcpy(shadowBuffer, walk, steps);
    bool stop = false;
    for (size_t i = 0; i < (steps ? steps : 1) && !stop; i++) {
        inputStep(true, &stop);
        moveStep();
        drawFrame();
        frames++;
    }
    return 0;
}
