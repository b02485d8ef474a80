// Records, tables and global state shared by the walk-through's modules.
// All world arithmetic is signed 32-bit and relies on wrap-around.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "pc.h"
#include "ymode.h"

// ---- world records ----

struct Wall {
    int32_t texSpan;
    int32_t x1;
    int32_t y1;
    int32_t x2;
    int32_t y2;
};

struct WallList {
    int32_t count;
    Wall *walls;
};

struct WallRef {
    int32_t wall;
    WallRef *next;
};

struct BSPNode {
    int32_t id;
    uint8_t isSplit;
    uint8_t axis; // 1: x = split, 0: y = split
    int32_t split;
    WallRef *wallRefs;
    BSPNode *high;
    BSPNode *low;
};

struct PolyPoint {
    int32_t x;
    int32_t y;
};

// Corners: 0 top of first end, 1 top of second end, 2 bottom of second, 3 bottom of first.
struct Poly {
    PolyPoint p[4];
};

enum {
    KEY_RIGHT = 0,
    KEY_LEFT = 1,
    KEY_UP = 2,
    KEY_DOWN = 3,
    KEY_ESC = 12,
    KEY_D = 15,
};

enum {
    FLAG_UP = 0x01,
    FLAG_DOWN = 0x02,
    FLAG_LEFT = 0x04,
    FLAG_RIGHT = 0x08,
    FLAG_ESC = 0x10,
    RECORDING_END = 255,
};

enum { SHADOW_SIZE = 10000, MAX_FRAMES = 10000 };

// ---- project: state, handlers, frame loop, collision, fatal exits ----

extern int32_t xPos;
extern int32_t yPos;
extern int32_t viewAngle;
extern int32_t speed;
extern int32_t frames;
extern int32_t floorStart;
extern int32_t screenWidth;
extern std::atomic<int32_t> keyBoard[16];
extern uint8_t scanCode;
extern uint8_t *shadowBuffer;
extern FILE *dumpfp;
extern FarPtr oldvec;
extern FarPtr olddiv;
extern FarPtr oldclock;

void keyBoardInit();
void myInt();
void keyCheck();
void myClockTimer();
void myDivZero();
[[noreturn]] void t_fatal(const char *message);
[[noreturn]] void E_Fatal(const char *message);

int WallIntersection(int32_t aheadX, int32_t aheadY);
int lines_intersect(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                    int32_t x3, int32_t y3, int32_t x4, int32_t y4);

// Frame loop pieces, callable on their own.
void loadRecording(FILE *fp);
// history: the first name of the walks kept under names of their own
// (walks/walk_0001.fil), or null.
int writeRecording(const char *name, const char *history = nullptr);
void inputStep(bool replay, bool *stop);
void moveStep();
void drawFrame();
void runFrames(bool replay);
void printStats(FILE *out, int32_t frameCount, uint32_t startTicks, uint32_t endTicks);

// Start-up from the start position to graphics mode, the same for the
// program and for what runs the walk-through in its own process (the
// benchmark, the tests). arg: the command line's first argument, or null;
// progress: where each step's line goes, or null; hook: take over the
// keyboard, divide-error and timer vectors (only main gives them back).
// True when the recording is to be replayed.
bool startUp(const char *arg, FILE *progress, bool hook);

// ---- setup: configuration, tables, wall list, graphics start-up ----

// The directory the world's files are read from (null: the current one),
// and the path of one of them there.
extern const char *worldDir;
const char *worldFile(const char *name);

extern int32_t Sin[360];
extern int32_t Cos[360];
extern int32_t Tan[360];
extern int32_t colCos[320];
extern WallList wallList;
extern blitbuf blit1_image;
extern blitbuf wall_image;
extern blitbuf floor_image;
extern blitbuf ceiling_image;

void Setup();
void SetupTables();
void CreateWallList();
void graphinit();
// The tables hold 360 entries; a heading outside 0..359 is folded back
// rather than read past them.
int32_t angleIndex(int32_t a);

// What the loaders accept: the built-in tree draws walls 0 to 48, a world
// with a tree.dat 1 to BUILT_WALL_LIMIT walls of its own, and within these
// limits the world arithmetic stays in 32 bits (collision products,
// texture steps, and the view-cone cut for wall ends up to WORLD_SPAN_LIMIT
// units from the viewer: the diagonal of the box of all walls and the start).
enum {
    TREE_WALLS = 49,
    BUILT_WALL_LIMIT = 65536,
    WORLD_COORD_LIMIT = 16383,
    TEX_SPAN_LIMIT = 32767,
    WORLD_SPAN_LIMIT = 1772,
    TRIG_VALUES = 360 * 3 + 160,
};

// ---- map: the BSP tree, built in or read from the world's tree.dat ----

extern BSPNode *BSPTree;

// What tree.dat may hold: nodes, how deep below the root (at depth 0) a
// node may lie, and a texture start, in 1/65536 of a texel column.
enum {
    TREE_NODE_LIMIT = 1048576,
    TREE_DEPTH_LIMIT = 64,
    TEX_START_LIMIT = 64 << 16,
};

