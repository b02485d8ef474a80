// Cutting a wall in view space to the 60-degree view cone.
#pragma once

#include <cstdint>

// Side tests against the cone's edges x = -+0.5774 z.
inline int32_t coneLeftTest(int32_t x, int32_t z)
{
    return -5774 * z - 10000 * x;
}

inline int32_t coneRightTest(int32_t x, int32_t z)
{
    return 5774 * z - 10000 * x;
}

// A cut position in 1/1024 of the wall. False when the wall runs parallel
// to the cut line: there is no cut point, and the wall is left out.
inline bool cutFraction(int32_t num, int32_t den, int32_t *t)
{
    if (den == 0)
        return false;
    // INT32_MIN / -1 faults on the machine; it wraps everywhere else.
    *t = den == -1 ? -num : num / den;
    return true;
}

// Cuts the wall from (xa, za) to (x2, z2) where it crosses the cone's edge
// x = -k/1024 z (k = 591 left, -591 right), at t/1024 of the way.
inline bool cutAtEdge(int32_t k, int32_t xa, int32_t za, int32_t x2, int32_t z2, int32_t *t,
                      int32_t *x, int32_t *z)
{
    int32_t den = ((x2 - xa) << 10) + k * (z2 - za);
    int32_t num = -((k * za) << 10) - (xa << 20);
    if (!cutFraction(num, den, t))
        return false;
    *x = xa + (((x2 - xa) * *t) >> 10);
    *z = za + (((z2 - za) * *t) >> 10);
    return true;
}

// Facing walls only: the first end lies left on the screen, so it is cut
// only against the left edge and the second end only against the right.
// The endpoints and fractions are written back only when something is drawn.
// Here for the wall pass to have it inline: through a call its results
// went by memory.
inline __attribute__((always_inline)) int cutToCone(int32_t *x1v, int32_t *z1v, int32_t *x2v, int32_t *z2v,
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

    if (coneLeftTest(x2, z2) > 0 && coneLeftTest(x1, z1) > 0)
        return 0;
    if (coneRightTest(x1, z1) < 0 && coneRightTest(x2, z2) < 0)
        return 0;

    bool cutRight;
    if (coneLeftTest(x1, z1) > 0) {
        if (!cutAtEdge(591, x1, z1, x2, z2, &t0, &x1, &z1))
            return 0;
        // Here an end exactly on the right edge is cut as well.
        cutRight = coneRightTest(x2, z2) <= 0;
    } else {
        cutRight = coneRightTest(x2, z2) < 0;
    }

    if (cutRight) {
        // Always measured on the wall as it came in, never from the left cut.
        if (!cutAtEdge(-591, x10, z10, x2, z2, &t1, &x2, &z2))
            return 0;
    }

    *x1v = x1;
    *z1v = z1;
    *x2v = x2;
    *z2v = z2;
    *tStart = t0 << 6;
    *tEnd = t1 << 6;
    return 1;
}
