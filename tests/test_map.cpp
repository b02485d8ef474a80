// The built-in tree: its shape, its cells, its leaves' lists.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <set>
#include <vector>

#include "../src/render.h"

namespace {

BSPNode *tree()
{
    if (!BSPTree)
        BSPSetup();
    return BSPTree;
}

struct Cell {
    long x0 = LONG_MIN, x1 = LONG_MAX, y0 = LONG_MIN, y1 = LONG_MAX; // x0 <= x < x1
    bool operator==(const Cell &) const = default;
};

struct Leaf {
    BSPNode *node;
    Cell cell;
    int depth;
};

// Every leaf with the cell that the splits above it bound, the high side
// taking the coordinates from the split up.
void collect(BSPNode *node, Cell cell, int depth, std::vector<Leaf> &leaves, int &splits)
{
    if (!node->isSplit) {
        leaves.push_back({node, cell, depth});
        return;
    }
    splits++;
    Cell high = cell, low = cell;
    (node->axis == 1 ? high.x0 : high.y0) = node->split;
    (node->axis == 1 ? low.x1 : low.y1) = node->split;
    ASSERT_NE(node->high, nullptr);
    ASSERT_NE(node->low, nullptr);
    collect(node->high, high, depth + 1, leaves, splits);
    collect(node->low, low, depth + 1, leaves, splits);
}

std::vector<int> wallsOf(BSPNode *leaf)
{
    std::vector<int> walls;
    for (WallRef *r = leaf->wallRefs; r; r = r->next)
        walls.push_back(r->wall);
    return walls;
}

const long NO = LONG_MIN, ALL = LONG_MAX;

struct Expected {
    int id;
    std::vector<int> walls;
    Cell cell;
};

const Expected map[] = {
    {18, {35, 0, 1, 2}, {NO, 160, 400, ALL}},
    {19, {34}, {160, 360, 400, 520}},
    {20, {32, 33}, {160, 360, 520, ALL}},
    {21, {3}, {NO, 360, 240, 400}},
    {22, {4, 5, 6}, {NO, 360, NO, 240}},
    {23, {7, 8}, {360, 520, NO, 520}},
    {24, {31, 30, 36}, {360, 520, 520, ALL}},
    {25, {29, 37}, {520, 720, 520, ALL}},
    {26, {39, 9}, {520, 720, NO, 520}},
    {27, {38, 28, 27}, {720, 880, 520, ALL}},
    {28, {26, 10, 11, 12}, {720, 880, NO, 520}},
    {29, {43, 44, 13, 17, 48}, {880, ALL, 80, 320}},
    {30, {14, 15, 16}, {880, ALL, NO, 80}},
    {31, {25, 45}, {880, 1200, 320, 400}},
    {32, {23, 24, 46}, {880, 1120, 400, ALL}},
    {33, {21, 22, 40, 47}, {1120, 1200, 400, ALL}},
    {34, {19, 20, 41}, {1200, ALL, 680, ALL}},
    {35, {18, 42}, {1200, ALL, 320, 680}},
};

TEST(Map, EveryLeafAsTabledWithItsCellAndList)
{
    std::vector<Leaf> leaves;
    int splits = 0;
    collect(tree(), Cell{}, 0, leaves, splits);
    EXPECT_EQ(splits, 17);
    ASSERT_EQ(leaves.size(), 18u);
    std::map<int, Leaf> byId;
    int deepest = 0;
    for (const Leaf &l : leaves) {
        EXPECT_TRUE(byId.emplace(l.node->id, l).second) << "leaf " << l.node->id << " reached twice";
        deepest = std::max(deepest, l.depth);
    }
    EXPECT_EQ(deepest, 5);
    for (const Expected &e : map) {
        SCOPED_TRACE("leaf " + std::to_string(e.id));
        ASSERT_EQ(byId.count(e.id), 1u);
        const Leaf &l = byId[e.id];
        EXPECT_EQ(l.node->isSplit, 0);
        EXPECT_EQ(wallsOf(l.node), e.walls);
        EXPECT_TRUE(l.cell == e.cell) << "cell x " << l.cell.x0 << ".." << l.cell.x1 << " y " << l.cell.y0
                                      << ".." << l.cell.y1;
    }
}

TEST(Map, ListsWallsZeroToFortyEightOnceEach)
{
    std::vector<Leaf> leaves;
    int splits = 0;
    collect(tree(), Cell{}, 0, leaves, splits);
    std::multiset<int> walls;
    for (const Leaf &l : leaves)
        for (int w : wallsOf(l.node))
            walls.insert(w);
    std::multiset<int> expected;
    for (int i = 0; i < TREE_WALLS; i++)
        expected.insert(i);
    EXPECT_EQ(walls, expected);
}

// The leaf a viewer at (x, y) stands in: the high side from the split on.
int leafAt(int32_t x, int32_t y)
{
    BSPNode *n = tree();
    while (n->isSplit)
        n = (n->axis == 1 ? x : y) >= n->split ? n->high : n->low;
    return n->id;
}

TEST(Map, AViewerOnASplitLineStandsOnTheHighSide)
{
    struct Case {
        int32_t x, y;
        int leaf;
    };
    const Case cases[] = {
        {880, 100, 29}, {879, 100, 28}, {360, 300, 23}, {359, 300, 21}, {100, 400, 18}, {100, 399, 21},
        {160, 450, 19}, {159, 450, 18}, {1200, 680, 34}, {1200, 679, 35}, {1199, 680, 33}, {1120, 400, 33},
        {1119, 400, 32}, {1119, 399, 31}, {720, 520, 27}, {719, 519, 26}, {900, 80, 29}, {900, 79, 30},
    };
    for (const Case &c : cases)
        EXPECT_EQ(leafAt(c.x, c.y), c.leaf) << "(" << c.x << "," << c.y << ")";
}

} // namespace
