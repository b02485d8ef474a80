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

// As many walls as render takes, in a hall the splits must cut: the pieces
// would make more.
TEST(Mkworld, RefusesAWorldWhosePiecesRenderCouldNotTake)
{
    std::string plan = "start -5 -5 0\nroom -10 -10 1010 80\n";
    for (int n = 4, y = 0; n < BUILT_WALL_LIMIT; y += 2)
        for (int x = 0; x < 1000 && n < BUILT_WALL_LIMIT; x += 2, n += 4)
            plan += "pillar " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(x + 1) + " " +
                    std::to_string(y + 1) + "\n";
    TempDir dir;
    RunResult r = built(dir, plan);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("plan.txt: with 4 walls cut where splits cross them, the world would hold ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(" walls, more than the 65536 render takes\n"), std::string::npos) << r.err;
    EXPECT_FALSE(dir.exists("tree.dat"));
}

// Plans made at random: rooms parted by walls with doors, pillars of every
// shape, screens seen from both sides, slanted corners; and halls crowded
// with slanted screens and pillars a few units apart, where most cuts fall
// between whole coordinates. Whatever the builder cuts and however it
// orders, worldcheck finds all holds, from every place the viewer reaches.
// In shards of seeds, so that they run side by side.
struct Seeds {
    const char *kind;
    std::string (*plan)(uint32_t seed);
    int first, last;
};

void PrintTo(const Seeds &s, std::ostream *out)
{
    *out << s.kind << " plans of seeds " << s.first << " to " << s.last;
}

class MadePlans : public testing::TestWithParam<Seeds> {};

TEST_P(MadePlans, BuildWorldsThatPassWorldcheck)
{
    const Seeds &seeds = GetParam();
    for (int seed = seeds.first; seed <= seeds.last; seed++) {
        std::string plan = seeds.plan(static_cast<uint32_t>(seed));
        SCOPED_TRACE(std::string(seeds.kind) + " plan of seed " + std::to_string(seed) + ":\n" + plan);
        TempDir dir;
        RunResult r = built(dir, plan);
        ASSERT_EQ(r.status, 0) << r.err;
        RunResult check = worldcheck(dir, {"--step", "8", "--rays", "120"});
        ASSERT_EQ(check.status, 0) << r.out << check.out << check.err;
        ASSERT_NE(check.out.find("worldcheck: all holds: "), std::string::npos) << check.out;
    }
}

std::vector<Seeds> shards()
{
    std::vector<Seeds> all;
    for (int first = 1; first <= 300; first += 25)
        all.push_back({"random", randomPlan, first, first + 24});
    for (int first = 1; first <= 60; first += 10)
        all.push_back({"crowded", crowdedPlan, first, first + 9});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Mkworld, MadePlans, testing::ValuesIn(shards()),
                         [](const testing::TestParamInfo<Seeds> &info) {
                             return std::string(info.param.kind) + "_" + std::to_string(info.param.first) + "_to_" +
                                    std::to_string(info.param.last);
                         });

namespace {

// Every split of this world's tree cuts a wall (the builder prefers splits
// that cut none, and this plan leaves it none): a hall, a pinwheel of four
// slanted screens seen from both sides, each ending on the next so that
// they hide one another in turn, and two pillars standing free.
const char *const PINWHEEL = R"(# A pinwheel in a hall.
start 60 300 90
room 0 0 600 600
both 220 240 340 280   # the screens, each ending on the next
both 360 220 320 340
both 380 360 260 320
both 240 380 280 260
pillar 440 120 480 130 450 170   # a slanted triangle
pillar 100 100 130 130           # a box
)";

// East, round the pinwheel by the north, down the east side, and west
// along the south wall: through five of the six leaves' cells.
const char *const PINWHEEL_WALK =
    "0:e0,48 25:e0,4b 43:e0,cb 85:e0,4d 103:e0,cd 150:e0,4d 168:e0,cd 225:e0,4d 243:e0,cd 290:e0,c8 291:01";

struct End {
    int x = 0, y = 0, frames = -1;
};

End endOf(const RunResult &r)
{
    End e;
    size_t at = r.out.find("End position = ");
    if (at == std::string::npos ||
        sscanf(r.out.c_str() + at, "End position = (%d,%d)\n%d frames", &e.x, &e.y, &e.frames) != 3)
        e.frames = -1;
    return e;
}

RunResult walked(const TempDir &dir, const std::string &keys, const std::vector<std::string> &args = {})
{
    fs::remove_all(dir.path() / "cap");
    fs::create_directory(dir.path() / "cap");
    std::map<std::string, std::string> env = {{"RENDER_TIMER", "1"}, {"RENDER_CAPTURE", (dir.path() / "cap").string()}};
    if (!keys.empty())
        env["RENDER_KEYS"] = keys;
    return runProgram(renderBinary(), args, dir.path(), env, 240);
}

} // namespace