// What the world's tree.dat gave. Each wall's texture start stands in a
// table of its own beside the wall list, so that the Wall record stays as
// wall.dat has it and the built-in tree's world is read as it always was.
struct TreeFile {
    bool read;         // false: the built-in tree
    int32_t walls;     // entries of texStart
    int32_t *texStart; // by wall; null when no wall has one
};

// The uncut wall a piece belongs to: a chain of walls of one line, each
// starting where the one before ends, the texture running on across the
// joints. Its pieces are drawn with its projection, each over its own
// columns, so that the strips' texture runs as on the uncut wall.
struct WholeWall {
    int32_t x1, y1, x2, y2; // the chain's first end and last end
    int32_t texSpan;        // the pieces' spans together
    int32_t texStart;       // at the first end
    bool piece;             // false: no chain, drawn on its own
    bool first, last;       // the piece at either end of the chain
};

extern TreeFile treeFile;

// The built-in tree over walls 0 to 48.
void BSPSetup();
// Gives back every node and list cell of a tree either setup built.
void BSPFree(BSPNode *node);
// The world's tree: tree.dat's when the world's directory holds one, read
// after the wall list, else the built-in one.
void TreeSetup();
bool worldHasTree();
// 0 for a wall without one.
int32_t wallTexStart(int32_t wall);
// Null for a wall that is no piece of a chain.
const WholeWall *wholeWall(int32_t wall);

// ---- bsp: traversal, view transform, back faces, projection ----

extern Poly mypoly;

// Called for every leaf the walk reaches, in the walk's order.
typedef void (*LeafVisitor)(BSPNode *leaf);

// Every leaf, or only those of subtrees some wall of which may reach into
// the view cone ahead (the same picture, less work). The latter needs the
// tree's root and boundBSPTree's boxes for it and the current wall list;
// without them every leaf is walked. The frame's walk, in sight, is that
// walk near to far, with the walls that what is drawn so far hides left
// out as well: the same picture again, but the walls left out neither
// lower floorStart nor stand in mypoly.
enum TreeWalk { EVERY_LEAF, LEAVES_IN_VIEW, LEAVES_IN_SIGHT };
// Far to near (the painter's order, each wall over those behind it), or
// near to far, exactly the reverse (the frame's).
enum WalkOrder { FAR_TO_NEAR, NEAR_TO_FAR };

int traverseBSP(BSPNode *node, LeafVisitor visit, TreeWalk walk = EVERY_LEAF, WalkOrder order = FAR_TO_NEAR);
// Bounds each subtree of root by the box of the walls its leaves list; again
// whenever the tree or the wall list is replaced (null: forget the boxes).
void boundBSPTree(BSPNode *root);
int32_t WhichSide(BSPNode *node);
// The frame's visitor: projects and draws the leaf's walls, the last listed
// first (the reverse of the painter's order within the leaf).
void renderWalls(BSPNode *leaf);
int backFaced(WallRef *ref);
int renderPoly(int32_t x1v, int32_t z1v, int32_t x2v, int32_t z2v, int32_t wall, int32_t texSpan);
int32_t my_sqrt(int32_t n);

// ---- clip: the view cone ----

int clipToFOV(int32_t *x1v, int32_t *z1v, int32_t *x2v, int32_t *z2v,
              int32_t *tStart, int32_t *tEnd);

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

// ---- bitmap: frame buffer, wall strips, floor and ceiling ----

extern uint8_t *ScreenBuffer;
extern std::atomic<int32_t> animate;
// How the floor rows and the wall strips are drawn: sixteen columns at a
// time where the processor has AVX2 (the floor) or AVX-512 with its byte
// permutes (both), as SetupBitmap finds, or in the page's WebAssembly SIMD
// (the floor); one or four at a time otherwise. Every kind draws the same
// bytes.
enum WideKind { NOT_WIDE, AVX2_WIDE, AVX512_WIDE, WASM_WIDE };
extern WideKind floorWide;
extern WideKind stripsWide;

void SetupBitmap();
// The frame's walls come nearest first and each pixel is drawn by the first
// wall that reaches it: the strips draw only the rows no wall has drawn in
// their column since the cover was last cleared, and the floor and ceiling
// only the rows outside them. Cleared at the start of every frame.
void clearWallCover();
// texStart: the texture position at the wall's first end (wallTexStart).
// Only the poly's columns from..to are drawn.
void NewTrapStretch(Poly *poly, blitbuf *texture, int32_t tStart, int32_t tEnd, int32_t texSpan,
                    int32_t texStart = 0, int32_t from = 0, int32_t to = 319);
// True when the strips drawn since the cover was cleared hold every row a
// strip of at most halfHeight rows either side of the horizon would have,
// in each of columns from..to (none: true).
bool wallCoverHides(int32_t from, int32_t to, int32_t halfHeight);
// The floor and ceiling texels side by side, made when the textures load;
// textures are not changed in place afterwards.
void pairFloorTexels(blitbuf *floorTex, blitbuf *ceilingTex);
// After the walls: every floor and ceiling row (row 0 too, one beyond the
// floor's last; never row 100, the horizon) where no wall drew. Textures
// other than the last paired are paired on the way.
void RenderFloorCeiling(blitbuf *floorTex, blitbuf *ceilingTex);
