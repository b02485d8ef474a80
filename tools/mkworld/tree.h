// The tree of a built world: axis-parallel split lines chosen over the
// plan's walls, the walls cut where they cross a split, and each leaf's
// walls in an order that is right from every place, as tree.dat holds it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "../../src/render.h"
#include "plan.h"

// A drawn wall of the built world: a plan's wall or a piece of one. Its
// texture goes on where the uncut wall's was at its first end.
struct Piece {
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int32_t span = 0;     // texture columns across the piece
    int32_t texStart = 0; // at the first end, in 1/65536 of a column, 0..64*65536-1
    int source = 0;       // the plan's wall it is (a piece of)
    double t0 = 0, t1 = 1; // the share of the plan's wall it covers, first end to second
};

struct TreeNode {
    bool isSplit = false;
    uint8_t axis = 0; // 1: x = split, 0: y = split, as BSPNode holds it
    int32_t split = 0;
    int high = -1, low = -1; // node indices: coordinate >= split, < split
    std::vector<int> walls;  // leaves: pieces in drawing order
    int depth = 0;
};

struct BuiltTree {
    std::vector<Piece> pieces;   // wall.dat's drawn walls, in this order
    std::vector<TreeNode> nodes; // node 0 the root, every node after its parent
    int depth = 0;               // of the deepest leaf, the root at 0
    int leaves = 0;
    int cuts = 0;     // pieces made beyond the plan's drawn walls
    int cutWalls = 0; // the plan's walls that were cut
    std::string fault; // why no tree could be built, or empty
};

// The order two walls need from a viewer who sees both along one ray,
// whatever the place: the same from everywhere, since only the sides of
// each other's lines tell it.
enum class Precedence { EITHER, FIRST_BEFORE, SECOND_BEFORE, CROSSING };
Precedence precedence(const Piece &a, const Piece &b);

// The drawn walls of the plan (blocks are left out by the caller). A plan
// the builder cannot order within the depth bound gets a fault naming the
// plan's lines of the walls it could not order.
BuiltTree buildTree(const std::vector<PlanWall> &walls, const std::string &planName);

// tree.dat's text for the built tree (its walls numbered as in pieces).
std::string treeFileText(const BuiltTree &tree, const std::string &comment);
