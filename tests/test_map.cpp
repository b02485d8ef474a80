// The built-in tree: its shape, its cells, its leaves' lists; and the tree
// of a built world read from its tree.dat, and every file refused.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../src/render.h"
#include "e2e.h"
#include "program_state.h"
#include "refusal.h"
#include "tree_text.h"

namespace {

// Checks the tree of splits and leaves, both as built in and as read from a world's tree.dat. For
// the built-in one, collect walks down from tree() and the tests hold the leaves, their cells and
// wall lists against tables. For a file, the fixture points worldDir at its own directory, a test
// writes tree.dat there and calls TreeSetup, and treeText of BSPTree or the refusal's message is
// compared. BSPTree, treeFile, wallList and worldDir are globals, so releaseLoaded and a refilled
// wallList stand between one load and the next.
BSPNode *tree()
{
    // Only a call that finds BSPTree null builds the tree; later calls walk the one already there.
    if (!BSPTree)
        BSPSetup();
    return BSPTree;
}

// A box of the plan, half open on both axes, so two cells that share a border share no point.
// Without any bound set it is the whole plane: LONG_MIN and LONG_MAX mark a side that no split
// limits.
struct Cell {
    long x0 = LONG_MIN, x1 = LONG_MAX, y0 = LONG_MIN, y1 = LONG_MAX; // x0 <= x < x1
    bool operator==(const Cell &) const = default;
};

// One leaf as collect reached it. The node still belongs to the tree, so a Leaf must not outlive
// it; depth is the number of splits above it, 0 for a tree that is a single leaf.
struct Leaf {
    BSPNode *node;
    Cell cell;
    int depth;
};

// Every leaf with the cell that the splits above it bound, the high side
// taking the coordinates from the split up.
void collect(BSPNode *node, Cell cell, int depth, std::vector<Leaf> &leaves, int &splits)
{
    // A leaf ends the recursion, and the cell narrowed on the way down is then its final one.
    if (!node->isSplit) {
        leaves.push_back({node, cell, depth});
        return;
    }
    splits++;
    // Each child starts from the parent's cell and has one bound moved. A split at x 880 sets x0
    // to 880 on the high side and x1 to 880 on the low side, which leaves neither a gap nor an
    // overlap between them.
    Cell high = cell, low = cell;
    (node->axis == 1 ? high.x0 : high.y0) = node->split;
    (node->axis == 1 ? low.x1 : low.y1) = node->split;
    // Both children must exist before the recursion reads them. A failed ASSERT returns from this
    // call only, so the calls above it go on with their other child.
    ASSERT_NE(node->high, nullptr);
    ASSERT_NE(node->low, nullptr);
    collect(node->high, high, depth + 1, leaves, splits);
    collect(node->low, low, depth + 1, leaves, splits);
}

// Follows the leaf's linked list from its head and keeps the order of the links. The table
// compares against that order, so the right walls in another order fail; a null head gives an
// empty list.
std::vector<int> wallsOf(BSPNode *leaf)
{
    std::vector<int> walls;
    for (WallRef *r = leaf->wallRefs; r; r = r->next)
        walls.push_back(r->wall);
    return walls;
}

// Stand for the missing bounds in the table below. They must equal the defaults of Cell, since the
// cells are compared value by value.
const long NO = LONG_MIN, ALL = LONG_MAX;

// What one leaf must be: its number, its walls in list order, and its cell as x0, x1, y0, y1.
struct Expected {
    int id;
    std::vector<int> walls;
    Cell cell;
};

// Leaf 19, for example, holds wall 34 alone and covers x from 160 up to but not including 360, and
// y from 400 up to but not including 520. Leaf 18 has no lower x bound and no upper y bound. The
// ids run from 18 to 35, one row for each leaf.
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
    // In a tree whose splits have two children each, the leaves are one more than the splits: 17
    // and 18.
    EXPECT_EQ(splits, 17);
    ASSERT_EQ(leaves.size(), 18u);
    std::map<int, Leaf> byId;
    int deepest = 0;
    for (const Leaf &l : leaves) {
        // emplace gives false in second when the id is already there, so two leaves with one
        // number, or one leaf reached by two ways, show up here.
        EXPECT_TRUE(byId.emplace(l.node->id, l).second) << "leaf " << l.node->id << " reached twice";
        deepest = std::max(deepest, l.depth);
    }
    EXPECT_EQ(deepest, 5);
    for (const Expected &e : map) {
        SCOPED_TRACE("leaf " + std::to_string(e.id));
        // The count is asserted first because operator[] on a missing id would insert a Leaf with
        // a null node, which the checks below would then read through.
        ASSERT_EQ(byId.count(e.id), 1u);
        const Leaf &l = byId[e.id];
        EXPECT_EQ(l.node->isSplit, 0);
        EXPECT_EQ(wallsOf(l.node), e.walls);
        // The cell was worked out from the splits alone, so a wrong coordinate, axis or swapped
        // child anywhere above the leaf shows as a wrong bound here.
        EXPECT_TRUE(l.cell == e.cell) << "cell x " << l.cell.x0 << ".." << l.cell.x1 << " y " << l.cell.y0
                                      << ".." << l.cell.y1;
    }
}

