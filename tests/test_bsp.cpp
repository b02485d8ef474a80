// src/bsp: the tree walk, the view transform, back faces, wall projection
// and my_sqrt, on small hand-made worlds; the walk of the leaves in view
// against the walk of every leaf, on those and on the shipped world and
// the cloister.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "../src/render.h"
#include "e2e.h"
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
    auto exact = [](int32_t n, int32_t r) { return int64_t(r) * r <= n && int64_t(r + 1) * (r + 1) > n; };
    for (int32_t n = 0; n < 200000; n++) {
        int32_t r = my_sqrt(n);
        ASSERT_TRUE(exact(n, r)) << n << " -> " << r;
    }
    // Every square of the range and its neighbours, where a root rounded
    // down turns over.
    for (int64_t k = 1; k * k <= INT32_MAX; k++)
        for (int64_t n : {k * k - 1, k * k, k * k + 1})
            if (n <= INT32_MAX) {
                ASSERT_TRUE(exact(int32_t(n), my_sqrt(int32_t(n)))) << n << " -> " << my_sqrt(int32_t(n));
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
        clearWallCover();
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
        clearWallCover();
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

// The frame's walk comes near to far, each pixel to the first wall that
// reaches it: the picture the painter's order, far to near, gives.
TEST_F(Renderer, TheFramesWalkNearFirstDrawsAsThePainterFarFirst)
{
    // Three facing walls one behind another, all covering the screen's middle.
    setWalls({{64, -10, 100, 10, 100}, {64, -40, 200, 40, 200}, {64, -100, 300, 100, 300}});
    WallRef near{0, nullptr}, mid{1, nullptr}, far{2, nullptr};
    BSPNode nearLeaf = leafOf(&near), midLeaf = leafOf(&mid), farLeaf = leafOf(&far);
    BSPNode inner = split(0, 250, &farLeaf, &midLeaf);
    BSPNode root = split(0, 150, &inner, &nearLeaf);
    place(0, 0, 0);

    clearWallCover();
    traverseBSP(&root, renderWalls, EVERY_LEAF, NEAR_TO_FAR);
    std::vector<uint8_t> walked(ScreenBuffer, ScreenBuffer + 64000);

    // Each leaf over what is there.
    auto paintedInOrder = [](std::initializer_list<BSPNode *> leaves) {
        memset(ScreenBuffer, 0, 64000);
        for (BSPNode *leaf : leaves)
            paintLeaf(leaf);
        return std::vector<uint8_t>(ScreenBuffer, ScreenBuffer + 64000);
    };
    EXPECT_TRUE(walked == paintedInOrder({&farLeaf, &midLeaf, &nearLeaf}));
    // The order is visible: painted near to far, the picture differs.
    EXPECT_FALSE(walked == paintedInOrder({&nearLeaf, &midLeaf, &farLeaf}));
    memset(ScreenBuffer, 0, 64000);
    paintWalls(&root);
    EXPECT_TRUE(walked == std::vector<uint8_t>(ScreenBuffer, ScreenBuffer + 64000));
}

// A leaf's walls are drawn last listed first, so that with the walk near to
// far each pixel still goes to the wall the painter's order draws last: a
// leaf listing its walls nearest first, against the depth order, so that
// the painter leaves a rim of every one showing round those after it; in
// lists shorter and longer than the table the list is taken in.
TEST_F(Renderer, ALeafsWallsLastListedFirstDrawAsThePainterInListedOrder)
{
    // Thirty bands of eight columns, in each twenty walls one behind another.
    std::vector<Wall> list;
    for (int32_t j = 0; j < 20; j++)
        for (int32_t band = 0; band < 30; band++) {
            const int32_t z = 8310 / (95 - 4 * j);
            const int32_t from = 10 * band + 6, to = from + 8;
            list.push_back(Wall{64, (from - 160) * z / 277, z, (to - 160) * z / 277, z});
        }
    setWalls(list);
    place(0, 0, 0);
    for (int count : {1, 2, 255, 256, 257, 600}) {
        SCOPED_TRACE(testing::Message() << count << " walls");
        std::vector<WallRef> refs(static_cast<size_t>(count));
        for (int i = 0; i < count; i++)
            refs[static_cast<size_t>(i)] = WallRef{i, i + 1 < count ? &refs[static_cast<size_t>(i) + 1] : nullptr};
        BSPNode leaf = leafOf(&refs[0]);
        memset(ScreenBuffer, 0, 64000);
        clearWallCover();
        renderWalls(&leaf);
        std::vector<uint8_t> drawn(ScreenBuffer, ScreenBuffer + 64000);
        memset(ScreenBuffer, 0, 64000);
        paintLeaf(&leaf);
        for (int i = 0; i < 64000; i++)
            ASSERT_EQ(drawn[i], ScreenBuffer[i]) << "column " << i % 320 << ", row " << i / 320;
    }
}

static std::vector<int32_t> visited;

static void noteLeaf(BSPNode *leaf)
{
    visited.push_back(leaf->id);
}

// Every leaf once, the side of each split away from the viewer first (or,
// near to far, last); a viewer on a split line counts as on its high side.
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
        visited.clear();
        traverseBSP(&root, noteLeaf, EVERY_LEAF, NEAR_TO_FAR);
        EXPECT_EQ(visited, std::vector<int32_t>(c.order.rbegin(), c.order.rend())) << "near to far";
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

// ---- the walk of the leaves in view ----

namespace {

// What a wall pass leaves behind: the pixels, the floor's start and the
// last projected wall.
struct WallPass {
    std::vector<uint8_t> pixels;
    int32_t floorStart;
    Poly poly;
};

// The frame's wall pass, near to far.
WallPass wallPass(BSPNode *root, TreeWalk walk)
{
    memset(ScreenBuffer, 0, 64000);
    clearWallCover();
    floorStart = 99;
    mypoly = SENTINEL;
    traverseBSP(root, renderWalls, walk, NEAR_TO_FAR);
    return {std::vector<uint8_t>(ScreenBuffer, ScreenBuffer + 64000), floorStart, mypoly};
}

// The painter's, every leaf far to near; its last projected wall is
// another one.
WallPass paintersPass(BSPNode *root)
{
    memset(ScreenBuffer, 0, 64000);
    mypoly = SENTINEL;
    paintWalls(root);
    return {std::vector<uint8_t>(ScreenBuffer, ScreenBuffer + 64000), floorStart, SENTINEL};
}

// The first difference, or empty.
std::string difference(const WallPass &every, const WallPass &inView)
{
    for (int i = 0; i < 64000; i++)
        if (every.pixels[i] != inView.pixels[i])
            return "pixel " + std::to_string(i % 320) + "," + std::to_string(i / 320);
    if (every.floorStart != inView.floorStart)
        return "floorStart " + std::to_string(every.floorStart) + " against " +
               std::to_string(inView.floorStart);
    for (int k = 0; k < 4; k++)
        if (every.poly.p[k].x != inView.poly.p[k].x || every.poly.p[k].y != inView.poly.p[k].y)
            return "mypoly point " + std::to_string(k);
    return "";
}

// The frame's pass with every leaf and with the leaves in view, against each
// other and against the painter's; and the frame's own, in sight, whose
// pixels alone must agree (the walls it leaves out leave floorStart and
// mypoly alone).
std::string passesDiffer(BSPNode *root)
{
    const WallPass every = wallPass(root, EVERY_LEAF);
    std::string d = difference(every, wallPass(root, LEAVES_IN_VIEW));
    if (!d.empty())
        return "the walk in view: " + d;
    WallPass sighted = wallPass(root, LEAVES_IN_SIGHT);
    sighted.floorStart = every.floorStart;
    sighted.poly = every.poly;
    d = difference(every, sighted);
    if (!d.empty())
        return "the walk in sight: " + d;
    WallPass painted = paintersPass(root);
    painted.poly = every.poly;
    d = difference(every, painted);
    return d.empty() ? d : "the painter's order: " + d;
}

std::vector<BSPNode *> walked;

void noteNode(BSPNode *leaf)
{
    walked.push_back(leaf);
}

// The frame's visitor, noting each leaf.
void drawAndNote(BSPNode *leaf)
{
    walked.push_back(leaf);
    renderWalls(leaf);
}

std::vector<BSPNode *> leavesWalked(BSPNode *root, TreeWalk walk, WalkOrder order = FAR_TO_NEAR)
{
    walked.clear();
    traverseBSP(root, noteNode, walk, order);
    return walked;
}

// The boxes are the walk's own: no test leaves them to another.
struct ForgetBounds {
    ~ForgetBounds() { boundBSPTree(nullptr); }
};

void realTables()
{
    for (int a = 0; a < 360; a++) {
        Sin[a] = static_cast<int32_t>(std::lround(65536 * std::sin(a * 3.14159265358979 / 180)));
        Cos[a] = static_cast<int32_t>(std::lround(65536 * std::cos(a * 3.14159265358979 / 180)));
    }
}

} // namespace

// A viewer at the origin looking along +y; each leaf lists one wall, in
// four cells split at y = 0, then at x = 0. Each case puts one wall where
// the walk may or may not leave its leaf out.
TEST_F(Renderer, TheWalkInViewLeavesOutWhatHasNothingInView)
{
    ForgetBounds forget;
    const Wall keep[3] = {{64, -10, 100, 10, 100}, {64, -10, 200, 10, 200}, {64, 10, 300, -10, 300}};
    const struct {
        const char *name;
        Wall wall; // listed by the leaf of the cell x < 0, y < 0
        bool walked;
        int32_t ref = 3;
    } cases[] = {
        {"behind the viewer", {64, -50, -10, -20, -40}, false},
        {"at depth 0", {64, -50, 0, -20, 0}, false},
        {"left of the cone", {64, -300, 100, -100, 160}, false},
        {"right of the cone", {64, 100, 160, 300, 100}, false},
        // Its cell lies behind the viewer, the wall itself ahead.
        {"out of its cell, in view", {64, -10, 50, 10, 50}, true},
        {"across the left edge", {64, -100, 100, 0, 100}, true},
        {"from behind into the cone", {64, 40, -40, -5, 40}, true},
        // Outside the cone, and left to renderWalls all the same: nearer
        // to the left edge than the transform's rounding could move it.
        {"just left of the left edge", {64, -59, 100, -58, 100}, true},
        {"a reference to no wall", {64, -10, 100, 10, 100}, false, 4},
        // Facing away: drawn by neither walk, but the box alone cannot tell.
        {"facing away in view", {64, 10, 100, -10, 100}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        setWalls({keep[0], keep[1], keep[2], c.wall});
        WallRef refs[4] = {{0, nullptr}, {1, nullptr}, {2, nullptr}, {c.ref, nullptr}};
        BSPNode ne = leafOf(&refs[0]), nw = leafOf(&refs[1]), se = leafOf(&refs[2]), sw = leafOf(&refs[3]);
        BSPNode north = split(1, 0, &ne, &nw), south = split(1, 0, &se, &sw);
        BSPNode root = split(0, 0, &north, &south);
        place(0, 0, 0);
        boundBSPTree(&root);

        std::vector<BSPNode *> every = leavesWalked(&root, EVERY_LEAF);
        std::vector<BSPNode *> want;
        for (BSPNode *leaf : every)
            if (leaf != &sw || c.walked)
                want.push_back(leaf);
        EXPECT_EQ(leavesWalked(&root, LEAVES_IN_VIEW), want);
        // Worldcheck's walk is untouched: every leaf, far to near.
        EXPECT_EQ(every, (std::vector<BSPNode *>{&sw, &se, &nw, &ne}));
        EXPECT_EQ(passesDiffer(&root), "");
    }
}

// Without boxes for this tree and this wall list, every leaf is walked.
TEST_F(Renderer, TheWalkInViewWithoutItsBoxesWalksEveryLeaf)
{
    ForgetBounds forget;
    setWalls({{64, -10, 100, 10, 100}, {64, -10, -100, 10, -100}});
    WallRef ahead{0, nullptr}, behind{1, nullptr};
    BSPNode high = leafOf(&ahead), low = leafOf(&behind);
    BSPNode root = split(0, 0, &high, &low);
    BSPNode other = split(0, 0, &high, &low);
    place(0, 0, 0);
    const std::vector<BSPNode *> both = {&low, &high};

    boundBSPTree(&root);
    EXPECT_EQ(leavesWalked(&root, LEAVES_IN_VIEW), std::vector<BSPNode *>{&high});
    EXPECT_EQ(leavesWalked(&other, LEAVES_IN_VIEW), both) << "another tree";
    std::vector<Wall> copy = walls;
    wallList.walls = copy.data();
    EXPECT_EQ(leavesWalked(&root, LEAVES_IN_VIEW), both) << "another wall list";
    wallList.walls = walls.data();
    wallList.count = 1;
    EXPECT_EQ(leavesWalked(&root, LEAVES_IN_VIEW), both) << "a shorter wall list";
    wallList.count = 2;
    Sin[0] = 65537;
    EXPECT_EQ(leavesWalked(&root, LEAVES_IN_VIEW), both) << "a table value above 1.0";
    Sin[0] = 0;
    boundBSPTree(nullptr);
    EXPECT_EQ(leavesWalked(&root, LEAVES_IN_VIEW), both) << "boxes forgotten";
}

// Near to far, the walk in sight leaves out a wall the walls drawn before it
// hide, before it is projected: floorStart keeps the nearer wall's
// half-height. A wall that shows anywhere, or any wall of a walk far to
// near, is projected as in every other walk.
TEST_F(Renderer, TheWalkInSightLeavesOutWallsHiddenBehindNearerOnes)
{
    const Wall nearWall = {64, -40, 100, 40, 100};
    const struct {
        const char *name;
        Wall far;
        WalkOrder order;
        bool projected;
    } cases[] = {
        {"narrower, behind", {64, -40, 200, 40, 200}, NEAR_TO_FAR, false},
        {"as wide as the screen, behind", {64, -400, 300, 400, 300}, NEAR_TO_FAR, true},
        {"beside it", {64, 50, 100, 90, 100}, NEAR_TO_FAR, true},
        {"narrower, behind, far to near", {64, -40, 200, 40, 200}, FAR_TO_NEAR, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        setWalls({nearWall, c.far});
        WallRef nearRef{0, nullptr}, farRef{1, nullptr};
        BSPNode nearLeaf = leafOf(&nearRef), farLeaf = leafOf(&farRef);
        BSPNode root = split(0, 150, &farLeaf, &nearLeaf);
        place(0, 0, 0);
        const WallPass nearAlone = wallPass(&nearLeaf, EVERY_LEAF);
        const WallPass every = wallPass(&root, EVERY_LEAF);
        memset(ScreenBuffer, 0, 64000);
        clearWallCover();
        floorStart = 99;
        traverseBSP(&root, renderWalls, LEAVES_IN_SIGHT, c.order);
        if (c.order == NEAR_TO_FAR) {
            EXPECT_TRUE(every.pixels == std::vector<uint8_t>(ScreenBuffer, ScreenBuffer + 64000));
        }
        EXPECT_EQ(floorStart, c.projected ? every.floorStart : nearAlone.floorStart);
        EXPECT_LT(every.floorStart, nearAlone.floorStart) << "the far wall lowers floorStart when projected";
    }
}

// The walk in sight leaves out a whole subtree where the walls drawn so far
// shut every column its walls could reach, as high as the nearest of them
// could reach; at the screen's edges only columns shut from top to bottom
// will do. A viewer at the origin looking along +y, a near leaf and a far
// one split at y = at.
TEST_F(Renderer, TheWalkInSightLeavesOutSubtreesHiddenBehindNearerWalls)
{
    ForgetBounds forget;
    const struct {
        const char *name;
        Wall nearWall, farWall;
        int32_t at;
        bool walked;
    } cases[] = {
        {"behind a wall across the screen", {64, -100, 20, 100, 20}, {64, -10, 200, 10, 200}, 100, false},
        {"beside a narrow wall", {64, -5, 50, 5, 50}, {64, 30, 200, 60, 200}, 100, true},
        {"behind a far wall, lower still", {64, -400, 300, 400, 300}, {64, -10, 600, 10, 600}, 400, false},
        {"reaching nearer than the wall's depth", {64, -400, 300, 400, 300}, {64, -20, 250, 20, 450}, 280, true},
        {"at the left edge behind a far wall", {64, -400, 300, 400, 300}, {64, -400, 600, -300, 600}, 400, true},
        {"at the left edge behind a near wall", {64, -100, 20, 100, 20}, {64, -400, 600, -300, 600}, 100, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        setWalls({c.nearWall, c.farWall});
        WallRef nearRef{0, nullptr}, farRef{1, nullptr};
        BSPNode nearLeaf = leafOf(&nearRef), farLeaf = leafOf(&farRef);
        BSPNode root = split(0, c.at, &farLeaf, &nearLeaf);
        place(0, 0, 0);
        boundBSPTree(&root);
        clearWallCover();
        walked.clear();
        traverseBSP(&root, drawAndNote, LEAVES_IN_SIGHT, NEAR_TO_FAR);
        std::vector<BSPNode *> want = {&nearLeaf};
        if (c.walked)
            want.push_back(&farLeaf);
        EXPECT_EQ(walked, want);
        EXPECT_EQ(passesDiffer(&root), "");
    }
}

// A subtree and a wall that showed are taken as shown for a few walks after
// without their sight tests: walked, they draw the same. Here the far leaf
// shows from between the walls, then is hidden from behind the near one,
// and is left out again within a few walks.
TEST_F(Renderer, TheWalkInSightDrawsTheSameWhereWhatShowedIsHiddenSince)
{
    ForgetBounds forget;
    setWalls({{64, -100, 20, 100, 20}, {64, -10, 200, 10, 200}});
    WallRef nearRef{0, nullptr}, farRef{1, nullptr};
    BSPNode nearLeaf = leafOf(&nearRef), farLeaf = leafOf(&farRef);
    BSPNode root = split(0, 100, &farLeaf, &nearLeaf);
    boundBSPTree(&root);
    auto walk = [&](int32_t y) {
        place(0, y, 0);
        const WallPass every = wallPass(&root, EVERY_LEAF);
        memset(ScreenBuffer, 0, 64000);
        clearWallCover();
        walked.clear();
        traverseBSP(&root, drawAndNote, LEAVES_IN_SIGHT, NEAR_TO_FAR);
        EXPECT_TRUE(every.pixels == std::vector<uint8_t>(ScreenBuffer, ScreenBuffer + 64000)) << "from y " << y;
        return std::find(walked.begin(), walked.end(), &farLeaf) != walked.end();
    };
    ASSERT_TRUE(walk(50)) << "seen from between the walls";
    EXPECT_TRUE(walk(0)) << "taken as shown the walk after";
    bool leftOut = false;
    for (int i = 0; i < 10 && !leftOut; i++)
        leftOut = !walk(0);
    EXPECT_TRUE(leftOut) << "tested again within a few walks";
}

// Random trees whose leaves list walls anywhere (in or out of their cells,
// missing ones too), seen from near, far and beyond the reach of the view
// transform's products, at every heading. The walk in view keeps the order
// of the walk of every leaf, and each leaf it leaves out projects nothing
// on its own (renderPoly stores every wall that gets past the cut, so the
// last projected wall shows it): both walks draw the same, whatever was
// drawn before; near to far, each walks its leaves in exactly the reverse
// order. Some frames compared whole besides: the frame's walk, near to far,
// against the painter's, on trees whose leaves are nothing like in depth
// order.
TEST_F(Renderer, TheWalkInViewLeavesOutOnlyLeavesThatProjectNothing)
{
    ForgetBounds forget;
    realTables();
    std::mt19937 rng(2024);
    auto coord = [&](int32_t range) { return std::uniform_int_distribution<int32_t>(-range, range)(rng); };
    const int32_t ranges[] = {40, 400, 16383};
    int64_t every = 0, inView = 0;
    for (int round = 0; round < 3000; round++) {
        const int32_t range = ranges[round % 3];
        std::vector<Wall> list;
        for (int i = 0; i < 24; i++)
            list.push_back(Wall{64, coord(range), coord(range), coord(range), coord(range)});
        setWalls(list);
        std::deque<BSPNode> nodes;
        std::deque<WallRef> refs;
        // Depth 4: sixteen leaves of two references, some to walls the list
        // does not hold.
        std::function<BSPNode *(int)> grow = [&](int depth) -> BSPNode * {
            if (depth == 0) {
                WallRef *first = nullptr;
                for (int k = 0; k < 2; k++) {
                    refs.push_back(WallRef{static_cast<int32_t>(rng() % 26), first});
                    first = &refs.back();
                }
                nodes.push_back(leafOf(first));
                return &nodes.back();
            }
            BSPNode *high = grow(depth - 1);
            BSPNode *low = grow(depth - 1);
            nodes.push_back(split(static_cast<uint8_t>(rng() % 2), coord(range), high, low));
            return &nodes.back();
        };
        BSPNode *root = grow(4);
        boundBSPTree(root);
        const int32_t far = round % 10 == 0 ? 40000 : range;
        xPos = coord(far) * 65536 + coord(65535);
        yPos = coord(far) * 65536 + coord(65535);
        for (viewAngle = round % 7; viewAngle < 360; viewAngle += 7) {
            SCOPED_TRACE("round " + std::to_string(round) + ", viewer " + std::to_string(xPos >> 16) +
                         "," + std::to_string(yPos >> 16) + " at " + std::to_string(viewAngle));
            std::vector<BSPNode *> all = leavesWalked(root, EVERY_LEAF);
            std::vector<BSPNode *> seen = leavesWalked(root, LEAVES_IN_VIEW);
            ASSERT_EQ(leavesWalked(root, EVERY_LEAF, NEAR_TO_FAR), std::vector<BSPNode *>(all.rbegin(), all.rend()));
            ASSERT_EQ(leavesWalked(root, LEAVES_IN_VIEW, NEAR_TO_FAR),
                      std::vector<BSPNode *>(seen.rbegin(), seen.rend()));
            size_t next = 0;
            for (BSPNode *leaf : all) {
                if (next < seen.size() && seen[next] == leaf) {
                    next++;
                    continue;
                }
                mypoly = SENTINEL;
                floorStart = 99;
                renderWalls(leaf);
                ASSERT_EQ(mypoly.p[0].x, SENTINEL.p[0].x) << "a leaf left out projects a wall";
                ASSERT_EQ(floorStart, 99);
            }
            ASSERT_EQ(next, seen.size()) << "the walk in view left the order of the walk";
            every += static_cast<int64_t>(all.size());
            inView += static_cast<int64_t>(seen.size());
            if (viewAngle % 60 == round % 7)
                for (WideKind kind : stripKinds()) {
                    stripsWide = kind;
                    ASSERT_EQ(passesDiffer(root), "") << kindName(kind) << " strips";
                }
        }
    }
    // Some left out, and not all.
    EXPECT_LT(inView, every * 3 / 4);
    EXPECT_GT(inView, every / 10);
}

namespace {

// A world loaded into this process as start-up loads it: the shipped one,
// or the cloister's files over it.
class LoadedWorlds : public ProgramState, public testing::WithParamInterface<const char *> {
protected:
    void SetUp() override
    {
        dir.copyShippedData();
        std::string world = GetParam();
        if (world == "cloister")
            for (const char *name : {"render.cfg", "wall.dat"})
                std::filesystem::copy_file(sourceDir() / "tests" / "data" / "cloister" / name,
                                           dir.path() / name,
                                           std::filesystem::copy_options::overwrite_existing);
        // The built worlds bring their own tree.
        if (world == "abbey" || world == "gallery")
            for (const char *name : {"render.cfg", "wall.dat", "tree.dat"})
                std::filesystem::copy_file(sourceDir() / "worlds" / world / name, dir.path() / name,
                                           std::filesystem::copy_options::overwrite_existing);
        oldCwd = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
        bootTestMachine();
        startEmpty();
        startUp(nullptr, nullptr, false);
        animate.store(0);
    }

    void TearDown() override
    {
        set80x25();
        releaseLoaded();
        boundBSPTree(nullptr);
        std::filesystem::current_path(oldCwd);
    }

    TempDir dir;
    std::filesystem::path oldCwd;
};

} // namespace

// A grid of viewpoints over the world and around it, eight headings at
// each, every heading somewhere: the frame's walk draws what every leaf
// draws and what the painter's order draws, byte for byte.
TEST_P(LoadedWorlds, TheFramesWalkDrawsWhatEveryLeafDraws)
{
    int32_t x0 = xPos >> 16, y0 = yPos >> 16, x1 = x0, y1 = y0;
    for (int32_t i = 0; i < wallList.count; i++) {
        const Wall &w = wallList.walls[i];
        x0 = std::min({x0, w.x1, w.x2}), x1 = std::max({x1, w.x1, w.x2});
        y0 = std::min({y0, w.y1, w.y2}), y1 = std::max({y1, w.y1, w.y2});
    }
    int64_t every = 0, inView = 0;
    int point = 0;
    // The large world on a coarser grid: its walls are twenty times as many.
    const int32_t step = wallList.count > 500 ? 97 : 37;
    for (int32_t y = y0 - 100; y <= y1 + 100; y += step)
        for (int32_t x = x0 - 100; x <= x1 + 100; x += step, point++)
            for (int k = 0; k < 8; k++) {
                xPos = x * 65536 + 12345;
                yPos = y * 65536;
                viewAngle = (45 * k + point) % 360;
                ASSERT_EQ(passesDiffer(BSPTree), "") << "viewer " << x << "," << y << " at " << viewAngle;
                every += static_cast<int64_t>(leavesWalked(BSPTree, EVERY_LEAF).size());
                inView += static_cast<int64_t>(leavesWalked(BSPTree, LEAVES_IN_VIEW).size());
            }
    // A tree of a few leaves (the gallery has two) has little to leave out.
    if (leavesWalked(BSPTree, EVERY_LEAF).size() > 8) {
        EXPECT_LT(inView, every / 2) << "the walk should leave most leaves out";
    }
}

INSTANTIATE_TEST_SUITE_P(ShippedAndBuilt, LoadedWorlds, testing::Values("shipped", "cloister", "abbey", "gallery"),
                         [](const testing::TestParamInfo<const char *> &info) { return std::string(info.param); });
