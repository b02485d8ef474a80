// src/bsp: the tree walk, the view transform, back faces, wall projection
// and my_sqrt, on small hand-made worlds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "../src/render.h"
#include "renderer_state.h"

namespace {

const Poly SENTINEL = {{{-1, -2}, {-3, -4}, {-5, -6}, {-7, -8}}};

BSPNode split(uint8_t axis, int32_t at, BSPNode *high, BSPNode *low)
{
    BSPNode n{};
    n.isSplit = 1;
    n.axis = axis;
    n.split = at;
    n.high = high;
    n.low = low;
    return n;
}

} // namespace

TEST(MySqrt, RootsRoundedDown)
{
    const struct {
        int32_t n, root;
    } cases[] = {
        {0, 0},         {1, 1},         {3, 1},          {4, 2},          {4095, 63},
        {4096, 64},     {4097, 64},     {16383, 127},    {16384, 128},    {16385, 128},
        {36864, 192},   {36865, 192},   {65536, 256},    {65537, 256},    {119716, 346},
        {119717, 346},  {120408, 346},  {120409, 347},   {2147395600, 46340},
        {2147483647, 46340}, {-5, 0},   {-1, 0},         {INT32_MIN, 0},  {INT32_MIN + 3, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(my_sqrt(c.n), c.root);
    }
}

TEST(MySqrt, AgreesWithTheExactRootAcrossTheStartingSquares)
{
    for (int32_t n = 0; n < 200000; n++) {
        int32_t r = my_sqrt(n);
        ASSERT_TRUE(int64_t(r) * r <= n && int64_t(r + 1) * (r + 1) > n) << n << " -> " << r;
    }
}

TEST_F(Renderer, WhichSideComparesTheViewersWholeUnits)
{
    BSPNode xs = split(1, 100, nullptr, nullptr);
    BSPNode ys = split(0, -20, nullptr, nullptr);
    xPos = 103 * 65536 + 65535;
    yPos = -25 * 65536;
    EXPECT_EQ(WhichSide(&xs), 3);
    EXPECT_EQ(WhichSide(&ys), -5);
    xPos = -32768; // x = -0.5 lies in whole unit -1
    xs.split = 0;
    EXPECT_EQ(WhichSide(&xs), -1);
}

TEST_F(Renderer, BackFaceTest)
{
    setWalls({{64, 0, 10, 10, 10}});
    WallRef ref{0, nullptr};
    const struct {
        const char *name;
        int32_t x, y;
        int faced;
    } cases[] = {
        {"in front of its face", 5, 0, 0},     // cross -100
        {"behind it", 5, 20, 1},               // cross 100
        {"on the line's extension", 20, 10, 1}, // cross 0
        {"on the wall itself", 3, 10, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        place(c.x, c.y, 0);
        EXPECT_EQ(backFaced(&ref), c.faced);
    }
}

// The example wall, and the same wall seen through other viewer states,
// land in mypoly exactly.
TEST_F(Renderer, ViewTransformIntoTheProjectedWall)
{
    const struct {
        const char *name;
        int32_t xPos, yPos, angle;
        Wall wall;
        PolyPoint poly[4];
        int32_t floorStart;
    } cases[] = {
        {"ahead at angle 0", 100 << 16, 100 << 16, 0, {64, 90, 200, 110, 200},
         {{133, 17}, {187, 17}, {187, 183}, {133, 183}}, 83},
        {"ahead at angle 90", 100 << 16, 100 << 16, 90, {64, 200, 110, 200, 90},
         {{133, 17}, {187, 17}, {187, 183}, {133, 183}}, 83},
        // (110, 150) lies at lateral 10, depth 50.
        {"off-centre at angle 0", 100 << 16, 100 << 16, 0, {64, 110, 150, 120, 150},
         {{215, -66}, {270, -56}, {270, 256}, {215, 266}}, 99},
        // (110, 150) lies at lateral -50, depth 10: left of the cone and cut.
        {"cut at angle 90", 100 << 16, 100 << 16, 90, {64, 110, 150, 150, 90},
         {{0, -130}, {215, -66}, {215, 266}, {0, 330}}, 99},
        // x = -0.5 is whole unit -1: the wall sits at lateral -10..10.
        {"fractional viewer", -32768, 0, 0, {64, -11, 100, 9, 100},
         {{133, 17}, {187, 17}, {187, 183}, {133, 183}}, 83},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        setWalls({c.wall});
        xPos = c.xPos;
        yPos = c.yPos;
        viewAngle = c.angle;
        floorStart = 99;
        mypoly = SENTINEL;
        WallRef ref{0, nullptr};
        BSPNode leaf = leafOf(&ref);
        renderWalls(&leaf);
        expectPoly(mypoly, c.poly);
        EXPECT_EQ(floorStart, c.floorStart);
    }
}

TEST_F(Renderer, WallsAtOrBehindTheViewerAreNotProjected)
{
    const struct {
        const char *name;
        Wall wall;
        bool projected;
    } cases[] = {
        {"both ends at depth 0", {64, -10, 0, 10, 0}, false},
        {"both ends behind", {64, -10, -5, 10, -50}, false},
        {"depths 0 and 1", {64, -10, 0, 10, 1}, true},
        {"facing away", {64, 10, 100, -10, 100}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        setWalls({c.wall});
        place(0, 0, 0);
        mypoly = SENTINEL;
        WallRef ref{0, nullptr};
        BSPNode leaf = leafOf(&ref);
        renderWalls(&leaf);
        EXPECT_EQ(mypoly.p[0].x != SENTINEL.p[0].x, c.projected);
    }
}

TEST_F(Renderer, ProjectionOfTheExampleWall)
{
    floorStart = 99;
    renderPoly(-10, 100, 10, 100, 0, 64);
    expectPoly(mypoly, {{133, 17}, {187, 17}, {187, 183}, {133, 183}});
    EXPECT_EQ(floorStart, 83);
    // Drawn: the first strip starts with texture byte 0, 55 columns in all.
    EXPECT_EQ(ScreenBuffer[17 * 320 + 133], texels[0]);
    EXPECT_EQ(ScreenBuffer[16 * 320 + 133], 0);
    EXPECT_NE(ScreenBuffer[100 * 320 + 187], 0);
    EXPECT_EQ(ScreenBuffer[100 * 320 + 188], 0);
    EXPECT_EQ(ScreenBuffer[100 * 320 + 132], 0);

    // Only a smaller half-height lowers it.
    floorStart = 50;
    renderPoly(-10, 100, 10, 100, 0, 64);
    EXPECT_EQ(floorStart, 50);
}

TEST_F(Renderer, ProjectionEdgeCases)
{
    const struct {
        const char *name;
        int32_t x1, z1, x2, z2;
        bool stored;   // mypoly overwritten
        int32_t floor; // floorStart afterwards, from 99
        bool drawn;
    } cases[] = {
        {"one column wide", 0, 100, 0, 100, true, 83, false},
        {"rejected by the cut", -200, 50, -100, 100, false, 99, false},
        {"end at the viewer", -10, 0, 10, 1, true, 99, true}, // half-height 8310 at both ends
        {"far second end", -100, 5000, 100, 5000, true, 1, true}, // half-height 1
        // Runs behind the viewer: the second end stays uncut left of the
        // screen (column -5380); it is not drawn and lowers floorStart with
        // column 0's correction.
        {"second end left of the screen", 100, -10, -100, 5, true, 83, false},
        // Likewise the first end stays right of the screen (column 2930).
        {"first end right of the screen", 100, 10, -100, -20, true, 82, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        memset(ScreenBuffer, 0, 64000);
        mypoly = SENTINEL;
        floorStart = 99;
        renderPoly(c.x1, c.z1, c.x2, c.z2, 0, 64);
        EXPECT_EQ(mypoly.p[0].x != SENTINEL.p[0].x, c.stored);
        EXPECT_EQ(floorStart, c.floor);
        EXPECT_EQ(!screenUntouched(), c.drawn);
    }
}

// A cut end sits on the cone's edge: its column is the screen's edge even
// where its whole-unit coordinates fall a few columns short.
TEST_F(Renderer, CutEndsReachTheScreenEdges)
{
    const struct {
        const char *name;
        int32_t x1, z1, x2, z2;
        int32_t sx1, sx2;
    } cases[] = {
        {"both cut, (57, 100) alone gives 317", -100, 100, 100, 100, 0, 319},
        {"second cut to (12, 22), alone 311", -10, 30, 400, -100, 68, 319},
        {"near wall across the right edge, alone 252", 0, 3, 10, 3, 160, 319},
        {"near wall across the left edge", -10, 3, 0, 3, 0, 160},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        memset(ScreenBuffer, 0, 64000);
        renderPoly(c.x1, c.z1, c.x2, c.z2, 0, 64);
        EXPECT_EQ(mypoly.p[0].x, c.sx1);
        EXPECT_EQ(mypoly.p[1].x, c.sx2);
        EXPECT_NE(ScreenBuffer[100 * 320 + c.sx1], 0);
        EXPECT_NE(ScreenBuffer[100 * 320 + c.sx2], 0);
    }
}

// Half-heights of 0 (ends beyond 8310 units) never pull floorStart below 1,
// and a strip of no height is not drawn.
TEST_F(Renderer, FarWallsKeepFloorStartPositive)
{
    floorStart = 99;
    renderPoly(-100, 9000, 100, 9000, 0, 64);
    EXPECT_EQ(mypoly.p[1].y, 100);
    EXPECT_EQ(floorStart, 1);
    EXPECT_TRUE(screenUntouched());
}

// Back to front: at every split the side away from the viewer first.
TEST_F(Renderer, TraversalDrawsFarCellsFirst)
{
    // Three facing walls one behind another, all covering the screen's middle.
    setWalls({{64, -10, 100, 10, 100}, {64, -40, 200, 40, 200}, {64, -100, 300, 100, 300}});
    WallRef near{0, nullptr}, mid{1, nullptr}, far{2, nullptr};
    BSPNode nearLeaf = leafOf(&near), midLeaf = leafOf(&mid), farLeaf = leafOf(&far);
    BSPNode inner = split(0, 250, &farLeaf, &midLeaf);
    BSPNode root = split(0, 150, &inner, &nearLeaf);
    place(0, 0, 0);

    traverseBSP(&root, renderWalls);
    std::vector<uint8_t> walked(ScreenBuffer, ScreenBuffer + 64000);

    auto drawnInOrder = [](std::initializer_list<BSPNode *> leaves) {
        memset(ScreenBuffer, 0, 64000);
        for (BSPNode *leaf : leaves)
            renderWalls(leaf);
        return std::vector<uint8_t>(ScreenBuffer, ScreenBuffer + 64000);
    };
    EXPECT_TRUE(walked == drawnInOrder({&farLeaf, &midLeaf, &nearLeaf}));
    // The order is visible: drawn near to far, the picture differs.
    EXPECT_FALSE(walked == drawnInOrder({&nearLeaf, &midLeaf, &farLeaf}));
}

static std::vector<int32_t> visited;

static void noteLeaf(BSPNode *leaf)
{
    visited.push_back(leaf->id);
}

// Every leaf once, the side of each split away from the viewer first; a
// viewer on a split line counts as on its high side.
TEST_F(Renderer, TheWalkHandsEachLeafToTheVisitorFarToNear)
{
    // Four cells split at y = 0, then at x = 0.
    BSPNode nw = leafOf(nullptr), ne = leafOf(nullptr), sw = leafOf(nullptr), se = leafOf(nullptr);
    nw.id = 1, ne.id = 2, sw.id = 3, se.id = 4;
    BSPNode north = split(1, 0, &ne, &nw), south = split(1, 0, &se, &sw);
    BSPNode root = split(0, 0, &north, &south);
    const struct {
        const char *name;
        int32_t x, y;
        std::vector<int32_t> order;
    } cases[] = {
        {"north-east", 5, 5, {3, 4, 1, 2}},
        {"south-west", -5, -5, {2, 1, 4, 3}},
        {"north-west", -5, 5, {4, 3, 2, 1}},
        {"on both lines", 0, 0, {3, 4, 1, 2}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        place(c.x, c.y, 0);
        visited.clear();
        traverseBSP(&root, noteLeaf);
        EXPECT_EQ(visited, c.order);
    }
    // A missing child is passed over.
    south.low = nullptr;
    place(5, 5, 0);
    visited.clear();
    traverseBSP(&root, noteLeaf);
    EXPECT_EQ(visited, (std::vector<int32_t>{4, 1, 2}));
}

// mypoly holds the last wall projected: the viewer's own side of the line.
TEST_F(Renderer, ViewerOnTheSplitLineCountsAsHigh)
{
    // Wall 0 in the x >= 0 cell, wall 1 in the x < 0 cell, both in view.
    setWalls({{64, 10, 100, 30, 100}, {64, -30, 100, -10, 100}});
    WallRef right{0, nullptr}, left{1, nullptr};
    BSPNode high = leafOf(&right), low = leafOf(&left);
    BSPNode root = split(1, 0, &high, &low);
    const struct {
        const char *name;
        int32_t xPos;
        int32_t lastColumn; // first column of the wall drawn last
    } cases[] = {
        {"on the line", 0, 187},           // the left wall first
        {"right of it", 65536, 184},
        {"half a unit left", -32768, 80},  // whole unit -1: the right wall first
        {"left of it", -65536, 80},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        xPos = c.xPos;
        yPos = 0;
        viewAngle = 0;
        mypoly = SENTINEL;
        traverseBSP(&root, renderWalls);
        EXPECT_EQ(mypoly.p[0].x, c.lastColumn);
    }
}

TEST_F(Renderer, ReferencesToMissingWallsArePassedOver)
{
    setWalls({{64, -10, 100, 10, 100}});
    WallRef tail{0, nullptr};
    WallRef past{1, &tail};
    WallRef negative{-3, &past};
    BSPNode leaf = leafOf(&negative);
    mypoly = SENTINEL;
    renderWalls(&leaf);
    expectPoly(mypoly, {{133, 17}, {187, 17}, {187, 183}, {133, 183}});
    EXPECT_EQ(backFaced(&past), 1);

    wallList = WallList{0, nullptr};
    mypoly = SENTINEL;
    renderWalls(&leaf);
    EXPECT_EQ(mypoly.p[0].x, SENTINEL.p[0].x);
}

// Hostile worlds: zero-length walls, walls through and behind the viewer,
// far outside the cone or beyond 32-bit products. The sanitizer build
// catches any access past the frame buffer, the texture or the tables.
TEST_F(Renderer, HostileWallsStayInsideTheBuffers)
{
    std::mt19937 rng(12345);
    auto coord = [&](int range) { return std::uniform_int_distribution<int32_t>(-range, range)(rng); };
    for (int a = 0; a < 360; a++) {
        Sin[a] = static_cast<int32_t>(65536 * std::sin(a * 3.14159265358979 / 180));
        Cos[a] = static_cast<int32_t>(65536 * std::cos(a * 3.14159265358979 / 180));
    }
    const int ranges[] = {3, 200, 3000, 40000, 2000000000};
    for (int round = 0; round < 4000; round++) {
        int range = ranges[round % 5];
        std::vector<Wall> list;
        for (int i = 0; i < 8; i++) {
            Wall w{coord(200), coord(range), coord(range), coord(range), coord(range)};
            if (i == 0)
                w.x2 = w.x1, w.y2 = w.y1; // zero length
            if (i == 1)
                w.x1 = 0, w.y1 = 0;       // through the viewer's cell
            list.push_back(w);
        }
        setWalls(list);
        WallRef refs[8];
        for (int i = 0; i < 8; i++)
            refs[i] = WallRef{i, i < 7 ? &refs[i + 1] : nullptr};
        BSPNode leaf = leafOf(&refs[0]);
        xPos = coord(3) * 65536 + coord(30000);
        yPos = coord(3) * 65536;
        viewAngle = static_cast<int32_t>(rng() % 360);
        floorStart = 99;
        renderWalls(&leaf);
        ASSERT_GE(floorStart, 1) << "round " << round;
        ASSERT_LE(floorStart, 99) << "round " << round;
    }
}
