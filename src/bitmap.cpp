// The off-screen frame buffer, the textured wall strips, floor and ceiling.
#include <cstdlib>

#include "render.h"

uint8_t *ScreenBuffer;
std::atomic<int32_t> animate{0};

void SetupBitmap()
{
    ScreenBuffer = static_cast<uint8_t *>(calloc(64000, 1));
    if (!ScreenBuffer)
        t_fatal("SetupBitmap: Cannot allocate the frame buffer\n");
}

void NewTrapStretch(Poly *, blitbuf *, int32_t, int32_t, int32_t)
{
}

void RenderFloorCeiling(blitbuf *, blitbuf *)
{
}
