// clipToFOV: the cut of a view-space wall to the 60-degree cone.
#include <gtest/gtest.h>

#include "../src/render.h"

namespace {

struct ClipCase {
    const char *name;
    int32_t in[4]; // x1, z1, x2, z2
    int result;
    int32_t out[4];
    int32_t tStart;
    int32_t tEnd;
};

const ClipCase CASES[] = {
    {"straight ahead, wider than the cone", {-100, 100, 100, 100}, 1, {-58, 100, 57, 100}, 13824, 51648},
    {"first end left of the cone", {-100, 100, 0, 100}, 1, {-58, 100, 0, 100}, 27712, 65536},
    {"second end right of the cone", {0, 100, 100, 100}, 1, {0, 100, 57, 100}, 0, 37824},
    {"both ends left", {-200, 50, -100, 100}, 0, {-200, 50, -100, 100}, 0, 1024},
    {"both ends right", {100, 50, 200, 10}, 0, {100, 50, 200, 10}, 0, 1024},
    {"from the left to behind on the right", {-50, 40, 60, -20}, 1, {-11, 18, 5, 9}, 23360, 33088},
    {"second end behind and right", {-10, 30, 400, -100}, 1, {-10, 30, 12, 22}, 0, 3648},
    {"wholly inside", {-10, 50, 10, 60}, 1, {-10, 50, 10, 60}, 0, 65536},
    // (2887, 5000) lies exactly on the right edge: inside unless the first end was cut.
    {"second end on the edge, first uncut", {0, 100, 2887, 5000}, 1, {0, 100, 2887, 5000}, 0, 65536},
    {"second end on the edge, first cut", {-100, 100, 2887, 5000}, 1, {-80, 133, 2860, 4956}, 448, 64960},
    // Parallel to the cut line although the side test sees it cross the edge.
    {"left cut denominator 0", {-600, 1039, -1191, 2063}, 0, {-600, 1039, -1191, 2063}, 0, 1024},
    {"right cut denominator 0", {1191, 2063, 600, 1039}, 0, {1191, 2063, 600, 1039}, 0, 1024},
};

} // namespace

TEST(ClipToFOV, CutsAndFractions)
{
    for (const ClipCase &c : CASES) {
        SCOPED_TRACE(c.name);
        int32_t x1 = c.in[0], z1 = c.in[1], x2 = c.in[2], z2 = c.in[3];
        int32_t tStart = -7, tEnd = -7;
        EXPECT_EQ(clipToFOV(&x1, &z1, &x2, &z2, &tStart, &tEnd), c.result);
        EXPECT_EQ(x1, c.out[0]);
        EXPECT_EQ(z1, c.out[1]);
        EXPECT_EQ(x2, c.out[2]);
        EXPECT_EQ(z2, c.out[3]);
        EXPECT_EQ(tStart, c.tStart);
        EXPECT_EQ(tEnd, c.tEnd);
    }
}

// A cut whose quotient is INT32_MIN / -1 must not raise a divide fault.
TEST(ClipToFOV, OverflowingQuotientDoesNotFault)
{
    int32_t x1 = -2048, z1 = 0, x2 = 15123, z2 = 21772113;
    ASSERT_EQ(((x2 - x1) << 10) + 591 * (z2 - z1), -1);
    ASSERT_EQ(-((591 * z1) << 10) - (x1 << 20), INT32_MIN);
    int32_t tStart, tEnd;
    int r = clipToFOV(&x1, &z1, &x2, &z2, &tStart, &tEnd);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(tEnd, 65536);
}