TEST(Mkworld, APlanWhoseWallsCrossEverySplitIsBuiltCheckedAndWalked)
{
    TempDir dir;
    RunResult r = built(dir, PINWHEEL);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(" cut into "), std::string::npos) << r.out;

    Plan plan = readPlan(PINWHEEL, "plan.txt");
    std::map<int, Split> splits = splitsOf(dir.read("tree.dat"));
    ASSERT_GE(splits.size(), 3u) << dir.read("tree.dat");
    std::vector<int> uncut;
    uncutSplits(splits, plan.walls, 0, Cell{}, &uncut);
    EXPECT_TRUE(uncut.empty()) << "splits cutting no wall: " << testing::PrintToString(uncut) << "\n"
                               << dir.read("tree.dat");

    RunResult check = worldcheck(dir, {});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("worldcheck: all holds: "), std::string::npos) << check.out;

    RunResult live = walked(dir, PINWHEEL_WALK);
    ASSERT_EQ(live.status, 0) << live.out << live.err;
    End end = endOf(live);
    ASSERT_GT(end.frames, 200) << live.out;
    EXPECT_GT(std::hypot(end.x - 60, end.y - 300), 250) << "the walk goes round the pinwheel and away";
    std::vector<Capture> frames = readCaptures(dir.path() / "cap");
    ASSERT_EQ(frames.size(), size_t(end.frames));
    std::set<uint32_t> seen;
    for (const Capture &c : frames)
        seen.insert(crc32Of(c.index));
    EXPECT_GT(seen.size(), frames.size() / 2) << "the view changes as the walk goes";

    RunResult replay = walked(dir, "", {"-r"});
    ASSERT_EQ(replay.status, 0) << replay.out << replay.err;
    std::vector<Capture> again = readCaptures(dir.path() / "cap");
    ASSERT_EQ(again.size(), frames.size());
    for (size_t f = 0; f < frames.size(); f++)
        ASSERT_TRUE(again[f].index == frames[f].index) << "frame " << f << " of the replay";

    RunResult traced = worldcheck(dir, {"--step", "16", "--walk", "shadow.fil"});
    EXPECT_EQ(traced.status, 0) << traced.out;
    char walk[128];
    snprintf(walk, sizeof walk, "\nwalk: %d frames from (60,300) to (%d,%d)\n", end.frames, end.x, end.y);
    EXPECT_NE(traced.out.find(walk), std::string::npos) << traced.out;
}

// The worlds kept in worlds/: what mkworld builds from each plan is what is
// committed beside it, byte for byte, and worldcheck finds that all holds.
TEST(Mkworld, TheShippedBuiltWorldsAreWhatTheirPlansBuild)
{
    for (const char *name : {"abbey", "gallery"}) {
        SCOPED_TRACE(name);
        fs::path kept = sourceDir() / "worlds" / name;
        TempDir dir;
        RunResult r = built(dir, readFile(kept / "plan.txt"));
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        for (const char *file : {"wall.dat", "tree.dat", "render.cfg"})
            EXPECT_EQ(dir.read(file), readFile(kept / file)) << file << ": build it anew with mkworld worlds/"
                                                             << name << "/plan.txt worlds/" << name;
        RunResult check = worldcheck(dir, {});
        EXPECT_EQ(check.status, 0) << check.out << check.err;
        EXPECT_NE(check.out.find("worldcheck: all holds"), std::string::npos) << check.out;
    }
}
