// tree.dat: a built world's tree, over the shipped walls.
#include "harness.h"

#include <set>

#include "../src/render.h"

namespace {

struct Walked {
    std::set<const BSPNode *> nodes;
    std::set<int32_t> walls;
    int32_t leaves = 0;
};

// Every node below, checked as the traversal relies on it: a tree, not
// too deep, each wall of wall.dat listed once at most.
void walk(const BSPNode *node, int32_t depth, Walked &w)
{
    fuzz_check(node != nullptr, "a split without a child");
    fuzz_check(depth <= TREE_DEPTH_LIMIT, "a node deeper than the limit");
    fuzz_check(w.nodes.insert(node).second, "a node reached twice");
    if (node->isSplit) {
        fuzz_check(node->split >= -WORLD_COORD_LIMIT && node->split <= WORLD_COORD_LIMIT, "a split out of range");
        walk(node->high, depth + 1, w);
        walk(node->low, depth + 1, w);
        return;
    }
    w.leaves++;
    for (const WallRef *r = node->wallRefs; r; r = r->next) {
        fuzz_check(r->wall >= 0 && r->wall < wallList.count, "a wall outside the list");
        fuzz_check(w.walls.insert(r->wall).second, "a wall listed twice");
    }
}

int32_t visited;

void countLeaf(BSPNode *)
{
    visited++;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = (fuzz_start({"render.cfg", "trig.dat", "wall.dat"},
                                    [] {
                                        Setup();
                                        SetupTables();
                                    }),
                         true);
    (void)ready;
    fuzz_write("tree.dat", data, size);
    if (!fuzz_survives(TreeSetup))
        return 0;
    fuzz_check(treeFile.read && BSPTree, "no tree from tree.dat");
    Walked w;
    walk(BSPTree, 0, w);
    // Each record takes a line of eight bytes at least ("leaf 0 0").
    fuzz_check(w.nodes.size() * 8 <= size, "more nodes than the file holds");
    for (int32_t i = 0; i < wallList.count; i++)
        fuzz_check(wallTexStart(i) >= 0 && wallTexStart(i) < TEX_START_LIMIT, "a texture start out of range");
    // The frame's walk from a few places ends, visiting no leaf twice.
    for (int32_t place : {-20000, 0, 300, 900, 20000}) {
        xPos = place << 16;
        yPos = (place / 2) << 16;
        visited = 0;
        traverseBSP(BSPTree, countLeaf);
        fuzz_check(visited <= w.leaves, "a leaf visited twice");
    }
    BSPFree(BSPTree);
    BSPTree = nullptr;
    return 0;
}
