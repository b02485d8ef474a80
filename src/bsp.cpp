// BSP traversal, the view transform, back faces and wall projection.
#include <cstdlib>

#include "render.h"

Poly mypoly;

// Each subtree's walls within one box, so that the walk of what is in view
// can leave out a subtree none of whose walls reaches into the view cone.
// The boxes bound the walls, not the cells: a wall may stray out of its
// leaf's cell. Good for one tree over one wall list, made again whenever
// either is replaced.
struct Box {
    int32_t x0, y0, x1, y1; // x0 > x1: no wall at all
};

// The walk reads the split from here, not from the node.
struct BoundedNode {
    Box box;
    Box sight; // box and the uncut walls of its pieces, which they are drawn by
    int32_t high; // entries of the children, -1 for none
    int32_t low;
    int32_t split;
    uint8_t isSplit, axis;
    uint8_t untested; // walks in sight to come that take it as shown, untested
    int32_t wallsAt, walls; // a leaf's entries of leafWalls
    BSPNode *node;
};

// A leaf's wall as renderWalls takes it.
struct LeafWall {
    Wall record;
    int32_t wall;
    bool piece; // wholeWall has its uncut wall
    uint8_t untested; // as BoundedNode's, for the sight test of the wall
};

struct TreeBounds {
    BSPNode *root;
    const Wall *walls;
    int32_t wallCount;
    BoundedNode *nodes; // in preorder, the root first
    int32_t count;
    // Each leaf's walls in the order renderWalls draws them, the last listed
    // first, references to walls the list does not hold left out.
    LeafWall *leafWalls;
    int32_t leafWallCount;
};

static TreeBounds treeBounds;

// The walk in sight, while it lasts: the walls the cover already hides are
// left out before their square roots, and the least column correction,
// which bounds their half-heights.
enum { NEAR_DEPTHS = 2048, SHOWN_WALKS = 7 };

struct Sight {
    bool on;
    int32_t leastColCos;
    bool made;
    int32_t mostFor; // the least correction most was made for
    int16_t most[NEAR_DEPTHS]; // mostHalfHeight by depth
    uint8_t *untested; // the count of the leaf's wall being projected, if any
};

static Sight sight;

static int32_t countNodes(const BSPNode *node, int64_t &refs)
{
    int32_t count = 0;
    while (node) {
        count++;
        if (!node->isSplit) {
            for (const WallRef *r = node->wallRefs; r; r = r->next)
                refs++;
            break;
        }
        count += countNodes(node->high, refs);
        node = node->low;
    }
    return count;
}

static void widenBox(Box &box, const Box &by)
{
    if (by.x0 > by.x1)
        return;
    if (box.x0 > box.x1) {
        box.x0 = by.x0, box.y0 = by.y0, box.x1 = by.x1, box.y1 = by.y1;
        return;
    }
    box.x0 = by.x0 < box.x0 ? by.x0 : box.x0;
    box.y0 = by.y0 < box.y0 ? by.y0 : box.y0;
    box.x1 = by.x1 > box.x1 ? by.x1 : box.x1;
    box.y1 = by.y1 > box.y1 ? by.y1 : box.y1;
}

static const Wall *refWall(const WallRef *ref);

static Box lineBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    return Box{x1 < x2 ? x1 : x2, y1 < y2 ? y1 : y2, x1 < x2 ? x2 : x1, y1 < y2 ? y2 : y1};
}

