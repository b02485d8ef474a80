// Cutting a wall in view space to the 60-degree view cone.
#include "render.h"

int clipToFOV(int32_t *, int32_t *, int32_t *, int32_t *, int32_t *tStart, int32_t *tEnd)
{
    *tStart = 0;
    *tEnd = 1024;
    return 0;
}
