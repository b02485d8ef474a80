// BSP traversal, the view transform, back faces and wall projection.
#include "render.h"

Poly mypoly;

int traverseBSP(BSPNode *)
{
    return 0;
}

int32_t WhichSide(BSPNode *)
{
    return 0;
}

void renderWalls(BSPNode *)
{
}

int backFaced(WallRef *)
{
    return 1;
}

int renderPoly(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t)
{
    return 0;
}

int32_t my_sqrt(int32_t)
{
    return 0;
}
