// tools/mkworld: the plan reader's statements and faults, the order two
// walls need, and the built trees of random plans looked at from every
// place: pieces in their cells, the texture carried on across cuts, and
// no wall drawn over a nearer one.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../src/render.h"
#include "../tools/mkworld/plan.h"
#include "../tools/mkworld/tree.h"
#include "random_plans.h"

namespace {

// Tests the way from a plan's text to a tree that can be drawn. readPlan turns text into walls or
// a list of faults, precedence tells which of two walls must be drawn first, and buildTree sorts
// the walls into leaves, cutting some into pieces. checkBuilt runs that whole way for one plan: it
// checks the cells, then the pieces, then the drawing order from a grid of viewers. The checks on
// random plans look for broken rules and not for one expected tree, so the builder may choose
// other splits without failing them.
Plan read(const std::string &text)
{
    return readPlan(text, "plan.txt");
}

// One fault to a line, for the failure messages; a plan without faults gives an empty string.
std::string faultsOf(const Plan &plan)
{
    std::string text;
    for (const std::string &f : plan.faults)
        text += f + "\n";
    return text;
}

// Seen from (x, y): render's face test.
bool faces(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x, int32_t y)
{
    // The wall from (0,0) to (10,0) seen from (5,-5) gives 10 * -5 = -50, so it faces that viewer;
    // from (5,5) it gives 50 and shows its back. A viewer on the wall's own line gets 0 and does
    // not see it. Swapping the two ends turns the wall round.
    return int64_t(x2 - x1) * (y - y1) - int64_t(y2 - y1) * (x - x1) < 0;
}

} // namespace