// The entry of node and those of its subtree from entry next on; the index
// of node's own, or -1 for none.
static int32_t boundNode(BSPNode *node, int32_t &next)
{
    if (!node)
        return -1;
    const int32_t at = next++;
    BoundedNode &e = treeBounds.nodes[at];
    e = BoundedNode{Box{1, 0, 0, 0}, Box{1, 0, 0, 0}, -1, -1, node->split, node->isSplit, node->axis, 0, 0, 0, node};
    if (node->isSplit) {
        e.high = boundNode(node->high, next);
        e.low = boundNode(node->low, next);
        const int32_t children[2] = {e.high, e.low};
        for (int32_t child : children) {
            if (child < 0)
                continue;
            widenBox(e.box, treeBounds.nodes[child].box);
            widenBox(e.sight, treeBounds.nodes[child].sight);
        }
        return at;
    }
    e.wallsAt = treeBounds.leafWallCount;
    for (const WallRef *r = node->wallRefs; r; r = r->next) {
        const Wall *w = refWall(r);
        if (!w)
            continue;
        const WholeWall *whole = wholeWall(r->wall);
        treeBounds.leafWalls[treeBounds.leafWallCount++] = LeafWall{*w, r->wall, whole != nullptr, 0};
        e.walls++;
        const Box wall = lineBox(w->x1, w->y1, w->x2, w->y2);
        widenBox(e.box, wall);
        widenBox(e.sight, wall);
        if (whole)
            widenBox(e.sight, lineBox(whole->x1, whole->y1, whole->x2, whole->y2));
    }
    LeafWall *walls = treeBounds.leafWalls + e.wallsAt;
    for (int32_t i = 0, k = e.walls - 1; i < k; i++, k--) {
        const LeafWall w = walls[i];
        walls[i] = walls[k];
        walls[k] = w;
    }
    return at;
}

void boundBSPTree(BSPNode *root)
{
    free(treeBounds.nodes);
    free(treeBounds.leafWalls);
    treeBounds = TreeBounds{};
    int64_t refs = 0;
    const int32_t count = countNodes(root, refs);
    if (count == 0)
        return;
    // Without the boxes every leaf is walked, which draws the same.
    BoundedNode *nodes = static_cast<BoundedNode *>(malloc(sizeof(BoundedNode) * size_t(count)));
    LeafWall *leafWalls = static_cast<LeafWall *>(malloc(sizeof(LeafWall) * size_t(refs > 0 ? refs : 1)));
    if (!nodes || !leafWalls) {
        free(nodes);
        free(leafWalls);
        return;
    }
    treeBounds = TreeBounds{root, wallList.walls, wallList.count, nodes, count, leafWalls, 0};
    int32_t next = 0;
    boundNode(root, next);
}

// The three tests by which renderWalls and clipToFOV leave a wall out
// before anything is stored or drawn, made for every point of a box at
// once: both ends at or behind the viewer, both left of the cone's left
// edge line, or both right of its right edge line. Each is a linear form
// in the offsets dx, dy from the viewer, 65536 times the exact value; the
// shifts into view space make the depth at most the exact one and move
// the lateral offset by less than a unit, which the limits allow for.
struct ViewForms {
    int64_t vx, vy;
    int64_t depthX, depthY; // 65536 x depth, before the shifts
    int64_t lateralX, lateralY;
    int64_t leftX, leftY;   // 65536 x the left test
    int64_t rightX, rightY; // 65536 x the right test
};

static ViewForms viewForms(int32_t sinA, int32_t cosA)
{
    ViewForms f;
    f.vx = xPos >> 16;
    f.vy = yPos >> 16;
    const int64_t s = sinA, c = cosA;
    // lateral = dx c - dy s and depth = dx s + dy c, each over 65536.
    f.depthX = s, f.depthY = c;
    f.lateralX = c, f.lateralY = -s;
    f.leftX = -5774 * s - 10000 * c, f.leftY = -5774 * c + 10000 * s;
    f.rightX = 5774 * s - 10000 * c, f.rightY = 5774 * c + 10000 * s;
    return f;
}

static int64_t lowest(int64_t a, int64_t b, int64_t dx0, int64_t dx1, int64_t dy0, int64_t dy1)
{
    return (a >= 0 ? a * dx0 : a * dx1) + (b >= 0 ? b * dy0 : b * dy1);
}

static int64_t highest(int64_t a, int64_t b, int64_t dx0, int64_t dx1, int64_t dy0, int64_t dy1)
{
    return (a >= 0 ? a * dx1 : a * dx0) + (b >= 0 ? b * dy1 : b * dy0);
}