TEST(Map, ListsWallsZeroToFortyEightOnceEach)
{
    std::vector<Leaf> leaves;
    int splits = 0;
    collect(tree(), Cell{}, 0, leaves, splits);
    // A multiset keeps repeats. A wall in two leaves gives one entry too many and a wall in none
    // gives one too few, and either makes the comparison fail; a plain set would hide the first.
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
    // Walks down without the cells that collect works out, so the two ways of placing a point can
    // be held against each other.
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
    // The points go in pairs, on a split's line or one unit below it. (880,100) goes to the high
    // side, leaf 29, whose cell begins at x 880; (879,100) stays in leaf 28, whose cell ends
    // there. A comparison with > in place of >= would fail the first of each such pair.
    const Case cases[] = {
        {880, 100, 29}, {879, 100, 28}, {360, 300, 23}, {359, 300, 21}, {100, 400, 18}, {100, 399, 21},
        {160, 450, 19}, {159, 450, 18}, {1200, 680, 34}, {1200, 679, 35}, {1199, 680, 33}, {1120, 400, 33},
        {1119, 400, 32}, {1119, 399, 31}, {720, 520, 27}, {719, 519, 26}, {900, 80, 29}, {900, 79, 30},
    };
    for (const Case &c : cases)
        EXPECT_EQ(leafAt(c.x, c.y), c.leaf) << "(" << c.x << "," << c.y << ")";
}

// ---- the tree of a built world ----

// A world directory of its own with ten walls loaded, for TreeSetup to
// read tree.dat from; the tree and its texture starts given back after.
class TreeFileRead : public ProgramState {
protected:
    // Runs before each test, on a fixture object made for that test. startEmpty comes first, so
    // the world directory and walls set after it are what TreeSetup finds.
    void SetUp() override
    {
        startEmpty();
        // worldDir is a plain pointer shared by the whole program, so the old value is kept for
        // TearDown to put back.
        keptDir = worldDir;
        worldDir = dir.path().c_str();
        // Ten walls make 0 to 9 the numbers a leaf or a texstart line may name; the refusals below
        // use 10 and -1 as the first numbers outside.
        wallList.count = 10;
        // The array comes from the C allocator because a test below passes it to realloc. Its
        // walls are all zero bytes, since these tests look at wall numbers and not at where the
        // walls stand.
        wallList.walls = static_cast<Wall *>(calloc(10, sizeof(Wall)));
    }
    void TearDown() override
    {
        releaseLoaded();
        // The array is freed before treeFile is reset, as the reset drops the only pointer used
        // here to reach it. free takes the null that a file without texture starts leaves.
        free(treeFile.texStart);
        treeFile = TreeFile{};
        worldDir = keptDir;
    }
    // The file as written: "render tree 1" and the lines given.
    void writeTree(const std::string &body) const { dir.write("tree.dat", "render tree 1\n" + body); }

    // Each test gets a new fixture object, hence a directory without a tree.dat until the test
    // writes one.
    TempDir dir;
    const char *keptDir = nullptr;
};

// A tree of five nodes in its plainest layout, as treeText writes it.
const std::string FIVE_NODES = "render tree 1\n"
                               "nodes 5\n"
                               "split 0 x 200 1 2\n"
                               "split 1 y -150 3 4\n"
                               "leaf 2 3 0 1 2\n"
                               "leaf 3 0\n"
                               "leaf 4 2 9 3\n";

