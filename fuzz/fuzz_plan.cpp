// A floor plan: the builder's reader, and the tree it builds of a plan it
// takes.
#include "harness.h"

#include <string>
#include <vector>

#include "../src/render.h"
#include "../tools/mkworld/plan.h"
#include "../tools/mkworld/tree.h"

// What the reader took must be what render takes.
static void checkTaken(const Plan &plan, size_t size)
{
    // A corner is two numbers of a digit and a blank each; a box of two
    // corners gives four walls, a wall seen from both sides two.
    fuzz_check(plan.walls.size() <= size, "more walls than the plan's bytes could make");
    for (const PlanWall &w : plan.walls) {
        for (int32_t v : {w.x1, w.y1, w.x2, w.y2})
            fuzz_check(v >= -WORLD_COORD_LIMIT && v <= WORLD_COORD_LIMIT, "a coordinate out of range");
        fuzz_check(w.span >= -TEX_SPAN_LIMIT && w.span <= TEX_SPAN_LIMIT, "a span out of range");
        fuzz_check(w.x1 != w.x2 || w.y1 != w.y2, "a wall without length");
        fuzz_check(w.line >= 1, "a wall of no line");
    }
    fuzz_check(plan.heading >= 0 && plan.heading <= 359, "a heading out of range");
    for (size_t a = 0; a < plan.walls.size() && a < 200; a++)
        for (size_t b = a + 1; b < plan.walls.size() && b < 200; b++)
            fuzz_check(plan.walls[a].blocks || plan.walls[b].blocks || !segmentsCross(plan.walls[a], plan.walls[b]),
                       "walls that cross were taken");
}

struct Bounds {
    int64_t x0 = INT64_MIN, x1 = INT64_MAX, y0 = INT64_MIN, y1 = INT64_MAX;
};

// Every piece in one leaf, inside its cell, and each leaf in an order that
// keeps every pair of its walls as they need.
static void checkTree(const BuiltTree &tree, int id, Bounds cell, std::vector<int> &seen)
{
    fuzz_check(id >= 0 && size_t(id) < tree.nodes.size(), "a child outside the nodes");
    const TreeNode &node = tree.nodes[id];
    fuzz_check(node.depth <= TREE_DEPTH_LIMIT, "a leaf deeper than the bound");
    if (node.isSplit) {
        Bounds high = cell, low = cell;
        (node.axis == 1 ? high.x0 : high.y0) = node.split;
        (node.axis == 1 ? low.x1 : low.y1) = node.split;
        checkTree(tree, node.high, high, seen);
        checkTree(tree, node.low, low, seen);
        return;
    }
    for (size_t a = 0; a < node.walls.size(); a++) {
        int i = node.walls[a];
        fuzz_check(i >= 0 && size_t(i) < tree.pieces.size(), "a leaf names no piece");
        fuzz_check(seen[i]++ == 0, "a piece in two leaves");
        const Piece &w = tree.pieces[i];
        for (auto [x, y] : {std::pair{w.x1, w.y1}, {w.x2, w.y2}})
            fuzz_check(x >= cell.x0 && x <= cell.x1 && y >= cell.y0 && y <= cell.y1, "a piece outside its cell");
        fuzz_check(w.texStart >= 0 && w.texStart < 64 * 65536, "a texture start out of range");
        for (size_t b = a + 1; b < node.walls.size(); b++) {
            Precedence p = precedence(w, tree.pieces[node.walls[b]]);
            fuzz_check(p == Precedence::EITHER || p == Precedence::FIRST_BEFORE, "a leaf in the wrong order");
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    Plan plan = readPlan(text, "plan.txt");
    if (!plan.faults.empty()) {
        fuzz_check(plan.faults.size() <= PLAN_FAULT_LIMIT, "more faults than the limit");
        for (const std::string &f : plan.faults) {
            fuzz_check(f.rfind("plan.txt line ", 0) == 0 || f.rfind("plan.txt: ", 0) == 0, "a fault naming no file");
            fuzz_check(f.find('\n') == std::string::npos, "a fault of more than one line");
        }
        return 0;
    }
    checkTaken(plan, size);
    std::vector<PlanWall> drawn;
    for (const PlanWall &w : plan.walls)
        if (!w.blocks)
            drawn.push_back(w);
    BuiltTree tree = buildTree(drawn, "plan.txt");
    fuzz_check(tree.fault.empty(), "a plan taken was not built");
    std::vector<int> seen(tree.pieces.size());
    checkTree(tree, 0, Bounds{}, seen);
    for (int n : seen)
        fuzz_check(n == 1, "a piece in no leaf");
    return 0;
}
