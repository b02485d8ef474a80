// Built worlds end to end: render and worldcheck on a world whose tree is
// its own tree.dat (tests/data/tiny_built: a room round a pillar, split at
// x = 200 and east of that at y = 150, each wall crossing a split cut in
// two), the seam where a wall is cut, the built-in tree written as a file,
// and a malformed file refused by both programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "e2e.h"
#include "tree_text.h"

namespace fs = std::filesystem;

namespace {

const fs::path TINY = sourceDir() / "tests" / "data" / "tiny_built";

// Round the pillar: north, east, north, west, south, crossing each split.
const char *const TINY_WALK = "0:e0,48 4:e0,c8 10:e0,4d 28:e0,cd 30:e0,48 40:e0,c8 60:e0,4b 78:e0,cb 80:e0,48 "
                              "88:e0,c8 100:e0,4b 118:e0,cb 120:e0,48 130:e0,c8 150:e0,4b 168:e0,cb 170:e0,48 "
                              "176:e0,c8 190:01";

// The shipped tables and textures, the tiny world's walls, tree and start.
void tinyWorld(const TempDir &dir)
{
    for (const char *name : {"trig.dat", "wall.pcx", "floor.pcx", "ceiling.pcx"})
        fs::copy_file(sourceDir() / "data" / name, dir.path() / name);
    for (const char *name : {"wall.dat", "tree.dat", "render.cfg"})
        fs::copy_file(TINY / name, dir.path() / name);
}

// A 64 x 64 PCX picture, every pixel a run of its own.
std::string pcx64(const std::function<uint8_t(int row, int column)> &pixel)
{
    std::string file(128, '\0');
    file[0] = 10, file[1] = 5, file[2] = 1, file[3] = 8;
    file[8] = 63, file[10] = 63, file[65] = 1, file[66] = 64, file[68] = 1;
    for (int r = 0; r < 64; r++)
        for (int c = 0; c < 64; c++) {
            file += '\xC1';
            file += static_cast<char>(pixel(r, c));
        }
    file += '\x0C';
    for (int i = 0; i < 768; i++)
        file += static_cast<char>(i / 3);
    return file;
}

// Textures that tell what a pixel shows: a wall's texture column c (the
// picture's row c) in colour c + 1, floor and ceiling in colour 200.
void stripedTextures(const TempDir &dir)
{
    dir.write("wall.pcx", pcx64([](int row, int) { return static_cast<uint8_t>(row + 1); }));
    dir.write("floor.pcx", pcx64([](int, int) { return uint8_t(200); }));
    dir.write("ceiling.pcx", pcx64([](int, int) { return uint8_t(200); }));
}

// The texture column a pixel of the striped textures shows, or -1 off the walls.
int texelColumn(uint8_t colour)
{
    return colour >= 1 && colour <= 64 ? colour - 1 : -1;
}

RunResult captured(const TempDir &dir, const std::string &keys, const std::vector<std::string> &args = {})
{
    fs::remove_all(dir.path() / "cap");
    fs::create_directory(dir.path() / "cap");
    return runProgram(renderBinary(), args, dir.path(),
                      {{"RENDER_TIMER", "1"}, {"RENDER_KEYS", keys}, {"RENDER_CAPTURE", (dir.path() / "cap").string()}},
                      240);
}

std::vector<std::vector<uint8_t>> framesShown(const TempDir &dir)
{
    std::vector<std::vector<uint8_t>> out;
    for (const Capture &c : readCaptures(dir.path() / "cap"))
        out.push_back(c.index);
    return out;
}

RunResult worldcheck(const TempDir &dir, std::vector<std::string> more = {})
{
    std::vector<std::string> args = {dir.path().string(), "--step", "16", "--rays", "90"};
    args.insert(args.end(), more.begin(), more.end());
    return runProgram(toolBinary("worldcheck"), args, dir.path(), {}, 240);
}

bool has(const RunResult &r, const std::string &text)
{
    return r.out.find(text) != std::string::npos;
}

} // namespace