std::string crlf(const std::string &text)
{
    std::string out;
    // Puts a carriage return before each line feed and copies the other characters as they are.
    for (char c : text)
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

TEST_F(TreeFileRead, ReadsTheNodesInAnyLayoutTheFileAllows)
{
    struct Case {
        const char *name;
        std::string text;
    };
    // Every text describes the same five nodes, so a single expected string serves for them all.
    // The third one also lets a comment touch the field before it and defines node 4 before the
    // split that names it.
    const Case cases[] = {
        {"plain", FIVE_NODES},
        {"CR LF line ends and a byte-order mark", "\xEF\xBB\xBF" + crlf(FIVE_NODES)},
        {"comments, blank lines, tabs, the nodes in another order and no last line end",
         "render tree 1   # the version\n\n"
         "# five nodes\n"
         "nodes\t5\n"
         "leaf 4 2 9 3#the south\n"
         "   \n"
         "split 1\ty -150 3 4\n"
         "leaf 2 3 0\t1 2\n"
         "leaf 3 0\n"
         "split 0 x 200 1 2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("tree.dat", c.text);
        TreeSetup();
        // Asserted, since the checks that follow read through the pointer.
        ASSERT_NE(BSPTree, nullptr);
        EXPECT_TRUE(treeFile.read);
        // treeText writes one fixed layout, so equal text means the same splits, children and wall
        // lists, whatever order or spacing the file had.
        EXPECT_EQ(treeText(BSPTree), FIVE_NODES);
        // Node 0 has node 1 on its high side, and node 1 has node 3 there.
        EXPECT_EQ(BSPTree->high->high->id, 3) << "a leaf keeps its node's number";
        EXPECT_EQ(treeFile.texStart, nullptr) << "no texture starts given";
        // The next case loads again, so the state is released first and the ten walls are put
        // back; the leaves name walls up to 9, which must lie inside wallList.
        releaseLoaded();
        wallList.count = 10;
        wallList.walls = static_cast<Wall *>(calloc(10, sizeof(Wall)));
    }
}

TEST_F(TreeFileRead, GivesEachWallItsTextureStartAndTheOthersNone)
{
    // The lines come in no order of wall number. 4194303 is the largest start accepted, one less
    // than 64 * 65536, and 65536 is a start of one texture column.
    dir.write("tree.dat", FIVE_NODES + "texstart 9 4194303\ntexstart 0 0\ntexstart 3 65536\n");
    TreeSetup();
    // Walls that no texstart line names read as 0, the same as wall 0, which is given 0 outright.
    const int32_t expected[10] = {0, 0, 0, 65536, 0, 0, 0, 0, 0, 4194303};
    for (int32_t i = 0; i < 10; i++)
        EXPECT_EQ(wallTexStart(i), expected[i]) << "wall " << i;
    // Numbers just outside the list on either side give 0 too.
    EXPECT_EQ(wallTexStart(-1), 0);
    EXPECT_EQ(wallTexStart(10), 0);
}

TEST_F(TreeFileRead, TheBuiltInTreeWrittenOutReadsBackAsItIs)
{
    // The built-in tree names walls 0 to TREE_WALLS - 1, more than the fixture's ten, and a tree
    // file that names a wall past the count is refused. The list is therefore grown here and made
    // at that size after each release.
    wallList.count = TREE_WALLS;
    wallList.walls = static_cast<Wall *>(realloc(wallList.walls, TREE_WALLS * sizeof(Wall)));
    BSPSetup();
    // Copied out as text before releaseLoaded, so that it can be compared after the tree itself is
    // gone.
    const std::string builtIn = treeText(BSPTree);
    releaseLoaded();
    wallList.count = TREE_WALLS;
    wallList.walls = static_cast<Wall *>(calloc(TREE_WALLS, sizeof(Wall)));
    // No tree.dat has been written yet, so TreeSetup falls back on the built-in tree and leaves
    // treeFile.read false.
    EXPECT_FALSE(worldHasTree());
    TreeSetup();
    EXPECT_FALSE(treeFile.read) << "no tree.dat: the built-in tree";
    EXPECT_EQ(treeText(BSPTree), builtIn);
    releaseLoaded();
    wallList.count = TREE_WALLS;
    wallList.walls = static_cast<Wall *>(calloc(TREE_WALLS, sizeof(Wall)));

    // The text already begins with the version line, so it is written as it is and not through
    // writeTree. From here the same TreeSetup call takes the file's way, and must end with an
    // equal tree.
    dir.write("tree.dat", builtIn);
    EXPECT_TRUE(worldHasTree());
    TreeSetup();
    EXPECT_TRUE(treeFile.read);
    EXPECT_EQ(treeText(BSPTree), builtIn);
}

// A split at each depth down to the given one, each with a leaf on its low
// side: the deepest node lies at that depth.
std::string chainOfSplits(int depth)
{
    // There are depth splits, a low leaf for each, and one last leaf. For depth 2 the text is
    // nodes 5, split 0 x 0 2 1, leaf 1 0, split 2 x 1 4 3, leaf 3 0 and leaf 4 1 0: splits have
    // even numbers, low leaves odd ones, and only the last leaf holds a wall, number 0.
    std::string text = "nodes " + std::to_string(2 * depth + 1) + "\n";
    for (int d = 0; d < depth; d++)
        text += "split " + std::to_string(2 * d) + " x " + std::to_string(d) + " " + std::to_string(2 * d + 2) + " " +
                std::to_string(2 * d + 1) + "\nleaf " + std::to_string(2 * d + 1) + " 0\n";
    return text + "leaf " + std::to_string(2 * depth) + " 1 0\n";
}

TEST_F(TreeFileRead, TakesTheDeepestAndTheSmallestTreesItAllows)
{
    // The second body is a tree of one leaf and has no line end, so the last record ends with the
    // file.
    for (const std::string &body : {chainOfSplits(TREE_DEPTH_LIMIT), std::string("nodes 1\nleaf 0 0")}) {
        SCOPED_TRACE(body.substr(0, 20));
        writeTree(body);
        TreeSetup();
        int depth = 0;
        // The chain goes on through the high children, so following them counts every split; a
        // root that is a leaf gives 0.
        for (BSPNode *n = BSPTree; n->isSplit; n = n->high)
            depth++;
        // The size tells the two bodies apart: the one-leaf text has 16 characters, the chain far
        // more.
        EXPECT_EQ(depth, body.size() > 20 ? TREE_DEPTH_LIMIT : 0);
        releaseLoaded();
        wallList.count = 10;
        wallList.walls = static_cast<Wall *>(calloc(10, sizeof(Wall)));
    }
}

// Each fault of a tree file, told with the file's line: the message after
// "fatal error: TreeSetup: tree.dat line ".
TEST_F(TreeFileRead, RefusesEachMalformedFileWithItsLine)
{
    // A file and what TreeSetup must say of it. An empty message marks a file that has to be
    // accepted.
    struct Case {
        std::string text; // the whole file
        std::string message;
    };
    const std::string v = "render tree 1\n";
    const std::string leaves = "leaf 1 0\nleaf 2 0\n";
    const Case cases[] = {
        // The file most cases change in one place, which holds.
        {v + "nodes 3\nsplit 0 x 5 1 2\n" + leaves, ""},
        // The version and the count of nodes.
        {"", "1: the first line is not 'render tree 1'"},
        {"render tree 2\nnodes 1\nleaf 0 0\n", "1: the first line is not 'render tree 1'"},
        {"render tree 1 0\nnodes 1\nleaf 0 0\n", "1: the first line is not 'render tree 1'"},
        {"# a tree\nrender tree 1\nnodes 1\nleaf 0 0\n", "1: the first line is not 'render tree 1'"},
        {"render tree 1\rnodes 1\rleaf 0 0\r", "1: the first line is not 'render tree 1'"},
        {v + "\n# nothing\n", "1: the file ends before 'nodes N'"},
        {v + "leaf 0 0\n", "2: 'nodes N' must follow the version line"},
        {v + "nodes\n", "2: 'nodes N': N is missing"},
        {v + "nodes five\n", "2: 'five' is not a whole number"},
        {v + "nodes 0\n", "2: nodes 0 lies outside 1..1048576"},
        {v + "nodes 1048577\n", "2: nodes 1048577 lies outside 1..1048576"},
        {v + "nodes 99999999999999999999999999999999999\n",
         "2: nodes 9999999999999999999999999999999... lies outside 1..1048576"},
        {v + "nodes 1 2\nleaf 0 0\n", "2: trailing field '2'"},
        // A count the file cannot hold: nothing is allocated for it.
        {v + "nodes 2\nleaf 0 0", "2: the 8 bytes after this line cannot hold 2 node records"},
        {v + "nodes 1048576\nleaf 0 0\n", "2: the 9 bytes after this line cannot hold 1048576 node records"},
        {v + "nodes 3\nsplit 0 x 5 1 2\nleaf 1 0\n# a comment to fill the file\n",
         "4: the file ends with 2 of the 3 nodes that line 2 names; node 2 is never defined"},
        {v + "nodes 3\nsplit 0 x 5 1 2\nleaf 1 3 0 1\nleaf 2 0\n", "4: leaf 1 counts 3 walls and lists 2"},
        // Node records.
        {v + "nodes 3\nsplit 0 x 5 1 3\n" + leaves, "3: node 3 lies outside 0..2"},
        {v + "nodes 3\nsplit 0 x 5 1 -1\n" + leaves, "3: node -1 lies outside 0..2"},
        {v + "nodes 3\nsplit 3 x 5 1 2\n" + leaves, "3: node 3 lies outside 0..2"},
        {v + "nodes 3\nsplit 0 x 5 1 2\nleaf 1 0\nleaf 1 0\n", "5: node 1 is defined twice (line 4 defines it too)"},
        {v + "nodes 3\nsplit 0 x 5 1 2\n" + leaves + "leaf 3 0\n", "6: a node past the 3 that line 2 names"},
        {v + "nodes 3\nsplit 0 z 5 1 2\n" + leaves, "3: axis 'z' is neither x nor y"},
        {v + "nodes 3\nsplit 0 X 5 1 2\n" + leaves, "3: axis 'X' is neither x nor y"},
        {v + "nodes 3\nsplit 0 x 16384 1 2\n" + leaves, "3: split coordinate 16384 lies outside -16383..16383"},
        {v + "nodes 3\nsplit 0 x -16384 1 2\n" + leaves, "3: split coordinate -16384 lies outside -16383..16383"},
        {v + "nodes 3\nsplit 0 x 5.5 1 2\n" + leaves, "3: '5.5' is not a whole number"},
        {v + "nodes 3\nsplit 0 x 5 1\n" + leaves, "3: 'split ID AXIS COORD HIGH LOW': LOW is missing"},
        {v + "nodes 3\nsplit 0 x\n" + leaves, "3: 'split ID AXIS COORD HIGH LOW': COORD is missing"},
        {v + "nodes 3\nsplit 0 x 5 1 2 7\n" + leaves, "3: trailing field '7'"},
        {v + "nodes 3\nsplit 0 x 5 1 2\nleaf 1\nleaf 2 0\n", "4: 'leaf ID COUNT W1 ... WCOUNT': COUNT is missing"},
        {v + "nodes 3\nsplit 0 x 5 1 2\nleaf 1 -1\nleaf 2 0\n", "4: leaf 1 counts -1 walls"},
        {v + "nodes 3\nsplit 0 x 5 1 2\nleaf 1 1 4 5\nleaf 2 0\n", "4: trailing field '5'"},
        {v + "nodes 3\nsplit 0 x 5 1 2\nnode 1 0\nleaf 2 0\n", "4: 'node' is no kind of line (split, leaf or texstart)"},
        // How the nodes hang together.
        {v + "nodes 3\nsplit 0 x 5 1 1\n" + leaves, "3: node 1 is both children of node 0"},
        {v + "nodes 3\nsplit 0 x 5 0 1\n" + leaves, "3: node 0, the root, is named a child"},
        {v + "nodes 5\nsplit 0 x 5 1 2\nsplit 1 y 5 3 2\nleaf 2 0\nleaf 3 0\nleaf 4 0\n",
         "4: node 2 is a child of two nodes (line 3 names it too)"},
        {v + "nodes 4\nsplit 0 x 5 1 2\n" + leaves + "leaf 3 0\n", "6: node 3 is a child of no node"},
        {v + "nodes 5\nleaf 0 0\nsplit 1 x 5 2 3\nsplit 2 x 6 1 4\nleaf 3 0\nleaf 4 0\n",
         "5: node 1 is below itself: the splits above it form a cycle"},
        {v + "nodes 4\nsplit 0 x 5 1 2\nsplit 1 y 5 1 3\nleaf 2 0\nleaf 3 0\n",
         "4: node 1 is a child of two nodes (line 3 names it too)"},
        {v + "nodes 3\nleaf 0 0\nsplit 1 x 5 1 2\nleaf 2 0\n", "4: node 1 is below itself: the splits above it form a cycle"},
        {v + chainOfSplits(TREE_DEPTH_LIMIT + 1), "133: node 130 lies at depth 65, deeper than 64"},
        // Walls of the leaves.
        {v + "nodes 3\nsplit 0 x 5 1 2\nleaf 1 1 10\nleaf 2 0\n", "4: wall 10 lies outside wall.dat's walls 0..9"},
        {v + "nodes 3\nsplit 0 x 5 1 2\nleaf 1 1 -1\nleaf 2 0\n", "4: wall -1 lies outside wall.dat's walls 0..9"},
        {v + "nodes 3\nsplit 0 x 5 1 2\nleaf 1 2 3 3\nleaf 2 0\n", "4: leaf 1 lists wall 3 twice"},
        {v + "nodes 3\nsplit 0 x 5 1 2\nleaf 1 2 3 4\n\nleaf 2 1 4\n",
         "6: wall 4 is listed in two leaves (line 4 lists it too)"},
        // Texture starts.
        {v + "nodes 3\nsplit 0 x 5 1 2\nleaf 1 0\ntexstart 0 0\nleaf 2 0\n",
         "5: a texture start before the last of the 3 nodes that line 2 names (2 so far)"},
        {v + "nodes 3\nsplit 0 x 5 1 2\n" + leaves + "texstart 10 0\n", "6: wall 10 lies outside wall.dat's walls 0..9"},
        {v + "nodes 3\nsplit 0 x 5 1 2\n" + leaves + "texstart 1 4194304\n", "6: texture start 4194304 lies outside 0..4194303"},
        {v + "nodes 3\nsplit 0 x 5 1 2\n" + leaves + "texstart 1 -1\n", "6: texture start -1 lies outside 0..4194303"},
        {v + "nodes 3\nsplit 0 x 5 1 2\n" + leaves + "texstart 1 7\ntexstart 1 8\n",
         "7: wall 1 has two texture starts (line 6 gives one too)"},
        {v + "nodes 3\nsplit 0 x 5 1 2\n" + leaves + "texstart 1\n", "6: 'texstart WALL T': T is missing"},
        {v + "nodes 3\nsplit 0 x 5 1 2\n" + leaves + "texstart 1 2 3\n", "6: trailing field '3'"},
    };
    for (const Case &c : cases) {
        // Names the case by its message and the first 60 characters of its file, since the table
        // gives the cases no names.
        SCOPED_TRACE(c.message + " from " + c.text.substr(0, 60));
        dir.write("tree.dat", c.text);
        if (c.message.empty()) {
            TreeSetup();
            // The text can be compared directly because the accepted case is already in the layout
            // that treeText writes.
            EXPECT_EQ(treeText(BSPTree), c.text);
            releaseLoaded();
            wallList.count = 10;
            wallList.walls = static_cast<Wall *>(calloc(10, sizeof(Wall)));
            continue;
        }
        // The table leaves out the opening words that every refusal shares. The line end is added
        // here, so the message has to stop where the table's text stops.
        EXPECT_REFUSED(TreeSetup(), "TreeSetup: tree.dat line " + c.message + "\n");
    }
}

TEST_F(TreeFileRead, AFileThatCannotBeReadIsSaidSo)
{
    // A directory named tree.dat exists but has no text to read. worldHasTree still says yes, so
    // the world is refused and the built-in tree does not quietly take its place.
    std::filesystem::create_directory(dir.path() / "tree.dat");
    EXPECT_TRUE(worldHasTree());
    // No line number here, as no line was ever read.
    EXPECT_REFUSED(TreeSetup(), "TreeSetup: Cannot read 'tree.dat' file\n");
}

} // namespace
