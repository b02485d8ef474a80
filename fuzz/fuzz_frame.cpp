// Whole frames: a fuzzed start and world through the program's own
// loaders, then a few frames walked and drawn as a replay draws them.
//
// The input is render.cfg, a NUL byte, wall.dat, a NUL byte and the walk:
// recorded flag bytes (at most MAX_WALK), each for one frame or a run of
// frames. A part left out is the shipped file, or a single frame standing
// still.
#include "harness.h"

#include <algorithm>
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

// The box of the walls and the start, in whole units: low x, low y, high x, high y.
void worldBox(int32_t box[4])
{
    box[0] = box[2] = xPos >> 16;
    box[1] = box[3] = yPos >> 16;
    for (int32_t i = 0; i < wallList.count; i++) {
        const Wall &w = wallList.walls[i];
        box[0] = std::min({box[0], w.x1, w.x2});
        box[1] = std::min({box[1], w.y1, w.y2});
        box[2] = std::max({box[2], w.x1, w.x2});
        box[3] = std::max({box[3], w.y1, w.y2});
    }
}

// The arithmetic was sized for a viewer inside that box. In an open world
// the viewer walks out of it, and far enough away the position wraps by
// design: the build that reports every signed overflow stops the walk at
// the box's edge, the other walks on to see that nothing strays.
bool inside(const int32_t box[4])
{
#ifdef FUZZ_INSIDE_THE_BOX
    int32_t x = xPos >> 16, y = yPos >> 16;
    return x >= box[0] && x <= box[2] && y >= box[1] && y <= box[3];
#else
    (void)box;
    return true;
#endif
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
    int32_t box[4];
    worldBox(box);
    // A flag byte's top three bits repeat it 1, 8, 64 ... times: far walks
    // in few bytes, drawn at the end of each run of equal frames.
    bool stop = false;
    for (size_t i = 0; i < (steps ? steps : 1) && !stop; i++) {
        uint8_t flags = steps ? walk[i] : 0;
        int32_t repeat = 1 << (3 * (flags >> 5));
        for (int32_t k = 0; k < repeat && !stop && frames < MAX_FRAMES; k++) {
            shadowBuffer[frames] = flags & 0x1F;
            inputStep(true, &stop);
            moveStep();
            if (!inside(box))
                return 0;
            if (k == repeat - 1 || stop || frames == MAX_FRAMES - 1)
                drawFrame();
            frames++;
        }
    }
    return 0;
}
