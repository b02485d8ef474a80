// mkworld end to end: its files and its faults; random plans built and
// checked by worldcheck, which must find that all holds; and a plan whose
// walls cross every split, built, checked and walked by render.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../tools/mkworld/plan.h"
#include "e2e.h"
#include "random_plans.h"

namespace fs = std::filesystem;

namespace {

RunResult mkworld(const TempDir &dir, const std::vector<std::string> &args)
{
    return runProgram(toolBinary("mkworld"), args, dir.path());
}

// A world directory with the shipped tables and textures, the plan built into it.
RunResult built(const TempDir &dir, const std::string &plan)
{
    dir.copyShippedData();
    dir.write("plan.txt", plan);
    return mkworld(dir, {"plan.txt", "."});
}

RunResult worldcheck(const TempDir &dir, std::vector<std::string> more)
{
    std::vector<std::string> args = {dir.path().string()};
    args.insert(args.end(), more.begin(), more.end());
    return runProgram(toolBinary("worldcheck"), args, dir.path(), {}, 240);
}

struct Split {
    int node;
    char axis;
    int at, high, low;
};

// The split records of tree.dat, by node.
std::map<int, Split> splitsOf(const std::string &tree)
{
    std::map<int, Split> splits;
    std::istringstream in(tree);
    std::string line;
    while (std::getline(in, line)) {
        Split s{};
        if (sscanf(line.c_str(), "split %d %c %d %d %d", &s.node, &s.axis, &s.at, &s.high, &s.low) == 5)
            splits[s.node] = s;
    }
    return splits;
}

struct Cell {
    double x0 = -INFINITY, x1 = INFINITY, y0 = -INFINITY, y1 = INFINITY;
};

// Whether the plan wall crosses the split's line inside the split's cell,
// so that the builder had to cut it there.
bool cutBy(const PlanWall &w, const Split &s, const Cell &c)
{
    double p1 = s.axis == 'x' ? w.x1 : w.y1, p2 = s.axis == 'x' ? w.x2 : w.y2;
    if (!((p1 < s.at && p2 > s.at) || (p1 > s.at && p2 < s.at)))
        return false;
    double t = (s.at - p1) / (p2 - p1);
    double x = w.x1 + t * (w.x2 - w.x1), y = w.y1 + t * (w.y2 - w.y1);
    return x >= c.x0 && x <= c.x1 && y >= c.y0 && y <= c.y1;
}

// The splits under node that cut no wall of the plan.
void uncutSplits(const std::map<int, Split> &splits, const std::vector<PlanWall> &walls, int node, Cell cell,
                 std::vector<int> *uncut)
{
    auto it = splits.find(node);
    if (it == splits.end())
        return;
    const Split &s = it->second;
    bool cuts = false;
    for (const PlanWall &w : walls)
        cuts = cuts || (!w.blocks && cutBy(w, s, cell));
    if (!cuts)
        uncut->push_back(node);
    Cell high = cell, low = cell;
    (s.axis == 'x' ? high.x0 : high.y0) = s.at;
    (s.axis == 'x' ? low.x1 : low.y1) = s.at;
    uncutSplits(splits, walls, s.high, high, uncut);
    uncutSplits(splits, walls, s.low, low, uncut);
}

} // namespace

TEST(Mkworld, WritesTheWorldsThreeFilesAndSaysWhatItBuilt)
{
    TempDir dir;
    RunResult r = built(dir, "start 50 40 90\nroom 0 0 100 100\npillar 40 60 60 80\nblock 10 10 20 10\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "mkworld: plan.txt: 8 walls drawn, none cut, 1 blocking only; 1 node, 1 leaf, depth 0\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.read("render.cfg"), "50\n40\n90\n");
    std::vector<std::string> walls = lines(dir.read("wall.dat"));
    ASSERT_EQ(walls.size(), 11u);
    EXPECT_EQ(walls[0], "9");
    EXPECT_EQ(walls[1], "");
    EXPECT_EQ(walls[10], "10 10 20 10 10") << "the wall that only blocks comes last, listed in no leaf";
    std::vector<std::string> tree = lines(dir.read("tree.dat"));
    ASSERT_EQ(tree.size(), 4u);
    EXPECT_EQ(tree[0], "render tree 1");
    EXPECT_EQ(tree[2], "nodes 1");
    EXPECT_EQ(tree[3].rfind("leaf 0 8 ", 0), 0u) << tree[3];

    // Into a directory of its own, which it tells lacks render's other files.
    r = mkworld(dir, {"plan.txt", "new/world"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("mkworld: new/world has no trig.dat, wall.pcx, floor.pcx, ceiling.pcx yet"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(dir.read("new/world/wall.dat"), dir.read("wall.dat"));
}

TEST(Mkworld, RefusesAPlanWithItsFaultsAndAWrongCommandLine)
{
    TempDir dir;
    RunResult r = built(dir, "start 0 0 0\nroom 0 0 100 100\nwall 10 10 10 10\npillar 1 2 3\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "plan.txt line 3: the wall from (10,10) to (10,10) has no length\n"
                     "plan.txt line 4: pillar takes two opposite corners of a box (x1 y1 x2 y2) or three corners or "
                     "more (x y x y x y ...), not 3 numbers\n");
    EXPECT_EQ(r.out, "");
    const std::string shipped = readFile(sourceDir() / "data" / "wall.dat");
    EXPECT_EQ(dir.read("wall.dat"), shipped) << "a plan refused writes nothing";
    EXPECT_FALSE(dir.exists("tree.dat"));

    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{}, 2, "usage: mkworld PLAN DIR\n"},
        {{"plan.txt"}, 2, "usage: mkworld PLAN DIR\n"},
        {{"nothing.txt", "."}, 2, "mkworld: cannot read nothing.txt\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        r = mkworld(dir, c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
    }
    dir.write("plan.txt", "start 50 50 0\nroom 0 0 100 100\n");
    dir.write("file", "");
    r = mkworld(dir, {"plan.txt", "file"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "mkworld: cannot write file/wall.dat\n");
}

// Random plans: rooms parted by walls with doors, pillars of every shape,
// screens seen from both sides, slanted corners. Whatever the builder cuts
// and however it orders, worldcheck finds all holds, from every place the
// viewer reaches. In shards, so that they run side by side.
class RandomPlans : public testing::TestWithParam<int> {};

TEST_P(RandomPlans, BuildWorldsThatPassWorldcheck)
{
    const int shard = GetParam(), seedsPerShard = 25;
    for (int seed = shard * seedsPerShard + 1; seed <= (shard + 1) * seedsPerShard; seed++) {
        std::string plan = randomPlan(static_cast<uint32_t>(seed));
        SCOPED_TRACE("seed " + std::to_string(seed) + ":\n" + plan);
        TempDir dir;
        RunResult r = built(dir, plan);
        ASSERT_EQ(r.status, 0) << r.err;
        RunResult check = worldcheck(dir, {"--step", "8", "--rays", "120"});
        ASSERT_EQ(check.status, 0) << r.out << check.out << check.err;
        ASSERT_NE(check.out.find("worldcheck: all holds: "), std::string::npos) << check.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Mkworld, RandomPlans, testing::Range(0, 12));
