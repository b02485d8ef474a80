// BSP traversal, the view transform, back faces and wall projection.
#include "render.h"

Poly mypoly;

// The far side of every split line first, so that nearer walls overwrite it.
int traverseBSP(BSPNode *node, LeafVisitor visit)
{
    while (node && node->isSplit) {
        if (WhichSide(node) < 0) {
            traverseBSP(node->high, visit);
            node = node->low;
        } else {
            traverseBSP(node->low, visit);
            node = node->high;
        }
    }
    if (node)
        visit(node);
    return 0;
}

int32_t WhichSide(BSPNode *node)
{
    if (node->axis == 1)
        return (xPos >> 16) - node->split;
    return (yPos >> 16) - node->split;
}

// A reference to a wall the list does not hold is passed over.
static const Wall *refWall(const WallRef *ref)
{
    if (!wallList.walls || ref->wall < 0 || ref->wall >= wallList.count)
        return nullptr;
    return &wallList.walls[ref->wall];
}

void renderWalls(BSPNode *leaf)
{
    const int32_t vx = xPos >> 16;
    const int32_t vy = yPos >> 16;
    const int32_t a = angleIndex(viewAngle);
    const int32_t sinA = Sin[a];
    const int32_t cosA = Cos[a];

    for (WallRef *r = leaf->wallRefs; r; r = r->next) {
        const Wall *w = refWall(r);
        if (!w)
            continue;
        int32_t dx = w->x1 - vx;
        int32_t dy = w->y1 - vy;
        int32_t x1v = ((dx * cosA) >> 16) - ((dy * sinA) >> 16);
        int32_t z1v = ((dx * sinA) >> 16) + ((dy * cosA) >> 16);
        dx = w->x2 - vx;
        dy = w->y2 - vy;
        int32_t x2v = ((dx * cosA) >> 16) - ((dy * sinA) >> 16);
        int32_t z2v = ((dx * sinA) >> 16) + ((dy * cosA) >> 16);

        // Depth first: walls behind the viewer cost no cross product.
        if (z1v <= 0 && z2v <= 0)
            continue;
        if (backFaced(r))
            continue;
        renderPoly(x1v, z1v, x2v, z2v, r->wall, w->texSpan);
    }
}

// A viewer on the wall's line sees it edge on: counted as a back face.
int backFaced(WallRef *ref)
{
    const Wall *w = refWall(ref);
    if (!w)
        return 1;
    const int32_t vx = xPos >> 16;
    const int32_t vy = yPos >> 16;
    int32_t cross = (w->x2 - w->x1) * (vy - w->y1) - (w->y2 - w->y1) * (vx - w->x1);
    return cross >= 0 ? 1 : 0;
}

static int32_t clampColumn(int32_t c)
{
    return c < 0 ? 0 : (c > 319 ? 319 : c);
}

// Column of a view-space point. INT32_MIN / -1 would fault on the machine.
static int32_t screenColumn(int32_t x, int32_t z)
{
    int32_t p = x * 277;
    return (z == -1 ? -p : p / z) + 160;
}

int renderPoly(int32_t x1v, int32_t z1v, int32_t x2v, int32_t z2v, int32_t wall, int32_t texSpan)
{
    int32_t tStart;
    int32_t tEnd;
    if (!clipToFOV(&x1v, &z1v, &x2v, &z2v, &tStart, &tEnd))
        return 0;

    // A cut end lies on the cone's edge, which is the screen's edge; its
    // coordinates, rounded to whole units, would land up to a few columns
    // inside and leave the edge columns undrawn.
    int32_t d1 = my_sqrt(x1v * x1v + z1v * z1v);
    int32_t sx1 = z1v != 0 ? screenColumn(x1v, z1v) : 0;
    if (sx1 < 0 || tStart != 0)
        sx1 = 0;
    // A first end right of the screen is never drawn (its column is not left
    // of the second's); its correction is read at the last column instead.
    int32_t p1 = (d1 * colCos[clampColumn(sx1)]) >> 16;

    int32_t d2 = my_sqrt(z2v * z2v + x2v * x2v);
    int32_t sx2 = z2v != 0 ? screenColumn(x2v, z2v) : 319;
    if (sx2 > 319 || tEnd != 65536)
        sx2 = 319;
    // Likewise a second end left of the screen takes column 0's correction:
    // its half-height still lowers floorStart, which only draws more floor.
    int32_t p2 = (d2 * colCos[clampColumn(sx2)]) >> 16;

    int32_t h1 = p1 != 0 ? 8310 / p1 : 8310;
    int32_t h2 = p2 != 0 ? 8310 / p2 : 8310;

    mypoly.p[0].x = sx1;
    mypoly.p[0].y = 100 - h1;
    mypoly.p[1].x = sx2;
    mypoly.p[1].y = 100 - h2;
    mypoly.p[2].x = sx2;
    mypoly.p[2].y = 100 + h2;
    mypoly.p[3].x = sx1;
    mypoly.p[3].y = 100 + h1;

    // The floor pass divides by the row distance: never below 1.
    if (h2 < floorStart)
        floorStart = h2 < 1 ? 1 : h2;

    if (sx1 < sx2)
        NewTrapStretch(&mypoly, &wall_image, tStart, tEnd, texSpan, wallTexStart(wall));
    return 0;
}

// Square root rounded down, by odd numbers from a known square below n.
int32_t my_sqrt(int32_t n)
{
    // The first odd numbers would wrap r for n just above INT32_MIN.
    if (n < 0)
        return 0;
    int32_t k;
    if (n <= 4096)
        k = 0;
    else if (n <= 16384)
        k = 64;
    else if (n <= 36864)
        k = 128;
    else if (n <= 65536)
        k = 192;
    else if (n <= 119716)
        k = 256;
    else
        k = 346;

    int32_t r = n - k * k;
    int32_t a = 2 * k - 1;
    do {
        a += 2;
        r -= a;
        a += 2;
        r -= a;
    } while (r >= 0);
    if (r < -a)
        return (a >> 1) - 1;
    return a >> 1;
}
