// Cutting a wall in view space to the 60-degree view cone.
#include "render.h"

int clipToFOV(int32_t *x1v, int32_t *z1v, int32_t *x2v, int32_t *z2v, int32_t *tStart, int32_t *tEnd)
{
    return cutToCone(x1v, z1v, x2v, z2v, tStart, tEnd);
}