// True only where renderWalls would leave every wall in the box out before
// anything is stored or drawn.
static bool outOfView(const Box &box, const ViewForms &f)
{
    if (box.x0 > box.x1)
        return true;
    const int64_t dx0 = box.x0 - f.vx, dx1 = box.x1 - f.vx;
    const int64_t dy0 = box.y0 - f.vy, dy1 = box.y1 - f.vy;
    // Farther off, the view transform's products wrap: no telling.
    const int64_t reach = 32767;
    if (dx0 < -reach || dx1 > reach || dy0 < -reach || dy1 > reach)
        return false;
    // Whole units at most the exact depth: none above 0.
    if (highest(f.depthX, f.depthY, dx0, dx1, dy0, dy1) < 65536)
        return true;
    // The tests weigh the lateral offset by 10000.
    if (lowest(f.leftX, f.leftY, dx0, dx1, dy0, dy1) >= int64_t(10000) * 65536)
        return true;
    if (highest(f.rightX, f.rightY, dx0, dx1, dy0, dy1) <= -int64_t(10000) * 65536)
        return true;
    return false;
}

static int32_t mostHalfHeight(int32_t x, int32_t z);

// Floor and ceiling of a / b, b > 0.
static int64_t floorDiv(int64_t a, int64_t b)
{
    return a >= 0 ? a / b : -((b - 1 - a) / b);
}

static int64_t ceilDiv(int64_t a, int64_t b)
{
    return a >= 0 ? (a + b - 1) / b : -(-a / b);
}

// True only where, in sight, every wall of the box (its sight box) would be
// left out by hiddenInSight or draw no pixel. Its ends come into view space
// less than a unit off sideways and less than two nearer than exactly; a cut
// end lies between them, a unit nearer at most, except where a wall runs
// within the sliver between the cone's edge tests and its cut lines: then
// its cut may land anywhere, but such a wall draws in columns 0 and 1 only
// (at the right edge, none). A cut first end draws from column 0 though its
// own column may be 1.
static bool hiddenBehind(const Box &box, const ViewForms &f)
{
    if (box.x0 > box.x1)
        return true;
    const int64_t dx0 = box.x0 - f.vx, dx1 = box.x1 - f.vx;
    const int64_t dy0 = box.y0 - f.vy, dy1 = box.y1 - f.vy;
    // Beyond the cut's reach its products wrap: no telling.
    const int64_t farX = dx0 < -dx1 ? -dx0 : dx1, farY = dy0 < -dy1 ? -dy0 : dy1;
    const int64_t reach = WORLD_SPAN_LIMIT - 8;
    if (farX * farX + farY * farY > reach * reach)
        return false;
    const int64_t unit = 65536;
    const int64_t nearest = lowest(f.depthX, f.depthY, dx0, dx1, dy0, dy1);
    if (nearest < 10 * unit)
        return false;
    // Columns 160 + 277 x' / z', truncated, for x' in (x - 1, x + 1) and z'
    // in (z - 2, z] at each corner: the least and most of x' / z' as
    // fractions, compared by their cross products.
    int64_t leftNum = 0, leftDen = 1, rightNum = 0, rightDen = 1;
    for (int32_t k = 0; k < 4; k++) {
        const int64_t dx = k & 1 ? dx1 : dx0, dy = k & 2 ? dy1 : dy0;
        const int64_t x = f.lateralX * dx + f.lateralY * dy;
        const int64_t z = f.depthX * dx + f.depthY * dy;
        const int64_t xl = x - unit, xh = x + unit;
        const int64_t zl = xl < 0 ? z - 2 * unit : z, zh = xh > 0 ? z - 2 * unit : z;
        if (k == 0 || xl * leftDen < leftNum * zl)
            leftNum = xl, leftDen = zl;
        if (k == 0 || xh * rightDen > rightNum * zh)
            rightNum = xh, rightDen = zh;
    }
    // The columns' quotients are divided out only inside the screen; at its
    // edges a product settles it (the denominators are positive).
    const int64_t leftTimes = 277 * leftNum, rightTimes = 277 * rightNum;
    // Column 160 + floor(q) at most 1, and 160 + ceil(q) at least 1.
    const bool leftEdge = leftTimes < -158 * leftDen;
    if (leftEdge && !wallCoverHides(0, rightTimes > -160 * rightDen ? 1 : 0, 100))
        return false;
    int32_t c0 = 0, c1 = 319;
    if (!leftEdge)
        c0 = leftTimes >= 160 * leftDen ? 319 : static_cast<int32_t>(160 + floorDiv(leftTimes, leftDen));
    if (rightTimes <= 159 * rightDen) {
        const int64_t right = 160 + ceilDiv(rightTimes, rightDen);
        c1 = right < 0 ? 0 : static_cast<int32_t>(right);
    }
    // Whole units at most the depth of any end, less one for the cut.
    return wallCoverHides(c0, c1, mostHalfHeight(0, static_cast<int32_t>((nearest >> 16) - 3)));
}