TEST(Plan, EachFaultIsToldWithItsLine)
{
    // Some of the limits are worked out. With texture 1, a wall of 1000 units spans 1000 * 64 =
    // 64000 columns, over the 32767 allowed. A box of 1300 x 1300 has a diagonal of about 1838,
    // over 1772.
    const struct {
        const char *plan, *fault;
    } cases[] = {
        {"start 0 0 0\nwal 0 0 10 0\n",
         "plan.txt line 2: 'wal' is not a kind of line (start, wall, both, block, path, room, pillar, texture)"},
        {"# a comment\n\nstart 0 0 0\nwall 0 0 10 x\n", "plan.txt line 4: 'x' is not a whole number"},
        {"start 0 0 0\nwall 0 0 10 1e3\n", "plan.txt line 2: '1e3' is not a whole number"},
        {"start 0 0 0\nwall 0 0 10 12345678901\n", "plan.txt line 2: '12345678901' is not a whole number"},
        {"start 0 0 0\nwall 0 0 10\n", "plan.txt line 2: wall takes 4 or 5 numbers (x1 y1 x2 y2 [span]), not 3"},
        {"start 0 0 0\nblock 0 0 10 0 64\n", "plan.txt line 2: block takes 4 numbers (x1 y1 x2 y2), not 5"},
        {"start 0 0 0\nwall 0 0 16384 0\n",
         "plan.txt line 2: x 16384 lies outside -16383..16383, the coordinates render takes"},
        {"start 0 0 0\nboth 0 -16384 10 0\n",
         "plan.txt line 2: y -16384 lies outside -16383..16383, the coordinates render takes"},
        {"start 0 0 0\nwall 5 5 5 5\n", "plan.txt line 2: the wall from (5,5) to (5,5) has no length"},
        {"start 0 0 0\nwall 0 0 10 0 40000\n", "plan.txt line 2: a texture span of 40000 lies outside -32767..32767"},
        {"texture 1\nstart 0 0 0\nwall 0 0 1000 0\n",
         "plan.txt line 3: a texture span of 64000 (the length in texture columns) lies outside -32767..32767"},
        {"texture 0\n", "plan.txt line 1: texture 0 lies outside 1..32767 units"},
        {"start 0 0 360\n", "plan.txt line 1: the heading 360 lies outside 0..359 (degrees clockwise from north)"},
        {"start 0 0\n", "plan.txt line 1: start takes 3 numbers (x y heading), not 2"},
        {"start 0 0 0\n\nstart 1 1 0\n", "plan.txt line 3: a second start; the first is on line 1"},
        {"start 0 0 0\npath 0 0 10 0 10\n",
         "plan.txt line 2: path takes two corners or more (x y x y ...), not 5 numbers"},
        {"start 0 0 0\npath 0 0 10 0 10 0\n", "plan.txt line 2: the wall from (10,0) to (10,0) has no length"},
        {"start 0 0 0\nroom 0 0 10 0 20 0\n", "plan.txt line 2: its corners enclose no area"},
        {"start 0 0 0\npillar 0 0 0 10\n", "plan.txt line 2: its corners enclose no area"},
        {"start 0 0 0\nroom 0 0 10 10 20\n",
         "plan.txt line 2: room takes two opposite corners of a box (x1 y1 x2 y2) or three corners or more "
         "(x y x y x y ...), not 5 numbers"},
        {"wall 0 0 10 0\n", "plan.txt: no start (start X Y HEADING: where the viewer stands and faces)"},
        {"start 0 0 0\nblock 0 0 10 0\n", "plan.txt: no wall to draw"},
        {"start 0 0 0\nroom 0 0 100 100\nwall 0 0 1300 1300\n",
         "plan.txt line 3: with this line the walls and the start span 1300 x 1300 units; render takes them in a box "
         "whose diagonal is at most 1772"},
        {"room 0 0 100 100\nwall 0 0 1000 0\nstart 0 1500 0\n",
         "plan.txt line 3: with this line the walls and the start span 1000 x 1500 units"},
        {"start 5 5 0\nroom 0 0 100 100\n\nboth 10 10 90 90\nboth 10 90 90 10 # the screen's other half\n",
         "plan.txt line 5: the wall (10,90)-(90,10) crosses the wall (10,10)-(90,90) of line 4 near (50,50): walls "
         "may meet, or end on one another, but not cross"},
        {"start 5 5 0\npath 0 0 100 100 100 0 0 100\n",
         "plan.txt line 2: the wall (100,0)-(0,100) crosses the wall (0,0)-(100,100) of line 2 near (50,50)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.plan);
        Plan plan = read(c.plan);
        // Stops the case here when the plan was accepted, since the next line reads the first
        // fault.
        ASSERT_FALSE(plan.faults.empty());
        // rfind from position 0 can match only at the start, so this asks whether the fault begins
        // with the text. That lets a row leave out the end of a long message; faults after the
        // first are not looked at.
        EXPECT_EQ(plan.faults[0].rfind(c.fault, 0), 0u) << faultsOf(plan);
    }
}

TEST(Plan, EveryFaultyLineIsToldUpToALimit)
{
    // Two good lines come first, so faulty line k, counted from 0, is line k + 3 of the plan. The
    // faults alternate between a pillar with too few numbers and a wall without length.
    std::string text = "start 0 0 0\nwall 0 0 10 0\n";
    for (int k = 0; k < 30; k++)
        text += k % 2 ? "wall 1 1 1 1\n" : "pillar 1 2\n";
    Plan plan = read(text);
    // Asks for exactly the limit, so reading must go on past the first fault but stop adding to
    // the list before the 30 faulty lines are used up.
    ASSERT_EQ(plan.faults.size(), size_t(PLAN_FAULT_LIMIT)) << faultsOf(plan);
    for (size_t k = 0; k < plan.faults.size(); k++)
        EXPECT_EQ(plan.faults[k].rfind("plan.txt line " + std::to_string(k + 3) + ": ", 0), 0u) << plan.faults[k];
}

TEST(Plan, WallsMeetingEndToEndOrEndingOnAnotherAreNoCrossing)
{
    // The screens begin on or end at the room's sides or one another, two lines give the same wall
    // from (70,70) to (60,90), and the block runs along the wall from (50,50) to (70,70). Touching
    // and lying on one line are both allowed.
    Plan plan = read("start 5 5 0\nroom 0 0 100 100\nboth 50 0 50 40\nboth 0 50 50 50\nwall 50 50 70 70\n"
                     "wall 70 70 60 90\nboth 70 70 60 90\nblock 0 0 100 100\n");
    EXPECT_TRUE(plan.faults.empty()) << faultsOf(plan);
}

TEST(Plan, RoomsFaceInAndPillarsOutHoweverTheirCornersGoRound)
{
    // The same box is given by opposite corners and by its corners in either direction, so the
    // reader has to turn the walls the right way itself.
    const struct {
        const char *line;
        int32_t x, y; // a point inside
        bool facingIn;
        size_t walls;
    } cases[] = {
        {"room 0 0 100 50", 50, 25, true, 4},
        {"room 100 50 0 0", 50, 25, true, 4},
        {"room 0 0 0 50 100 50 100 0", 50, 25, true, 4},
        {"room 0 0 100 0 100 50 0 50", 50, 25, true, 4},
        {"room 0 0 60 0 100 40 50 90 0 60", 50, 40, true, 5},
        {"pillar 0 0 100 50", 50, 25, false, 4},
        {"pillar 0 0 0 50 100 50 100 0", 50, 25, false, 4},
        {"pillar 10 0 20 10 0 10", 10, 5, false, 3},
        {"pillar 10 0 0 10 20 10", 10, 5, false, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        Plan plan = read(std::string("start 1 1 0\n") + c.line + "\n");
        ASSERT_TRUE(plan.faults.empty()) << faultsOf(plan);
        ASSERT_EQ(plan.walls.size(), c.walls);
        for (size_t k = 0; k < plan.walls.size(); k++) {
            const PlanWall &w = plan.walls[k];
            // Every shape here is convex, so one point inside lies on the same side of all its
            // walls: they all face it in a room, and none does in a pillar.
            EXPECT_EQ(faces(w.x1, w.y1, w.x2, w.y2, c.x, c.y), c.facingIn) << "wall " << k;
            // Round the shape: each wall begins where the one before ends.
            const PlanWall &next = plan.walls[(k + 1) % plan.walls.size()];
            EXPECT_TRUE(w.x2 == next.x1 && w.y2 == next.y1) << "wall " << k;
        }
    }
}

TEST(Plan, EachStatementGivesItsWallsWithTheirSpansAndLines)
{
    // The text also mixes a byte-order mark, both kinds of line end, a tab and a comment after a
    // statement. None of them may shift the line numbers or the values.
    Plan plan = read("\xEF\xBB\xBF# spans follow the lengths: one texture every 64 units\r\n"
                     "start 10 20 270\r\n"
                     "wall 0 0 0 100\t# seen from the east\n"
                     "wall 0 0 30 40 7\n"
                     "both 0 0 60 80\n"
                     "texture 32\n"
                     "block 0 0 10 0\n"
                     "path 100 0 100 10 110 10\n");
    ASSERT_TRUE(plan.faults.empty()) << faultsOf(plan);
    EXPECT_EQ(plan.startX, 10);
    EXPECT_EQ(plan.startY, 20);
    EXPECT_EQ(plan.heading, 270);
    // Spans follow the length: 100 units at the usual 64 units to a texture of 64 columns give
    // 100, and 10 units after texture 32 give 10 * 64 / 32 = 20. The 7 is given outright. The line
    // both makes two walls with their ends swapped, and a path of three corners makes two walls,
    // under one line number each time.
    const struct {
        int32_t x1, y1, x2, y2, span;
        int line;
        bool blocks;
    } want[] = {
        {0, 0, 0, 100, 100, 3, false}, {0, 0, 30, 40, 7, 4, false},  {0, 0, 60, 80, 100, 5, false},
        {60, 80, 0, 0, 100, 5, false}, {0, 0, 10, 0, 20, 7, true},   {100, 0, 100, 10, 20, 8, false},
        {100, 10, 110, 10, 20, 8, false},
    };
    // Must hold before the loop, which reads the plan's walls by the index of the wanted ones.
    ASSERT_EQ(plan.walls.size(), std::size(want));
    for (size_t k = 0; k < std::size(want); k++) {
        SCOPED_TRACE(k);
        const PlanWall &w = plan.walls[k];
        EXPECT_EQ(w.x1, want[k].x1);
        EXPECT_EQ(w.y1, want[k].y1);
        EXPECT_EQ(w.x2, want[k].x2);
        EXPECT_EQ(w.y2, want[k].y2);
        EXPECT_EQ(w.span, want[k].span);
        EXPECT_EQ(w.line, want[k].line);
        EXPECT_EQ(w.blocks, want[k].blocks);
    }
}

TEST(Plan, TakesAsManyWallsAsItsBoundAndRefusesOneMore)
{
    // Pillars of one unit in rows: PLAN_WALL_LIMIT walls in all.
    std::string text = "start 0 0 0\n";
    // Counts walls, four to a pillar. Pillars are 1 unit wide and start 2 units apart, so none
    // touches another and the only thing tested is the number. After 500 in a row, the next row
    // starts 2 units up.
    int n = 0;
    for (int y = 0; n < PLAN_WALL_LIMIT; y += 2)
        for (int x = 0; x < 1000 && n < PLAN_WALL_LIMIT; x += 2, n += 4)
            text += "pillar " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(x + 1) + " " +
                    std::to_string(y + 1) + "\n";
    Plan plan = read(text);
    EXPECT_TRUE(plan.faults.empty()) << faultsOf(plan);
    EXPECT_EQ(plan.walls.size(), size_t(PLAN_WALL_LIMIT));
    // The extra wall lies at y -1, clear of the pillars, so its only fault is being one too many.
    // It stands after the start line and PLAN_WALL_LIMIT / 4 pillar lines, hence the + 2 in the
    // number expected.
    plan = read(text + "wall 0 -1 5 -1\n");
    ASSERT_EQ(plan.faults.size(), 1u);
    EXPECT_EQ(plan.faults[0], "plan.txt line " + std::to_string(PLAN_WALL_LIMIT / 4 + 2) + ": more than " +
                                  std::to_string(PLAN_WALL_LIMIT) + " walls");
}

namespace {

// A Piece with its two ends set and the other fields left as Piece starts them, for tests of
// position alone.
Piece wall(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    Piece p;
    p.x1 = x1;
    p.y1 = y1;
    p.x2 = x2;
    p.y2 = y2;
    return p;
}

} // namespace

TEST(Precedence, FollowsWhichSideOfEachOthersLinesTheWallsLie)
{
    using P = Precedence;
    // Before means drawn earlier, so that the nearer wall is drawn over it. The room's wall at y
    // 100 and the pillar's at y 50 are both seen from the south; the pillar lies in front of the
    // room's wall, so the room's wall goes first. EITHER covers pairs that cannot hide one
    // another, such as the two faces of one wall, which no viewer sees together.
    const struct {
        const char *what;
        Piece a, b;
        Precedence p;
    } cases[] = {
        // y = 0 seen from the south, x = 0 seen from the west: the hall's corner.
        {"two walls of a room, facing in", wall(-10, 0, 0, 0), wall(0, 0, 0, -10), P::EITHER},
        {"two walls of a pillar, facing out", wall(0, 0, -10, 0), wall(0, -10, 0, 0), P::EITHER},
        {"a pillar in front of the room's wall", wall(0, 100, 100, 100), wall(40, 50, 60, 50), P::FIRST_BEFORE},
        {"the same, named the other way", wall(40, 50, 60, 50), wall(0, 100, 100, 100), P::SECOND_BEFORE},
        {"a wall across the other's line, the other in front of it", wall(0, 100, 100, 100), wall(50, 50, 50, 90),
         P::FIRST_BEFORE},
        {"a wall behind the other's line, the other across its own", wall(50, 50, 50, 150), wall(60, 40, 100, 80),
         P::FIRST_BEFORE},
        {"the two faces of one wall", wall(0, 0, 10, 10), wall(10, 10, 0, 0), P::EITHER},
        {"walls along one line", wall(0, 0, 10, 0), wall(20, 0, 30, 0), P::EITHER},
        {"walls that cross", wall(0, 0, 10, 10), wall(0, 10, 10, 0), P::CROSSING},
        {"a wall ending on the other, in front of it", wall(0, 0, 10, 0), wall(5, 0, 5, -10), P::FIRST_BEFORE},
        {"a wall ending on the other, behind it", wall(0, 0, 10, 0), wall(5, 0, 5, 10), P::SECOND_BEFORE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Compared as ints, so that a failure prints the two values.
        EXPECT_EQ(int(precedence(c.a, c.b)), int(c.p));
    }
}

namespace {

// The leaves' walls as render's tree walk draws them for a viewer at (vx, vy).
void drawingOrder(const BuiltTree &tree, int node, int32_t vx, int32_t vy, std::vector<int> *order)
{
    const TreeNode &n = tree.nodes[node];
    if (!n.isSplit) {
        // Within a leaf the walls are drawn in the order listed; the builder has to choose one
        // that serves every viewer.
        order->insert(order->end(), n.walls.begin(), n.walls.end());
        return;
    }
    // A viewer on the split's line counts as on the high side, the same rule the tree walk in the
    // map tests follows.
    bool high = (n.axis == 1 ? vx : vy) >= n.split;
    // The side away from the viewer goes first, so the walls on the viewer's own side are drawn
    // over it.
    drawingOrder(tree, high ? n.low : n.high, vx, vy, order);
    drawingOrder(tree, high ? n.high : n.low, vx, vy, order);
}

// Where the ray from (vx, vy) along (dx, dy) meets the wall, or -1.
double rayHit(const Piece &w, double vx, double vy, double dx, double dy)
{
    double ex = w.x2 - w.x1, ey = w.y2 - w.y1;
    // Zero when ray and wall are parallel. The division below would then fail, so such a wall
    // counts as not met, even one that the ray runs along.
    double det = dx * ey - dy * ex;
    if (std::fabs(det) < 1e-12)
        return -1;
    double ox = w.x1 - vx, oy = w.y1 - vy;
    // t is how far along the ray the lines meet and s how far along the wall, 0 at its first end
    // and 1 at its second. From (0,0) along (0,1), the wall (-10,5)-(10,5) has det -20, t 5 and s
    // 0.5. The small slack on s keeps a ray from slipping through the joint of two walls through
    // rounding.
    double t = (ox * ey - oy * ex) / det, s = (ox * dy - oy * dx) / det;
    return t >= 0 && s >= -1e-9 && s <= 1 + 1e-9 ? t : -1;
}

// The box of plan a node covers, unbounded until a split sets a side. Its borders count as inside
// on all four sides, because a wall may run along a split's line and belong to either side of it.
struct Cell {
    double x0 = -INFINITY, x1 = INFINITY, y0 = -INFINITY, y1 = INFINITY;
};

// Every leaf's walls inside its cell, borders included; the depths.
void checkCells(const BuiltTree &tree, int node, Cell cell, int depth, std::vector<int> *leafOf)
{
    const TreeNode &n = tree.nodes[node];
    ASSERT_EQ(n.depth, depth);
    // The tree file's reader refuses nodes deeper than this, so a deeper tree could not be loaded.
    ASSERT_LE(depth, TREE_DEPTH_LIMIT);
    if (!n.isSplit) {
        for (int i : n.walls) {
            const Piece &w = tree.pieces[i];
            // Checking the two ends is enough: a straight piece with both ends in a box lies in
            // the box as a whole.
            for (auto [x, y] : {std::pair{w.x1, w.y1}, {w.x2, w.y2}})
                ASSERT_TRUE(x >= cell.x0 && x <= cell.x1 && y >= cell.y0 && y <= cell.y1)
                    << "wall " << i << " (" << w.x1 << "," << w.y1 << ")-(" << w.x2 << "," << w.y2
                    << ") outside the cell of node " << node;
            // leafOf starts at -1 for each piece and is filled in here, so a second visit finds a
            // node number. checkBuilt looks afterwards for any -1 that is left.
            ASSERT_EQ((*leafOf)[i], -1) << "wall " << i << " in two leaves";
            (*leafOf)[i] = node;
        }
        return;
    }
    // Children stand after their parent in the array. Node numbers therefore grow on the way down,
    // and the recursion cannot run in a circle.
    ASSERT_GT(n.high, node);
    ASSERT_GT(n.low, node);
    Cell high = cell, low = cell;
    (n.axis == 1 ? high.x0 : high.y0) = n.split;
    (n.axis == 1 ? low.x1 : low.y1) = n.split;
    checkCells(tree, n.high, high, depth + 1, leafOf);
    checkCells(tree, n.low, low, depth + 1, leafOf);
}

// The pieces of each plan wall, first to last, run end to end from its first
// end to its second, and each starts its texture where the last one left
// it (within half a column, the rounding of a piece's span).
void checkPieces(const BuiltTree &tree, const std::vector<PlanWall> &walls)
{
    // Groups the pieces by the plan wall they came from. The pointers lead into tree.pieces, which
    // does not change while they are in use.
    std::vector<std::vector<const Piece *>> of(walls.size());
    for (const Piece &p : tree.pieces)
        of[p.source].push_back(&p);
    int extra = 0;
    for (size_t k = 0; k < walls.size(); k++) {
        SCOPED_TRACE("plan wall " + std::to_string(k));
        std::vector<const Piece *> &pieces = of[k];
        ASSERT_FALSE(pieces.empty());
        // Pieces lie in the tree in no promised order; t0, where a piece starts along its plan
        // wall, puts them in line.
        std::sort(pieces.begin(), pieces.end(), [](const Piece *a, const Piece *b) { return a->t0 < b->t0; });
        // A wall in n pieces was cut n - 1 times, and the sum over the walls must be the number of
        // cuts the tree reports.
        extra += int(pieces.size()) - 1;
        EXPECT_TRUE(pieces.front()->x1 == walls[k].x1 && pieces.front()->y1 == walls[k].y1);
        EXPECT_TRUE(pieces.back()->x2 == walls[k].x2 && pieces.back()->y2 == walls[k].y2);
        EXPECT_EQ(pieces.front()->texStart, 0);
        double span = 0;
        for (size_t i = 0; i + 1 < pieces.size(); i++) {
            const Piece &a = *pieces[i], &b = *pieces[i + 1];
            ASSERT_TRUE(a.x2 == b.x1 && a.y2 == b.y1) << "piece " << i << " ends where the next begins";
            EXPECT_DOUBLE_EQ(a.t1, b.t0);
            // texStart counts in 65536ths of a column and span in whole columns, so the start plus
            // the span is where this piece leaves off. Only the difference within one texture of
            // 64 columns matters.
            double left = std::fmod(a.texStart + a.span * 65536.0 - b.texStart, 64 * 65536.0);
            // The texture repeats, so the distance is taken the shorter way round: a remainder of
            // 63.75 columns is a jump of a quarter column and not of 63.75.
            left = std::min(std::fabs(left), 64 * 65536.0 - std::fabs(left));
            EXPECT_LE(left, 32768) << "the texture jumps at the cut after piece " << i;
            span += a.span;
        }
        span += pieces.back()->span;
        // Each span is rounded to a whole column and may be off by a half, so the allowance grows
        // with the number of pieces.
        EXPECT_LE(std::fabs(span - walls[k].span), 0.5 * pieces.size());
    }
    EXPECT_EQ(extra, tree.cuts);
    // The two faces of a wall seen from both sides stand on one line, cut
    // or bent: every end of a piece of one lies on a piece of the other
    // (a face along a split line goes to one side, its other face to the
    // other side, where other splits may cut it), else the gap between
    // them would show one's back.
    auto onPieces = [](int32_t x, int32_t y, const std::vector<const Piece *> &pieces) {
        // The products are equal when the point is on the piece's line, and the four comparisons
        // keep it between the ends. Whole numbers make the test exact, which matters where a cut
        // was moved to whole coordinates and bent the wall.
        for (const Piece *p : pieces)
            if (int64_t(p->x2 - p->x1) * (y - p->y1) == int64_t(p->y2 - p->y1) * (x - p->x1) &&
                x >= std::min(p->x1, p->x2) && x <= std::max(p->x1, p->x2) && y >= std::min(p->y1, p->y2) &&
                y <= std::max(p->y1, p->y2))
                return true;
        return false;
    };
    for (size_t a = 0; a < walls.size(); a++)
        for (size_t b = 0; b < walls.size(); b++) {
            const PlanWall &p = walls[a], &q = walls[b];
            // Keeps only pairs with the same ends in the opposite order, the two faces of one
            // wall. The loops meet each such pair both ways round, so either face is checked
            // against the other.
            if (p.x1 != q.x2 || p.y1 != q.y2 || p.x2 != q.x1 || p.y2 != q.y1)
                continue;
            for (const Piece *piece : of[a])
                for (auto [x, y] : {std::pair{piece->x1, piece->y1}, {piece->x2, piece->y2}})
                    EXPECT_TRUE(onPieces(x, y, of[b]))
                        << "(" << x << "," << y << ") of a piece of plan wall " << a << ", off its other face " << b;
        }
}

// From points all over the plan's box, including those no viewer reaches:
// the last wall drawn that a ray meets facing the viewer is the nearest such.
void checkDrawingOrder(const BuiltTree &tree, int32_t minX, int32_t maxX, int32_t minY, int32_t maxY, int step,
                       int rays)
{
    int faults = 0;
    // The grid starts one step outside the box and ends outside it where the step allows. Once
    // five faults are counted no further viewer is tried, so that a broken order does not flood
    // the output.
    for (int32_t vy = minY - step; vy <= maxY + step && faults < 5; vy += step)
        for (int32_t vx = minX - step; vx <= maxX + step && faults < 5; vx += step) {
            std::vector<int> order;
            drawingOrder(tree, 0, vx, vy, &order);
            for (int k = 0; k < rays; k++) {
                // The angle runs clockwise from north, and (dx,dy) has length 1, so t is a
                // distance in units. With 72 rays they lie 5 degrees apart and begin at 1.85,
                // which keeps them off the axes and so off being parallel to walls that run along
                // x or y.
                double a = (k + 0.37) * 2 * M_PI / rays, dx = std::sin(a), dy = std::cos(a);
                double nearest = INFINITY, shown = -1;
                int shownWall = -1, nearestWall = -1;
                for (int i : order) {
                    const Piece &w = tree.pieces[i];
                    double t = rayHit(w, vx, vy, dx, dy);
                    // Walls behind the viewer, missed by the ray or turned away are not seen, so
                    // they can neither hide nor be hidden.
                    if (t < 0 || !faces(w.x1, w.y1, w.x2, w.y2, vx, vy))
                        continue;
                    // Overwritten by each later wall that is hit, as a later wall is drawn over
                    // the earlier ones.
                    shown = t;
                    shownWall = i;
                    if (t < nearest) {
                        nearest = t;
                        nearestWall = i;
                    }
                }
                // The slack lets two walls that meet at the point hit come in either order.
                if (shownWall >= 0 && shown > nearest + 1e-6) {
                    ADD_FAILURE() << "from (" << vx << "," << vy << ") at " << a * 180 / M_PI << " degrees wall "
                                  << shownWall << " is drawn over the nearer wall " << nearestWall;
                    faults++;
                }
            }
        }
}

// A failed ASSERT in one of the helpers ends that helper and not this function, so the later
// checks still run. Callers ask HasFatalFailure and HasNonfatalFailure to learn whether anything
// went wrong.
void checkBuilt(const std::string &text, int step = 12)
{
    Plan plan = read(text);
    ASSERT_TRUE(plan.faults.empty()) << faultsOf(plan) << text;
    std::vector<PlanWall> drawn;
    // The box begins as the start's point alone and then grows over every wall, including the
    // blocks, which are left out of the drawn walls but still take up room in the plan.
    int32_t minX = plan.startX, maxX = minX, minY = plan.startY, maxY = minY;
    for (const PlanWall &w : plan.walls) {
        if (!w.blocks)
            drawn.push_back(w);
        minX = std::min({minX, w.x1, w.x2});
        maxX = std::max({maxX, w.x1, w.x2});
        minY = std::min({minY, w.y1, w.y2});
        maxY = std::max({maxY, w.y1, w.y2});
    }
    BuiltTree tree = buildTree(drawn, "plan.txt");
    // buildTree reports failure through its fault text; the checks below need a finished tree.
    ASSERT_EQ(tree.fault, "");
    std::vector<int> leafOf(tree.pieces.size(), -1);
    checkCells(tree, 0, Cell{}, 0, &leafOf);
    for (size_t i = 0; i < leafOf.size(); i++)
        ASSERT_NE(leafOf[i], -1) << "wall " << i << " in no leaf";
    checkPieces(tree, drawn);
    checkDrawingOrder(tree, minX, maxX, minY, maxY, step, 72);
}

} // namespace

TEST(BuiltTree, RandomPlansHaveTheirWallsInTheirCellsAndNoneDrawnOverANearerOne)
{
    for (uint32_t seed = 1; seed <= 150; seed++) {
        std::string text = randomPlan(seed);
        SCOPED_TRACE(text);
        checkBuilt(text);
        // Stops at the first plan that fails. Its text is in the trace, so the failure can be run
        // again from that plan alone.
        if (HasFatalFailure() || HasNonfatalFailure())
            return;
    }
}

// Slanted screens seen from both sides and slanted pillars a few units
// apart: cuts between whole coordinates, which bend a piece to the nearest.
TEST(BuiltTree, CrowdedPlansHaveTheirWallsInTheirCellsAndNoneDrawnOverANearerOne)
{
    for (uint32_t seed = 1; seed <= 40; seed++) {
        std::string text = crowdedPlan(seed);
        SCOPED_TRACE(text);
        // A wider step than the usual 12 means fewer viewers for each plan.
        checkBuilt(text, 16);
        if (HasFatalFailure() || HasNonfatalFailure())
            return;
    }
}

// Four halls side by side: one tree over them all, whose splits and cuts
// in one hall must keep every other's order.
TEST(BuiltTree, RandomPlansSideBySideShareOneTree)
{
    for (uint32_t seed = 1; seed <= 16; seed++) {
        std::string text = "start 1 1 0\n";
        // The halls stand in a square, 500 units apart: k 0 to 3 gives the offsets (0,0), (500,0),
        // (0,500) and (500,500). seed * 4 + k never repeats, so every hall in the whole run comes
        // from its own seed.
        for (int k = 0; k < 4; k++)
            text += randomPlanAt(seed * 4 + k, 500 * (k % 2), 500 * (k / 2));
        SCOPED_TRACE(text);
        checkBuilt(text, 24);
        if (HasFatalFailure() || HasNonfatalFailure())
            return;
    }
}

// Four vanes, each ending on the next and hiding it from the places in
// front of both: no order of one leaf serves, so the builder splits (and
// cuts) until each leaf has one.
TEST(BuiltTree, WallsHidingOneAnotherInTurnAreSplitApart)
{
    // The first vane lies behind the second's line and so must be drawn before it, likewise the
    // second before the third, the third before the fourth, and the fourth before the first. That
    // circle leaves no wall that could come first.
    const std::string vanes = "wall -60 -20 20 -20\nwall 20 -60 20 20\nwall 60 20 -20 20\nwall -20 60 -20 -20\n";
    Plan plan = read("start 0 0 0\n" + vanes);
    ASSERT_TRUE(plan.faults.empty()) << faultsOf(plan);
    BuiltTree tree = buildTree(plan.walls, "plan.txt");
    ASSERT_EQ(tree.fault, "");
    EXPECT_GT(tree.leaves, 1) << "one leaf cannot order walls that hide one another in turn";
    std::string both = vanes;
    // Each replacement takes the word away from where the search resumes, so the next find moves
    // on to the following line and the loop ends.
    for (size_t at = 0; (at = both.find("wall", at)) != std::string::npos;)
        both.replace(at, 4, "both");
    // The second round gives every vane its other face and puts a room around them, so the order
    // must hold for viewers on either side of each vane.
    checkBuilt("start 0 0 0\nroom -200 -200 200 200\n" + both);
}