TEST(BuiltWorld, TheTinyWorldPassesTheChecker)
{
    TempDir dir;
    tinyWorld(dir);
    RunResult r = worldcheck(dir, {"--step", "8", "--rays", "360"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(has(r, "worldcheck: " + dir.path().string() + ": 14 walls, start (100,60) facing 0\n")) << r.out;
    EXPECT_TRUE(has(r, "\nworldcheck: all holds: ")) << r.out;
    EXPECT_FALSE(has(r, "never drawn")) << r.out;
}

// Walked round the pillar with scripted keys, replayed, and its path
// traced by the checker: the same frames, the same end.
TEST(BuiltWorld, TheTinyWorldIsWalkedAndReplayedFrameForFrame)
{
    TempDir dir;
    tinyWorld(dir);
    RunResult live = captured(dir, TINY_WALK);
    ASSERT_EQ(live.status, 0) << live.out << live.err;
    std::vector<std::vector<uint8_t>> walked = framesShown(dir);
    ASSERT_EQ(walked.size(), 191u);
    EXPECT_TRUE(has(live, "End position = (100,148)\n191 frames")) << live.out;

    RunResult replay = captured(dir, "", {"-r"});
    ASSERT_EQ(replay.status, 0) << replay.out << replay.err;
    EXPECT_TRUE(framesShown(dir) == walked) << "the replay draws what the walk showed";

    RunResult traced = worldcheck(dir, {"--walk", "shadow.fil"});
    EXPECT_EQ(traced.status, 0) << traced.out;
    EXPECT_TRUE(has(traced, "\nwalk: 191 frames from (100,60) to (100,148)\n")) << traced.out;
}

// The room is closed: along the whole walk every column of the horizon row
// shows a wall, whichever leaves the view reaches.
TEST(BuiltWorld, EveryColumnOfTheWalkShowsAWall)
{
    TempDir dir;
    tinyWorld(dir);
    stripedTextures(dir);
    RunResult r = captured(dir, TINY_WALK);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<std::vector<uint8_t>> walked = framesShown(dir);
    ASSERT_EQ(walked.size(), 191u);
    for (size_t f = 0; f < walked.size(); f++)
        for (int x = 0; x < 320; x++)
            ASSERT_GE(texelColumn(walked[f][320 * 100 + x]), 0) << "frame " << f << ", column " << x;
}

namespace {

// One wall 640 units long facing south, texture span 640, and the same
// wall cut at x = 288 as a builder cuts it: 288 texels and 352, the second
// piece starting 288 texels in (32 columns of the texture, modulo 64).
struct Seam {
    std::string walls, tree;
};

const Seam WHOLE = {"1\n\n0 300 640 300 640\n", "render tree 1\nnodes 1\nleaf 0 1 0\n"};
const Seam CUT = {"2\n\n0 300 288 300 288\n288 300 640 300 352\n",
                  "render tree 1\nnodes 3\nsplit 0 x 288 1 2\nleaf 1 1 1\nleaf 2 1 0\ntexstart 1 2097152\n"};
const Seam CUT_WITHOUT_START = {CUT.walls, "render tree 1\nnodes 3\nsplit 0 x 288 1 2\nleaf 1 1 1\nleaf 2 1 0\n"};

// The first frame from (x, y) facing the heading.
std::vector<uint8_t> seamFrame(const Seam &world, const std::string &start)
{
    TempDir dir;
    fs::copy_file(sourceDir() / "data" / "trig.dat", dir.path() / "trig.dat");
    stripedTextures(dir);
    dir.write("wall.dat", world.walls);
    dir.write("tree.dat", world.tree);
    dir.write("render.cfg", start);
    RunResult r = captured(dir, "0:01");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::vector<std::vector<uint8_t>> shown = framesShown(dir);
    return shown.empty() ? std::vector<uint8_t>(64000) : shown[0];
}

// How far apart two frames of the striped wall are, column by column: the
// texture columns where both show the wall (around the texture's 64), the
// rows where its top and bottom edges stand, and columns that only one shows.
struct Apart {
    int texels = 0, rows = 0, columnsOfOne = 0, wallColumns = 0;
};

Apart apart(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    Apart d;
    for (int x = 0; x < 320; x++) {
        int topA = -1, bottomA = -1, topB = -1, bottomB = -1;
        for (int y = 0; y < 200; y++) {
            int ta = texelColumn(a[320 * y + x]), tb = texelColumn(b[320 * y + x]);
            if (ta >= 0)
                bottomA = y, topA = topA < 0 ? y : topA;
            if (tb >= 0)
                bottomB = y, topB = topB < 0 ? y : topB;
            if (ta >= 0 && tb >= 0) {
                int diff = std::abs(ta - tb) % 64;
                d.texels = std::max(d.texels, std::min(diff, 64 - diff));
            }
        }
        if ((topA < 0) != (topB < 0))
            d.columnsOfOne++;
        if (topA >= 0 && topB >= 0) {
            d.wallColumns++;
            d.rows = std::max({d.rows, std::abs(topA - topB), std::abs(bottomA - bottomB)});
        }
    }
    return d;
}

} // namespace

// Facing the wall square on, where the strips' texture runs evenly across
// the screen, the cut wall shows what the whole one does, pixel for pixel
// (at most a texel column and a row apart anywhere, the seam included);
// without the texture start the second piece would begin its texture afresh.
TEST(BuiltWorld, AWallCutInTwoShowsItsTextureAsTheWholeWall)
{
    const char *const views[] = {"288\n200\n0\n", "250\n150\n0\n", "380\n120\n0\n", "150\n40\n0\n", "330\n260\n0\n"};
    for (const char *view : views) {
        SCOPED_TRACE(std::string("from ") + view);
        std::vector<uint8_t> whole = seamFrame(WHOLE, view);
        std::vector<uint8_t> frame = seamFrame(CUT, view);
        Apart cut = apart(whole, frame);
        EXPECT_GT(cut.wallColumns, 100) << "the wall fills much of the screen";
        EXPECT_EQ(cut.columnsOfOne, 0);
        EXPECT_LE(cut.texels, 1);
        EXPECT_LE(cut.rows, 1);
        EXPECT_TRUE(frame == whole) << "the pieces draw what the whole wall draws";
        EXPECT_GE(apart(whole, seamFrame(CUT_WITHOUT_START, view)).texels, 16) << "a seam shows without the start";
    }
}

const Seam CUT_IN_THREE = {"3\n\n0 300 288 300 288\n288 300 416 300 128\n416 300 640 300 224\n",
                           "render tree 1\nnodes 5\nsplit 0 x 288 1 2\nsplit 1 x 416 3 4\nleaf 2 1 0\n"
                           "leaf 3 1 2\nleaf 4 1 1\ntexstart 1 2097152\ntexstart 2 2097152\n"};

// Seen at an angle the strips' texture runs evenly across the screen, not
// along the wall, so pieces drawn each on its own part from the whole wall
// by up to half the texture; drawn with the whole wall's projection over
// their own columns they show exactly what it shows, seam and screen edges
// included.
TEST(BuiltWorld, SeenAtAnAngleACutWallShowsNoSeam)
{
    struct View {
        int x, y, heading;
    };
    const View views[] = {{288, 200, 10}, {250, 150, 20}, {380, 120, 340}, {150, 40, 30}, {100, 250, 40},
                          {560, 260, 320}, {288, 290, 60}, {20, 100, 350}, {600, 40, 15}};
    int withoutStart = 0;
    for (const View &v : views) {
        const std::string start =
            std::to_string(v.x) + "\n" + std::to_string(v.y) + "\n" + std::to_string(v.heading) + "\n";
        SCOPED_TRACE("from " + start);
        std::vector<uint8_t> whole = seamFrame(WHOLE, start);
        for (const Seam *cut : {&CUT, &CUT_IN_THREE}) {
            SCOPED_TRACE(cut == &CUT ? "cut in two" : "cut in three");
            std::vector<uint8_t> frame = seamFrame(*cut, start);
            Apart d = apart(whole, frame);
            EXPECT_GT(d.wallColumns, 60) << "the wall fills much of the screen";
            EXPECT_EQ(d.columnsOfOne, 0);
            EXPECT_LE(d.texels, 1);
            EXPECT_LE(d.rows, 1);
            EXPECT_TRUE(frame == whole) << "the pieces draw what the whole wall draws";
        }
        withoutStart = std::max(withoutStart, apart(whole, seamFrame(CUT_WITHOUT_START, start)).texels);
    }
    EXPECT_GE(withoutStart, 16) << "a seam shows without the start";
}

// The shipped world with its tree written out as tree.dat draws every
// frame of the demo as the built-in tree does.
TEST(BuiltWorld, TheShippedTreeAsATreeFileDrawsTheDemoAsTheBuiltInOne)
{
    TempDir dir;
    dir.copyShippedData();
    dir.write("shadow.fil", dir.read("demo.fil"));
    ASSERT_EQ(captured(dir, "", {"-r"}).status, 0);
    std::vector<std::vector<uint8_t>> builtIn = framesShown(dir);
    ASSERT_GT(builtIn.size(), 200u);

    BSPSetup();
    dir.write("tree.dat", treeText(BSPTree));
    RunResult r = captured(dir, "", {"-r"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(framesShown(dir) == builtIn);
    RunResult checked = worldcheck(dir);
    EXPECT_EQ(checked.status, 0) << checked.out;
}

TEST(BuiltWorld, AMalformedTreeOrAWallListWithoutOneIsRefusedByBoth)
{
    struct Case {
        const char *name;
        std::function<void(const TempDir &)> edit;
        std::string message;
    };
    const Case cases[] = {
        {"a wall in two leaves",
         [](const TempDir &dir) {
             std::string tree = dir.read("tree.dat");
             tree.replace(tree.find("leaf 3 4 6 7 8 9"), 16, "leaf 3 5 6 7 8 9 3");
             dir.write("tree.dat", tree);
         },
         "fatal error: TreeSetup: tree.dat line 9: wall 3 is listed in two leaves (line 8 lists it too)\n"},
        {"no tree.dat beside the 14 walls", [](const TempDir &dir) { fs::remove(dir.path() / "tree.dat"); },
         "fatal error: CreateWallList: 'wall.dat' holds 14 walls; the map draws walls 0 to 48\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        tinyWorld(dir);
        c.edit(dir);
        RunResult rendered = runProgram(renderBinary(), {}, dir.path(), {{"RENDER_KEYS", "0:01"}});
        EXPECT_EQ(rendered.status, 255);
        ASSERT_GE(rendered.out.size(), c.message.size()) << rendered.out;
        EXPECT_EQ(rendered.out.substr(rendered.out.size() - c.message.size()), c.message);
        RunResult checked = worldcheck(dir);
        EXPECT_EQ(checked.status, 255);
        EXPECT_EQ(checked.out, c.message);
    }
}

// The checker's findings on a built tree: the order within a leaf, a wall
// in the wrong leaf, a wall no leaf lists (a gap where it stood, or a post
// that only blocks).
TEST(BuiltWorld, TheCheckerFindsWhatIsWrongWithABuiltTree)
{
    struct Case {
        const char *name;
        std::string from, to; // in tree.dat, or wall.dat when `from` is empty
        int status;
        std::vector<std::string> told;
    };
    const Case cases[] = {
        {"the pillar's walls before the room's", "leaf 2 6 0 1 2 3 4 5", "leaf 2 6 3 4 5 0 1 2", 1,
         {" (leaf 2) is drawn over the nearer wall ", "  to mend: leaf 2 draws 3, 4, 5, 0, 1, 2 in that order: give "}},
        {"the north-east wall in the west leaf", "leaf 2 6 0 1 2 3 4 5      # west: the room's walls, then the pillar's\n"
                                                 "leaf 3 4 6 7 8 9",
         "leaf 2 7 0 1 2 3 4 5 6\nleaf 3 3 7 8 9", 1,
         {"\nwall 6 (200,300)-(400,300) lies outside the cell of leaf 2 (x <= 200, any y); it fits the cell of leaf 3; "}},
        {"a wall of the room in no leaf", "leaf 2 6 0 1 2 3 4 5", "leaf 2 5 0 2 3 4 5", 1,
         {"\nwall 1 (0,300)-(200,300): never drawn, blocks only\n", "\nthe start (100,60) lies outside the world: ",
          "; 1 wall never drawn\n"}},
        {"a post in no leaf", "", "300 250 300 280 30\n", 0,
         {"\nwall 14 (300,250)-(300,280): never drawn, blocks only\n", "\nworldcheck: all holds: ",
          "; 1 wall never drawn\n"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        tinyWorld(dir);
        if (c.from.empty()) {
            std::string walls = dir.read("wall.dat");
            dir.write("wall.dat", "15" + walls.substr(2) + c.to);
        } else {
            std::string tree = dir.read("tree.dat");
            ASSERT_NE(tree.find(c.from), std::string::npos);
            dir.write("tree.dat", tree.replace(tree.find(c.from), c.from.size(), c.to));
        }
        RunResult r = worldcheck(dir);
        EXPECT_EQ(r.status, c.status) << r.out;
        for (const std::string &line : c.told)
            EXPECT_TRUE(has(r, line)) << line << "\nin:\n" << r.out;
    }
}