static void leafWalls(const BoundedNode &e);

// Split by split, the side away from the viewer first or last.
static void walkInView(int32_t at, const ViewForms &f, LeafVisitor visit, WalkOrder order)
{
    while (at >= 0) {
        BoundedNode &e = treeBounds.nodes[at];
        if (outOfView(e.box, f))
            return;
        // Only near to far does what is drawn so far hide what comes after.
        // From one frame to the next a subtree seldom comes to be hidden:
        // one that showed is taken as shown for the next few walks (which
        // draws the same, with a little more work where it is hidden after
        // all).
        if (sight.on) {
            if (e.untested > 0) {
                e.untested--;
            } else {
                if (hiddenBehind(e.sight, f))
                    return;
                e.untested = SHOWN_WALKS;
            }
        }
        if (!e.isSplit) {
            // The frame's own visitor takes the leaf's walls as kept here.
            if (visit == renderWalls)
                leafWalls(e);
            else
                visit(e.node);
            return;
        }
        const int32_t side = (e.axis == 1 ? xPos >> 16 : yPos >> 16) - e.split;
        const int32_t far = side < 0 ? e.high : e.low;
        const int32_t near = side < 0 ? e.low : e.high;
        walkInView(order == FAR_TO_NEAR ? far : near, f, visit, order);
        at = order == FAR_TO_NEAR ? near : far;
    }
}

