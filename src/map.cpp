// The built-in BSP tree over walls 0 to 48.
#include <cstdlib>

#include "render.h"

BSPNode *BSPTree;

// Node numbers follow the map: 0 is the root, 2..17 split, 18..35 leaves.
enum { NODE_COUNT = 36 };

struct SplitEntry {
    int node;
    uint8_t axis; // 1: x = split, 0: y = split
    int32_t split;
    int high;
    int low;
};

static const SplitEntry splits[] = {
    {0, 1, 880, 12, 2},   {2, 1, 360, 7, 3},   {3, 0, 400, 5, 4},   {4, 0, 240, 21, 22},
    {5, 1, 160, 6, 18},   {6, 0, 520, 20, 19}, {7, 0, 520, 10, 8},  {8, 1, 520, 9, 23},
    {9, 1, 720, 28, 26},  {10, 1, 520, 11, 24}, {11, 1, 720, 27, 25}, {12, 0, 320, 14, 13},
    {13, 0, 80, 29, 30},  {14, 1, 1200, 17, 15}, {15, 0, 400, 16, 31}, {16, 1, 1120, 33, 32},
    {17, 0, 680, 34, 35},
};

struct LeafEntry {
    int node;
    int count;
    int32_t walls[5]; // in drawing order
};

static const LeafEntry leaves[] = {
    {18, 4, {35, 0, 1, 2}},     {19, 1, {34}},           {20, 2, {32, 33}},
    {21, 1, {3}},               {22, 3, {4, 5, 6}},      {23, 2, {7, 8}},
    {24, 3, {31, 30, 36}},      {25, 2, {29, 37}},       {26, 2, {39, 9}},
    {27, 3, {38, 28, 27}},      {28, 4, {26, 10, 11, 12}}, {29, 5, {43, 44, 13, 17, 48}},
    {30, 3, {14, 15, 16}},      {31, 2, {25, 45}},       {32, 3, {23, 24, 46}},
    {33, 4, {21, 22, 40, 47}},  {34, 3, {19, 20, 41}},   {35, 2, {18, 42}},
};

// Held here until linked, so that nothing allocated is ever lost.
static BSPNode *nodes[NODE_COUNT];

[[noreturn]] static void allocError()
{
    printf("alloc error\n");
    exit(-1);
}

static void *allocOrDie(size_t size)
{
    void *p = calloc(1, size);
    if (!p)
        allocError();
    return p;
}

void BSPSetup()
{
    for (const SplitEntry &s : splits)
        nodes[s.node] = static_cast<BSPNode *>(allocOrDie(sizeof(BSPNode)));
    for (const LeafEntry &l : leaves)
        nodes[l.node] = static_cast<BSPNode *>(allocOrDie(sizeof(BSPNode)));
    for (const SplitEntry &s : splits) {
        BSPNode *n = nodes[s.node];
        n->isSplit = 1;
        n->axis = s.axis;
        n->split = s.split;
        n->high = nodes[s.high];
        n->low = nodes[s.low];
    }
    for (const LeafEntry &l : leaves) {
        BSPNode *n = nodes[l.node];
        n->isSplit = 0;
        n->id = l.node;
        // Built from the back so that the list reads in drawing order.
        WallRef *list = nullptr;
        for (int k = l.count - 1; k >= 0; k--) {
            WallRef *ref = static_cast<WallRef *>(allocOrDie(sizeof(WallRef)));
            ref->wall = l.walls[k];
            ref->next = list;
            list = ref;
            n->wallRefs = list;
        }
    }
    BSPTree = nodes[0];
}
