// Cutting a wall in view space to the 60-degree view cone.
#include "render.h"

// Side tests against the cone's edges x = -+0.5774 z.
static int32_t leftTest(int32_t x, int32_t z)
{
    return -5774 * z - 10000 * x;
}

static int32_t rightTest(int32_t x, int32_t z)
{
    return 5774 * z - 10000 * x;
}

// A cut position in 1/1024 of the wall. False when the wall runs parallel
// to the cut line: there is no cut point, and the wall is left out.
static bool cutFraction(int32_t num, int32_t den, int32_t *t)
{
    if (den == 0)
        return false;
    // INT32_MIN / -1 faults on the machine; it wraps everywhere else.
    *t = den == -1 ? -num : num / den;
    return true;
}

// Facing walls only: the first end lies left on the screen, so it is cut
// only against the left edge and the second end only against the right.
// The endpoints and fractions are written back only when something is drawn.
int clipToFOV(int32_t *x1v, int32_t *z1v, int32_t *x2v, int32_t *z2v,
              int32_t *tStart, int32_t *tEnd)
{
    *tStart = 0;
    *tEnd = 1024;

    const int32_t x10 = *x1v;
    const int32_t z10 = *z1v;
    int32_t x1 = x10;
    int32_t z1 = z10;
    int32_t x2 = *x2v;
    int32_t z2 = *z2v;
    int32_t t0 = 0;
    int32_t t1 = 1024;

    if (leftTest(x2, z2) > 0 && leftTest(x1, z1) > 0)
        return 0;
    if (rightTest(x1, z1) < 0 && rightTest(x2, z2) < 0)
        return 0;

    bool cutRight;
    if (leftTest(x1, z1) > 0) {
        int32_t den = ((x2 - x1) << 10) + 591 * (z2 - z1);
        int32_t num = -((591 * z1) << 10) - (x1 << 20);
        if (!cutFraction(num, den, &t0))
            return 0;
        int32_t nx = x1 + (((x2 - x1) * t0) >> 10);
        int32_t nz = z1 + (((z2 - z1) * t0) >> 10);
        x1 = nx;
        z1 = nz;
        // Here an end exactly on the right edge is cut as well.
        cutRight = rightTest(x2, z2) <= 0;
    } else {
        cutRight = rightTest(x2, z2) < 0;
    }

    if (cutRight) {
        // Always measured on the wall as it came in, never from the left cut.
        int32_t den = ((x2 - x10) << 10) - 591 * (z2 - z10);
        int32_t num = ((591 * z10) << 10) - (x10 << 20);
        if (!cutFraction(num, den, &t1))
            return 0;
        int32_t nx = x10 + (((x2 - x10) * t1) >> 10);
        int32_t nz = z10 + (((z2 - z10) * t1) >> 10);
        x2 = nx;
        z2 = nz;
    }

    *x1v = x1;
    *z1v = z1;
    *x2v = x2;
    *z2v = z2;
    *tStart = t0 << 6;
    *tEnd = t1 << 6;
    return 1;
}