// The far side of every split line first, so that nearer walls overwrite
// it; or, near to far, the same leaves in exactly the reverse order.
int traverseBSP(BSPNode *node, LeafVisitor visit, TreeWalk walk, WalkOrder order)
{
    // Only near to far does what is drawn so far hide what comes after.
    if (walk == LEAVES_IN_SIGHT && order == NEAR_TO_FAR && !sight.on) {
        sight.on = true;
        // Kept in a local, the loop goes many columns a step.
        int32_t least = colCos[0];
        for (int32_t c : colCos)
            least = c < least ? c : least;
        sight.leastColCos = least;
        if (!sight.made || sight.mostFor != sight.leastColCos) {
            sight.made = true;
            sight.mostFor = sight.leastColCos;
            sight.most[0] = 8310;
            for (int32_t z = 1; z < NEAR_DEPTHS; z++) {
                const int64_t p = (int64_t(z) * sight.leastColCos) >> 16;
                sight.most[z] = static_cast<int16_t>(p >= 1 ? 8310 / p : 8310);
            }
        }
        traverseBSP(node, visit, LEAVES_IN_VIEW, order);
        sight.on = false;
        return 0;
    }
    if (walk != EVERY_LEAF && node && node == treeBounds.root &&
        wallList.walls == treeBounds.walls && wallList.count == treeBounds.wallCount) {
        const int32_t a = angleIndex(viewAngle);
        // The forms' limits count on table values of at most 1.0.
        if (Sin[a] >= -65536 && Sin[a] <= 65536 && Cos[a] >= -65536 && Cos[a] <= 65536) {
            walkInView(0, viewForms(Sin[a], Cos[a]), visit, order);
            return 0;
        }
    }
    while (node && node->isSplit) {
        BSPNode *far = WhichSide(node) < 0 ? node->high : node->low;
        BSPNode *near = WhichSide(node) < 0 ? node->low : node->high;
        traverseBSP(order == FAR_TO_NEAR ? far : near, visit, EVERY_LEAF, order);
        node = order == FAR_TO_NEAR ? near : far;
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

// Into view space, in whole units.
static inline void toView(int32_t x, int32_t y, int32_t vx, int32_t vy, int32_t sinA, int32_t cosA,
                          int32_t *xv, int32_t *zv)
{
    const int32_t dx = x - vx;
    const int32_t dy = y - vy;
    *xv = ((dx * cosA) >> 16) - ((dy * sinA) >> 16);
    *zv = ((dx * sinA) >> 16) + ((dy * cosA) >> 16);
}

static void renderPiece(int32_t x1v, int32_t z1v, int32_t x2v, int32_t z2v, const WholeWall &whole,
                        int32_t vx, int32_t vy, int32_t sinA, int32_t cosA);

static void projectWall(int32_t x1v, int32_t z1v, int32_t x2v, int32_t z2v, int32_t wall, int32_t texSpan);

static bool facesAway(const Wall *w, int32_t vx, int32_t vy)
{
    return (w->x2 - w->x1) * (vy - w->y1) - (w->y2 - w->y1) * (vx - w->x1) >= 0;
}

// A wall that faces the viewer, w its record.
// piece: false only where wholeWall has nothing for it.
static inline __attribute__((always_inline)) void renderFacing(int32_t wall, const Wall *w, bool piece,
                                                               int32_t vx, int32_t vy, int32_t sinA, int32_t cosA)
{
    int32_t x1v, z1v, x2v, z2v;
    toView(w->x1, w->y1, vx, vy, sinA, cosA, &x1v, &z1v);
    toView(w->x2, w->y2, vx, vy, sinA, cosA, &x2v, &z2v);
    if (z1v <= 0 && z2v <= 0)
        return;
    if (const WholeWall *whole = piece ? wholeWall(wall) : nullptr)
        renderPiece(x1v, z1v, x2v, z2v, *whole, vx, vy, sinA, cosA);
    else
        projectWall(x1v, z1v, x2v, z2v, wall, w->texSpan);
}

// Back faces first: they need no view transform.
static void renderWall(int32_t wall, int32_t vx, int32_t vy, int32_t sinA, int32_t cosA)
{
    const Wall *w = &wallList.walls[wall];
    if (!facesAway(w, vx, vy))
        renderFacing(wall, w, true, vx, vy, sinA, cosA);
}

static void renderRef(WallRef *r, int32_t vx, int32_t vy, int32_t sinA, int32_t cosA)
{
    if (refWall(r))
        renderWall(r->wall, vx, vy, sinA, cosA);
}

// The walls of a leaf the walk in view hands over, in the order it keeps.
static void leafWalls(const BoundedNode &e)
{
    const int32_t vx = xPos >> 16;
    const int32_t vy = yPos >> 16;
    const int32_t a = angleIndex(viewAngle);
    const int32_t sinA = Sin[a];
    const int32_t cosA = Cos[a];
    // The back faces of 64 walls at a time found first, without a branch a
    // wall: which way a wall faces is as good as random.
    LeafWall *walls = treeBounds.leafWalls + e.wallsAt;
    for (int32_t at = 0; at < e.walls; at += 64) {
        const int32_t n = e.walls - at < 64 ? e.walls - at : 64;
        uint64_t facing = 0;
        for (int32_t i = 0; i < n; i++)
            facing |= uint64_t(!facesAway(&walls[at + i].record, vx, vy)) << i;
        for (; facing; facing &= facing - 1) {
            LeafWall &w = walls[at + __builtin_ctzll(facing)];
            sight.untested = &w.untested;
            renderFacing(w.wall, &w.record, w.piece, vx, vy, sinA, cosA);
            sight.untested = nullptr;
        }
    }
}

// The walk comes nearest first and a pixel goes to the first wall that
// reaches it, so a leaf's walls are drawn in the reverse of their listed
// order too. The walk in view draws its leaves' walls itself, kept in
// that order already (leafWalls). Here the list, which runs one way only, is taken
// into a table as it runs, and a list longer than the table a table's worth
// at a time from its end (none the built worlds have).
void renderWalls(BSPNode *leaf)
{
    const int32_t vx = xPos >> 16;
    const int32_t vy = yPos >> 16;
    const int32_t a = angleIndex(viewAngle);
    const int32_t sinA = Sin[a];
    const int32_t cosA = Cos[a];

    enum { TABLE = 256 };
    WallRef *table[TABLE];
    int32_t n = 0;
    WallRef *r = leaf->wallRefs;
    for (; r && n < TABLE; r = r->next)
        table[n++] = r;
    if (r) {
        int32_t count = n;
        for (; r; r = r->next)
            count++;
        for (int32_t end = count; end > 0; end -= TABLE) {
            const int32_t start = end > TABLE ? end - TABLE : 0;
            r = leaf->wallRefs;
            for (int32_t i = 0; i < start; i++)
                r = r->next;
            n = 0;
            for (int32_t i = start; i < end; i++, r = r->next)
                table[n++] = r;
            while (n > 0)
                renderRef(table[--n], vx, vy, sinA, cosA);
        }
        return;
    }
    while (n > 0)
        renderRef(table[--n], vx, vy, sinA, cosA);
}

// A viewer on the wall's line sees it edge on: counted as a back face.
int backFaced(WallRef *ref)
{
    const Wall *w = refWall(ref);
    if (!w)
        return 1;
    return facesAway(w, xPos >> 16, yPos >> 16) ? 1 : 0;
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

// A wall's place on the screen: its columns, the half-heights at its ends
// and the share of it inside the view cone.
struct Projected {
    int32_t tStart, tEnd;
    int32_t x1, z1, x2, z2; // the ends after the cut
    int32_t sx1, sx2;
    int32_t h1, h2;
    bool past2; // the second end right of the screen or cut by the cone
};

// The cut and the columns; false when the cut leaves nothing.
static inline __attribute__((always_inline)) bool placeEnds(int32_t x1v, int32_t z1v, int32_t x2v, int32_t z2v,
                                                            Projected *p)
{
    if (!cutToCone(&x1v, &z1v, &x2v, &z2v, &p->tStart, &p->tEnd))
        return false;
    p->x1 = x1v, p->z1 = z1v, p->x2 = x2v, p->z2 = z2v;

    // A cut end lies on the cone's edge, which is the screen's edge; its
    // coordinates, rounded to whole units, would land up to a few columns
    // inside and leave the edge columns undrawn.
    // (No division for a column that is not kept.)
    int32_t sx1 = z1v != 0 && p->tStart == 0 ? screenColumn(x1v, z1v) : 0;
    if (sx1 < 0)
        sx1 = 0;
    int32_t sx2 = z2v != 0 && p->tEnd == 65536 ? screenColumn(x2v, z2v) : 320;
    p->past2 = sx2 > 319;
    if (p->past2)
        sx2 = 319;
    p->sx1 = sx1;
    p->sx2 = sx2;
    return true;
}

// The half-heights at the cut ends.
static inline __attribute__((always_inline)) void halfHeights(Projected *p)
{
    int32_t d1 = my_sqrt(p->x1 * p->x1 + p->z1 * p->z1);
    // A first end right of the screen is never drawn (its column is not left
    // of the second's); its correction is read at the last column instead.
    int32_t p1 = (d1 * colCos[clampColumn(p->sx1)]) >> 16;
    int32_t d2 = my_sqrt(p->z2 * p->z2 + p->x2 * p->x2);
    // Likewise a second end left of the screen takes column 0's correction:
    // its half-height still lowers floorStart.
    int32_t p2 = (d2 * colCos[clampColumn(p->sx2)]) >> 16;
    p->h1 = p1 != 0 ? 8310 / p1 : 8310;
    p->h2 = p2 != 0 ? 8310 / p2 : 8310;
}

// The most a half-height at a cut end can be: the end's distance is at
// least its depth, and its correction at least the least one.
static int32_t mostHalfHeight(int32_t x, int32_t z)
{
    if (z <= 0 || z > 32767 || x < -32767 || x > 32767)
        return 8310;
    if (z < NEAR_DEPTHS)
        return sight.most[z];
    const int64_t p = (int64_t(z) * sight.leastColCos) >> 16;
    return p >= 1 ? static_cast<int32_t>(8310 / p) : 8310;
}

// The bound falls with the depth: the larger of two ends' is the nearer's,
// one division for both.
static int32_t mostHalfHeight(int32_t x1, int32_t z1, int32_t x2, int32_t z2)
{
    if (x1 < -32767 || x1 > 32767 || x2 < -32767 || x2 > 32767 || z1 > 32767 || z2 > 32767)
        return 8310;
    return mostHalfHeight(0, z1 < z2 ? z1 : z2);
}

// True when the walk is in sight and the walls drawn so far hide every row
// the wall could draw in columns from..to of its own (its strips' tops lie
// between those at its ends).
static inline __attribute__((always_inline)) bool hiddenInSight(const Projected &p, int32_t from, int32_t to)
{
    if (!sight.on)
        return false;
    // Like a subtree, a wall that showed is taken as shown for a few walks.
    uint8_t *untested = sight.untested;
    if (untested && *untested > 0) {
        (*untested)--;
        return false;
    }
    if (wallCoverHides(from > p.sx1 ? from : p.sx1, to < p.sx2 ? to : p.sx2,
                       mostHalfHeight(p.x1, p.z1, p.x2, p.z2)))
        return true;
    if (untested)
        *untested = SHOWN_WALKS;
    return false;
}

static void placePoly(const Projected &p)
{
    mypoly.p[0].x = p.sx1;
    mypoly.p[0].y = 100 - p.h1;
    mypoly.p[1].x = p.sx2;
    mypoly.p[1].y = 100 - p.h2;
    mypoly.p[2].x = p.sx2;
    mypoly.p[2].y = 100 + p.h2;
    mypoly.p[3].x = p.sx1;
    mypoly.p[3].y = 100 + p.h1;

    // The least second-end half-height the frame meets, never below 1 (the
    // floor pass once divided by it; nothing reads it now).
    if (p.h2 < floorStart)
        floorStart = p.h2 < 1 ? 1 : p.h2;
}

static inline __attribute__((always_inline)) void projectWall(int32_t x1v, int32_t z1v, int32_t x2v, int32_t z2v,
                                                             int32_t wall, int32_t texSpan)
{
    Projected p;
    if (!placeEnds(x1v, z1v, x2v, z2v, &p) || hiddenInSight(p, 0, 319))
        return;
    halfHeights(&p);
    placePoly(p);
    if (p.sx1 < p.sx2)
        NewTrapStretch(&mypoly, &wall_image, p.tStart, p.tEnd, texSpan, wallTexStart(wall));
}

int renderPoly(int32_t x1v, int32_t z1v, int32_t x2v, int32_t z2v, int32_t wall, int32_t texSpan)
{
    projectWall(x1v, z1v, x2v, z2v, wall, texSpan);
    return 0;
}

// A piece of a cut wall, drawn as its whole wall is over the columns from
// its first end's up to its second end's; the column of a cut point goes
// to the piece that starts there, so that the pieces together draw each
// column of the whole wall once.
static void renderPiece(int32_t x1v, int32_t z1v, int32_t x2v, int32_t z2v, const WholeWall &whole,
                        int32_t vx, int32_t vy, int32_t sinA, int32_t cosA)
{
    Projected own;
    if (!placeEnds(x1v, z1v, x2v, z2v, &own))
        return;
    toView(whole.x1, whole.y1, vx, vy, sinA, cosA, &x1v, &z1v);
    toView(whole.x2, whole.y2, vx, vy, sinA, cosA, &x2v, &z2v);
    Projected p;
    if (!placeEnds(x1v, z1v, x2v, z2v, &p))
        return;
    const int32_t from = whole.first ? 0 : own.sx1;
    const int32_t to = whole.last || own.past2 ? 319 : own.sx2 - 1;
    if (hiddenInSight(p, from, to))
        return;
    halfHeights(&p);
    placePoly(p);
    if (p.sx1 < p.sx2)
        NewTrapStretch(&mypoly, &wall_image, p.tStart, p.tEnd, whole.texSpan, whole.texStart, from, to);
}

// Square root rounded down: the same roots as subtracting odd numbers from
// a known square below n. A double's root is rounded correctly, and below
// 2^31 no root falls close enough under a whole number to round up to it;
// the two steps after it only make sure.
int32_t my_sqrt(int32_t n)
{
    if (n <= 0)
        return 0;
    int64_t root = static_cast<int64_t>(__builtin_sqrt(static_cast<double>(n)));
    root -= root * root > n;
    root += (root + 1) * (root + 1) <= n;
    return static_cast<int32_t>(root);
}
