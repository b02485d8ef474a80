// worldcheck end to end: its map of a world, the walls it never draws,
// the textures, its line check of wall.dat, how it says to mend the drawing
// order, its command line, and its whole output for a few worlds. The
// faults it finds in a world are tested in test_world_e2e.cpp.
#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e.h"

namespace fs = std::filesystem;

namespace {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};

std::ostream &operator<<(std::ostream &out, const Rgb &c)
{
    return out << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
}

// The map's colours as a person sees them: DAC values scaled to 8 bits.
Rgb dac(int r, int g, int b)
{
    auto up = [](int v) { return static_cast<uint8_t>((v * 255 + 31) / 63); };
    return {up(r), up(g), up(b)};
}

const Rgb BACKGROUND = dac(3, 5, 10), REACHED = dac(9, 15, 22), SPLIT = dac(18, 26, 44), LEAF = dac(36, 46, 62),
          WALL = dac(60, 60, 58), UNDRAWN = dac(62, 40, 8), FAULT = dac(63, 12, 10), START = dac(63, 58, 12),
          WALK = dac(20, 58, 28);

// A map as worldcheck wrote it, with the mapping it printed.
struct Map {
    RunResult run;
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    int zoom = 0, units = 0, left = 0, top = 0;

    bool read(const fs::path &file)
    {
        size_t at = run.out.find("map: " + file.string() + ", ");
        if (at == std::string::npos)
            return false;
        std::string rest = run.out.substr(at + 7 + file.string().size());
        if (sscanf(rest.c_str(), "%d x %d pixels, %d for every %d units; its top left pixels show (%d,%d)", &width,
                   &height, &zoom, &units, &left, &top) != 6)
            return false;
        png_image image;
        memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, file.c_str()))
            return false;
        image.format = PNG_FORMAT_RGB;
        rgb.resize(PNG_IMAGE_SIZE(image));
        bool ok = png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
        ok = ok && int(image.width) == width && int(image.height) == height;
        png_image_free(&image);
        return ok;
    }

    // The middle of the map pixel that shows a world point.
    Rgb at(double x, double y) const
    {
        int px = zoom * static_cast<int>(std::lround((x - left) / units)) + zoom / 2;
        int py = zoom * static_cast<int>(std::lround((top - y) / units)) + zoom / 2;
        if (px < 0 || py < 0 || px >= width || py >= height)
            return {1, 2, 3};
        const uint8_t *p = rgb.data() + 3 * (static_cast<size_t>(width) * py + px);
        return {p[0], p[1], p[2]};
    }

    // Whether a dashed line shows the colour somewhere between two points.
    bool anyAlong(double x1, double y1, double x2, double y2, const Rgb &colour) const
    {
        for (int k = 0; k <= 40; k++)
            if (at(x1 + (x2 - x1) * k / 40, y1 + (y2 - y1) * k / 40) == colour)
                return true;
        return false;
    }

    // Whether the colour shows within r units of a point (a label, a path).
    bool anyNear(double x, double y, double r, const Rgb &colour) const
    {
        for (double dy = -r; dy <= r; dy += units)
            if (anyAlong(x - r, y + dy, x + r, y + dy, colour))
                return true;
        return false;
    }
};

Map drawMap(const TempDir &dir, const std::vector<std::string> &more = {})
{
    Map map;
    fs::path file = dir.path() / "map.png";
    std::vector<std::string> args = {dir.path().string(), "--step", "16", "--rays", "90", "--map", file.string()};
    args.insert(args.end(), more.begin(), more.end());
    map.run = runProgram(toolBinary("worldcheck"), args, dir.path(), {}, 240);
    EXPECT_TRUE(map.read(file)) << map.run.out << map.run.err;
    return map;
}

std::string wallFile(const std::vector<std::string> &walls)
{
    std::string text = std::to_string(walls.size()) + "\n\n";
    for (const std::string &w : walls)
        text += w + "\n";
    return text;
}

// A small world: a room in the cell of leaf 29 with a barrier in it (wall
// 49, never drawn), wall 44 outside the room and its cell, and in every
// other leaf one short stub that its other indices repeat.
std::vector<std::string> smallWorld()
{
    struct Leaf {
        int x, y;
        std::vector<int> walls;
    };
    const Leaf leaves[] = {
        {100, 450, {35, 0, 1, 2}}, {200, 450, {34}},        {200, 600, {32, 33}},     {200, 300, {3}},
        {200, 100, {4, 5, 6}},     {400, 300, {7, 8}},      {400, 600, {31, 30, 36}}, {600, 600, {29, 37}},
        {600, 300, {39, 9}},       {800, 600, {38, 28, 27}}, {800, 300, {26, 10, 11, 12}}, {1000, 40, {14, 15, 16}},
        {1000, 360, {25, 45}},     {1000, 500, {23, 24, 46}}, {1150, 500, {21, 22, 40, 47}}, {1300, 700, {19, 20, 41}},
        {1300, 500, {18, 42}},
    };
    std::vector<std::string> walls(50);
    for (const Leaf &l : leaves)
        for (int i : l.walls)
            walls[i] = std::to_string(l.x) + " " + std::to_string(l.y) + " " + std::to_string(l.x + 10) + " " +
                       std::to_string(l.y) + " 10";
    walls[43] = "900 100 900 300 200";
    walls[48] = "900 300 1160 300 260";
    walls[17] = "1160 300 1160 100 200";
    walls[13] = "1160 100 900 100 260";
    walls[44] = "950 340 990 340 40";
    walls[49] = "1000 150 1000 250 100";
    return walls;
}

// smallWorld's room grown into the cells of leaves 30 and 31, so that the
// five indices of leaf 29, the room's middle, hold its west wall, its east
// wall and the three given (for walls 13, 17 and 48), and barriers that
// keep the viewer from their backs.
std::vector<std::string> roomWithThree(const std::string &wall13, const std::string &wall17,
                                       const std::string &wall48, const std::vector<std::string> &barriers)
{
    std::vector<std::string> walls = smallWorld();
    walls.resize(49);
    walls.insert(walls.end(), barriers.begin(), barriers.end());
    walls[14] = "900 60 900 80 20";      // leaf 30: the west wall's foot,
    walls[15] = "1160 60 900 60 260";    // the south wall,
    walls[16] = "1160 80 1160 60 20";    // the east wall's foot
    walls[43] = "900 80 900 320 240";    // leaf 29: the west wall,
    walls[44] = "1160 320 1160 80 240";  // the east wall
    walls[25] = "900 320 1030 390 148";  // leaf 31: the roof's west half,
    walls[45] = "1030 390 1160 320 148"; // its east half
    walls[13] = wall13;
    walls[17] = wall17;
    walls[48] = wall48;
    return walls;
}

// Three posts facing south, the farther ones wider, so that from the south
// each is seen in front of the ones beyond it; the viewer stays south of them.
const std::string FAR_POST = "960 280 1100 280 140", MIDDLE_POST = "990 240 1070 240 80",
                  NEAR_POST = "1015 200 1045 200 30";
const std::vector<std::string> SOUTH_OF_THE_POSTS = {"1160 190 900 190 260"};

// The shipped palette with every value changed a little: all 256 colours differ.
std::string withOtherPalette(std::string pcx)
{
    for (size_t i = pcx.size() - 768; i < pcx.size(); i++)
        pcx[i] = static_cast<char>(pcx[i] ^ 4);
    return pcx;
}

bool has(const RunResult &r, const std::string &text)
{
    return r.out.find(text) != std::string::npos;
}

// The shipped walls with a fault of each kind the look round finds: a back
// shown, a gap the viewer walks out through, far drawn over near, a wall
// past its cell, and a wall never drawn.
std::string faultyWalls(const std::string &shipped)
{
    std::vector<std::string> walls = lines(shipped);
    auto wall = [&](size_t i) -> std::string & { return walls.at(i + 2); }; // after the count and the empty line
    wall(1) = "160 680 160 560 120";                                        // the screen's east face, turned round
    wall(5) = "40 0 40 236 236";                                            // 4 short of the Cellar's corner
    std::swap(wall(12), wall(26));
    wall(34) = "360 520 360 380 120";
    walls.at(0) = "50";
    walls.push_back("1000 150 1000 250 100");
    std::string text;
    for (const std::string &w : walls)
        text += w + "\n";
    return text;
}

// The shipped walls with the Cellar's west wall and the Diamond Room's east
// wall taken down: each index keeps the ends of a wall listed before it in
// its leaf, so that it draws and blocks nothing.
std::string gappedWalls(const std::string &shipped)
{
    std::vector<std::string> walls = lines(shipped);
    auto wall = [&](size_t i) -> std::string & { return walls.at(i + 2); };
    wall(5) = wall(4);
    wall(18) = wall(42);
    std::string text;
    for (const std::string &w : walls)
        text += w + "\n";
    return text;
}

} // namespace

TEST(WorldMap, OfTheShippedWorld)
{
    TempDir dir;
    dir.copyShippedData();
    Map map = drawMap(dir);
    ASSERT_EQ(map.run.status, 0) << map.run.out;
    EXPECT_EQ(map.width, 960);
    EXPECT_EQ(map.height, 600);
    EXPECT_EQ(map.at(280, 430), START) << "the start";
    EXPECT_EQ(map.at(1000, 0), WALL) << "the Pyramid Hall's south wall";
    EXPECT_EQ(map.at(40, 120), WALL) << "the Cellar's west wall";
    EXPECT_EQ(map.at(600, 150), REACHED) << "the South Court";
    EXPECT_EQ(map.at(640, 600), BACKGROUND) << "the solid between the court and the gallery";
    EXPECT_TRUE(map.anyAlong(720, 50, 720, 150, SPLIT)) << "the split x = 720";
    EXPECT_TRUE(map.anyNear(191, 111, 30, LEAF)) << "the number of leaf 22";
    // North is up and east to the right, as the headings run.
    EXPECT_EQ(map.at(1200, 800), WALL) << "the Diamond Room's north wall";
    EXPECT_EQ(map.at(1200, 0), WALL) << "the Pyramid Hall's south wall below it";
    EXPECT_LT(map.top - 800, map.top - 0);
}

TEST(WorldMap, OfASmallWorldWithItsFaults)
{
    TempDir dir;
    dir.copyShippedData();
    dir.write("wall.dat", wallFile(smallWorld()));
    dir.write("render.cfg", "1100\n200\n270\n");
    dir.write("wall.pcx", withOtherPalette(dir.read("wall.pcx")));
    Map map = drawMap(dir);
    EXPECT_EQ(map.run.status, 1) << map.run.out;
    EXPECT_EQ(map.width, 960);
    EXPECT_EQ(map.height, 600);
    EXPECT_EQ(map.at(1100, 200), START);
    EXPECT_EQ(map.at(900, 200), WALL) << "the room's west wall";
    EXPECT_EQ(map.at(1050, 100), WALL) << "the room's south wall";
    EXPECT_TRUE(map.anyAlong(950, 340, 990, 340, FAULT)) << "wall 44, outside its cell";
    EXPECT_TRUE(map.anyAlong(1000, 150, 1000, 250, UNDRAWN)) << "wall 49, never drawn";
    EXPECT_EQ(map.at(1050, 200), REACHED) << "inside the room";
    EXPECT_EQ(map.at(1050, 50), BACKGROUND) << "beyond the room's south wall";

    EXPECT_TRUE(has(map.run, "\nwall 49 (1000,150)-(1000,250): never drawn, blocks only\n")) << map.run.out;
    EXPECT_TRUE(has(map.run, "\nwall 44 (950,340)-(990,340) lies outside the cell of leaf 29 (x >= 880, 80 <= y <= "
                             "320); it fits the cell of leaf 31; leaf 31, which lists 25, 45 (free: 45)\n"))
        << map.run.out;
    EXPECT_TRUE(has(map.run, "\nwall.pcx: its palette differs from that of ceiling.pcx, the one in force, in 256 of "
                             "256 colours, "))
        << map.run.out;
    EXPECT_TRUE(has(map.run, " it uses: it shows in the colours of ceiling.pcx\n")) << map.run.out;
    EXPECT_TRUE(has(map.run, "\nworldcheck: 2 problems; 1 wall never drawn\n")) << map.run.out;
}

TEST(WorldMap, AWorldAsWideAsTheLoadersAllowFitsFarFromTheSplits)
{
    TempDir dir;
    dir.copyShippedData();
    const char *room[] = {"-15000 -15000 -15000 -13800 64", "-15000 -13800 -13800 -13800 64",
                          "-13800 -13800 -13800 -15000 64", "-13800 -15000 -15000 -15000 64"};
    std::vector<std::string> walls;
    for (int i = 0; i < 49; i++)
        walls.push_back(room[i % 4]);
    dir.write("wall.dat", wallFile(walls));
    dir.write("render.cfg", "-14400\n-14400\n0\n");
    Map map = drawMap(dir);
    EXPECT_EQ(map.run.status, 1) << "its walls lie outside their cells";
    EXPECT_EQ(map.width, 960);
    EXPECT_EQ(map.at(-14400, -14400), START);
    for (auto [x, y] : {std::pair{-15000, -15000}, {-15000, -13800}, {-13800, -13800}, {-13800, -15000}})
        EXPECT_EQ(map.at(x, y), FAULT) << "corner (" << x << "," << y << ")";
    EXPECT_TRUE(map.anyNear(-14400, -14400, 60, LEAF)) << "the number of leaf 22, the only cell, in its middle";
}

TEST(WorldMap, ShowsTheWalkOfARecording)
{
    TempDir dir;
    dir.copyShippedData();
    fs::copy_file(dir.path() / "demo.fil", dir.path() / "shadow.fil");
    Map map = drawMap(dir, {"--walk", (dir.path() / "demo.fil").string()});
    ASSERT_EQ(map.run.status, 0) << map.run.out;
    int frames = 0, x0 = 0, y0 = 0, x = 0, y = 0;
    size_t at = map.run.out.find("walk: ");
    ASSERT_NE(at, std::string::npos) << map.run.out;
    ASSERT_EQ(sscanf(map.run.out.c_str() + at, "walk: %d frames from (%d,%d) to (%d,%d)", &frames, &x0, &y0, &x, &y),
              5);
    EXPECT_EQ(x0, 280);
    EXPECT_EQ(y0, 430);
    // Where render's own replay of it ends.
    RunResult replay = runProgram(renderBinary(), {"-r"}, dir.path(), {{"RENDER_TIMER", "1"}});
    ASSERT_EQ(replay.status, 0) << replay.err;
    EXPECT_NE(replay.out.find("End position = (" + std::to_string(x) + "," + std::to_string(y) + ")\n" +
                              std::to_string(frames) + " frames"),
              std::string::npos)
        << replay.out;
    EXPECT_EQ(map.at(x, y), WALK) << "the end of the walk";
    EXPECT_TRUE(map.anyNear(620, 730, 30, WALK)) << "along the North Gallery";
    EXPECT_FALSE(map.anyNear(620, 500, 30, WALK)) << "nowhere near the South Court's north wall";
}

// tests/data/tiny_built, a room round a pillar split at x = 200 and, east
// of that, at y = 150, with a post that no leaf lists.
TEST(WorldMap, OfABuiltWorldItsSplitsCellsAndAWallNoLeafLists)
{
    TempDir dir;
    dir.copyShippedData();
    const fs::path tiny = sourceDir() / "tests" / "data" / "tiny_built";
    dir.write("wall.dat", "15" + readFile(tiny / "wall.dat").substr(2) + "300 250 300 280 30\n");
    for (const char *name : {"tree.dat", "render.cfg"})
        dir.write(name, readFile(tiny / name));
    Map map = drawMap(dir);
    ASSERT_EQ(map.run.status, 0) << map.run.out;
    EXPECT_TRUE(has(map.run, "\nworldcheck: all holds: ")) << map.run.out;
    EXPECT_EQ(map.at(100, 60), START);
    EXPECT_EQ(map.at(0, 150), WALL) << "the west wall";
    EXPECT_EQ(map.at(300, 300), WALL) << "the north wall, east of its cut";
    EXPECT_EQ(map.at(190, 130), WALL) << "the pillar";
    EXPECT_EQ(map.at(100, 100), REACHED);
    EXPECT_TRUE(map.anyAlong(300, 250, 300, 280, UNDRAWN)) << "the post";
    EXPECT_TRUE(map.anyAlong(200, 10, 200, 120, SPLIT)) << "the split x = 200";
    EXPECT_TRUE(map.anyAlong(240, 150, 390, 150, SPLIT)) << "the split y = 150 east of it";
    EXPECT_FALSE(map.anyAlong(10, 150, 170, 150, SPLIT)) << "and not west of it";
    for (auto [x, y] : {std::pair{100, 150}, {300, 225}, {300, 75}})
        EXPECT_TRUE(map.anyNear(x, y, 30, LEAF)) << "a cell's number near (" << x << "," << y << ")";
}

TEST(WorldCheck, TellsWhatTheTexturesBecome)
{
    using Edit = std::function<void(const TempDir &)>;
    auto setByte = [](const char *file, size_t at, char value) {
        return [=](const TempDir &dir) {
            std::string bytes = dir.read(file);
            bytes[at] = value;
            dir.write(file, bytes);
        };
    };
    struct Case {
        const char *name;
        Edit edit;
        int status;
        std::string expected;
    };
    const std::string refused = ": render ends at start-up, it reads only 8-bit PCX pictures in one plane\n";
    const Case cases[] = {
        {"the shipped ones", [](const TempDir &) {}, 0,
         "wall.pcx: 8-bit PCX, 64 x 64, used as it is\n"
         "floor.pcx: 8-bit PCX, 128 x 128, resampled to 64 x 64: every 2nd column, every 2nd row\n"
         "ceiling.pcx: 8-bit PCX, 64 x 64, used as it is\n"
         "wall.pcx: its palette is that of ceiling.pcx, the one in force\n"
         "floor.pcx: its palette is that of ceiling.pcx, the one in force\n"},
        {"a ceiling of 24 bits", setByte("ceiling.pcx", 3, 24), 1,
         "ceiling.pcx has 24 bits per pixel in 1 plane, not 8 bits in one plane" + refused},
        {"a floor in two planes", setByte("floor.pcx", 65, 2), 1,
         "floor.pcx has 8 bits per pixel in 2 planes, not 8 bits in one plane" + refused},
        {"no wall texture", [](const TempDir &dir) { fs::remove(dir.path() / "wall.pcx"); }, 1,
         "wall.pcx cannot be opened" + refused},
        {"a wall of another size",
         [](const TempDir &dir) {
             std::string pcx(128, '\0');
             pcx[0] = 10, pcx[1] = 5, pcx[2] = 1, pcx[3] = 8, pcx[8] = 99, pcx[10] = 36, pcx[65] = 1, pcx[66] = 100;
             std::string ceiling = dir.read("ceiling.pcx");
             dir.write("wall.pcx", pcx + std::string(100 * 37, '\x07') + '\x0C' + ceiling.substr(ceiling.size() - 768));
         },
         0, "wall.pcx: 8-bit PCX, 100 x 37, resampled to 64 x 64: 64 of its 100 columns, each row 1 or 2 times\n"},
        {"a floor whose palette differs where it draws nothing",
         [](const TempDir &dir) {
             std::string floor = dir.read("floor.pcx");
             floor[floor.size() - 3] = static_cast<char>(floor[floor.size() - 3] ^ 4); // red of colour 255
             dir.write("floor.pcx", floor);
         },
         0,
         "floor.pcx: its palette differs from that of ceiling.pcx, the one in force, in 1 of 256 colours, none of "
         "which it uses\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.copyShippedData();
        c.edit(dir);
        RunResult r = runProgram(toolBinary("worldcheck"), {dir.path().string(), "--step", "32", "--rays", "36"},
                                 dir.path(), {}, 240);
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_TRUE(has(r, "\n" + c.expected)) << r.out;
        EXPECT_TRUE(has(r, c.status ? "\nworldcheck: 1 problem\n" : "\nworldcheck: all holds: ")) << r.out;
    }
}

// render reads wall.dat as one stream of numbers; the checker reads it line
// by line first, names each line that holds no whole wall and stops there,
// since every wall after such a line is read from the wrong numbers.
TEST(WorldCheck, NamesTheLineOfWallDatThatHoldsNoWholeWall)
{
    using Lines = std::vector<std::string>;
    using Edit = std::function<std::string(Lines)>;
    auto joined = [](const Lines &l, const char *end) {
        std::string text;
        for (const std::string &line : l)
            text += line + end;
        return text;
    };
    // Wall i of the shipped file, after its count and the empty line.
    auto withWall = [&](std::vector<std::pair<size_t, std::string>> walls) {
        return [=](Lines l) {
            for (const auto &[i, text] : walls)
                l.at(i + 2) = text;
            return joined(l, "\n");
        };
    };
    const std::string stops = "; render reads wall.dat as one stream of numbers, so the walls after such a line are "
                              "not those of their lines: nothing else is checked\n";
    struct Case {
        const char *name;
        Edit edit;
        int status;
        std::string expected; // the whole report where the check stops, else a line of it
    };
    const Case cases[] = {
        {"a number missing", withWall({{6, "40 240 360 240"}}), 1,
         "wall.dat line 9, wall 6: 4 numbers, a wall has 5 (x1 y1 x2 y2 texture-span)\nworldcheck: 1 problem" + stops},
        {"a number too many", withWall({{6, "40 240 360 240 320 7"}}), 1,
         "wall.dat line 9, wall 6: 6 numbers, a wall has 5 (x1 y1 x2 y2 texture-span)\nworldcheck: 1 problem" + stops},
        {"the last wall a number short", withWall({{48, "1120 220 1020 120"}}), 1,
         "wall.dat line 51, wall 48: 4 numbers, a wall has 5 (x1 y1 x2 y2 texture-span)\nworldcheck: 1 problem" +
             stops},
        {"a wall of one number", withWall({{0, "40"}}), 1,
         "wall.dat line 3, wall 0: 1 number, a wall has 5 (x1 y1 x2 y2 texture-span)\nworldcheck: 1 problem" + stops},
        {"two walls wrong",
         withWall({{3, "360 400 40 400"}, {30, "520 660 400 660 120 0"}}), 1,
         "wall.dat line 6, wall 3: 4 numbers, a wall has 5 (x1 y1 x2 y2 texture-span)\n"
         "wall.dat line 33, wall 30: 6 numbers, a wall has 5 (x1 y1 x2 y2 texture-span)\nworldcheck: 2 problems" +
             stops},
        {"a letter for a digit", withWall({{6, "40 240 36O 240 320"}}), 1,
         "wall.dat line 9, wall 6: \"36O\" is not a number\nworldcheck: 1 problem" + stops},
        {"the count with a wall's first number",
         [&](Lines l) {
             l[0] += " 40";
             return joined(l, "\n");
         },
         1, "wall.dat line 1: 2 numbers, the first line holds the count of walls alone\nworldcheck: 1 problem" + stops},
        // Read by render as the shipped file is: the check goes on.
        {"a mark first, CRLF line ends, tabs and blank lines",
         [&](Lines l) {
             l[2] = "40\t400 40\t800 400";
             l.insert(l.begin() + 20, "");
             return "\xEF\xBB\xBF" + joined(l, "\r\n");
         },
         0, "worldcheck: all holds: "},
        {"CR line ends", [&](const Lines &l) { return joined(l, "\r"); }, 0, "worldcheck: all holds: "},
        {"walls past the count",
         [&](Lines l) {
             l.push_back("1000 150 1000 250 100");
             l.push_back("");
             l.push_back("1000 150 1000 250 100");
             return joined(l, "\n");
         },
         1,
         "\nwall.dat lines 52 to 54 hold walls past the 49 its first line counts: render never reads them\n"
         "worldcheck: 1 problem\n"},
    };
    const Lines shipped = lines(readFile(sourceDir() / "data" / "wall.dat"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.copyShippedData();
        dir.write("wall.dat", c.edit(shipped));
        RunResult r = runProgram(toolBinary("worldcheck"), {dir.path().string(), "--step", "64", "--rays", "8"},
                                 dir.path(), {}, 240);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        if (c.expected.compare(0, 9, "wall.dat ") == 0)
            EXPECT_EQ(r.out, c.expected);
        else
            EXPECT_TRUE(has(r, c.expected)) << r.out;
        EXPECT_EQ(r.err, "");
    }
}

// Each fault of the drawing order comes with its mending, which, where it
// can be done, is done here and the world checked again: the fault is gone.
TEST(WorldCheck, SaysHowToMendEachDrawingOrderFault)
{
    struct Case {
        const char *name;
        std::vector<std::string> walls;
        std::string start; // render.cfg
        std::string mend;  // the line after the fault's
    };
    std::vector<std::string> shipped = lines(readFile(sourceDir() / "data" / "wall.dat"));
    shipped.erase(shipped.begin(), shipped.begin() + 2);
    std::vector<std::string> swappedInLeaf = shipped, outsideItsCell = shipped;
    std::swap(swappedInLeaf[12], swappedInLeaf[26]);
    outsideItsCell[34] = "360 520 360 380 120";
    const std::string shippedStart = readFile(sourceDir() / "data" / "render.cfg");
    const Case cases[] = {
        {"two walls of one leaf swapped", swappedInLeaf, shippedStart,
         "  to mend: swap walls 12 and 26 (leaf 28 draws 26, 10, 11, 12 in that order)\n"},
        {"the near post listed before the middle one",
         roomWithThree(FAR_POST, MIDDLE_POST, NEAR_POST, SOUTH_OF_THE_POSTS), "1030\n120\n0\n", ""},
        {"the middle post listed after the near one",
         roomWithThree(FAR_POST, NEAR_POST, MIDDLE_POST, SOUTH_OF_THE_POSTS), "1030\n120\n0\n",
         "  to mend: swap walls 17 and 48 (leaf 29 draws 43, 44, 13, 17, 48 in that order)\n"},
        // No swap of the far post with another keeps all three in order.
        {"the far post listed last", roomWithThree(MIDDLE_POST, NEAR_POST, FAR_POST, SOUTH_OF_THE_POSTS),
         "1030\n120\n0\n",
         "  to mend: leaf 29 draws 43, 44, 13, 17, 48 in that order: give 13, 17, 48 the walls now numbered 48, 13, "
         "17\n"},
        // Round a viewer held in their middle, each in front of the next: no
        // order draws them right.
        {"three walls round the viewer like the blades of a fan",
         roomWithThree("979 261 1060 200 64", "1003 125 1015 226 64", "1109 214 1015 174 64",
                       {"1020 190 1020 210 20", "1020 210 1040 210 20", "1040 210 1040 190 20",
                        "1040 190 1020 190 20"}),
         "1030\n200\n0\n",
         "  to mend: no order of leaf 29's list draws the nearer wall last from every place the viewer reaches, as "
         "walls 13, 17, 48 hide each other in turn: one of them belongs in another cell\n"},
        {"a wall drawn by a leaf whose cell does not hold it", outsideItsCell, shippedStart,
         "  to mend: wall 34 lies outside the cell of leaf 19, which lists it; it fits the cell of leaf 23; leaf 23, "
         "which lists 7, 8 (none free)\n"},
    };
    auto check = [](const std::vector<std::string> &walls, const std::string &start) {
        TempDir dir;
        dir.copyShippedData();
        dir.write("wall.dat", wallFile(walls));
        dir.write("render.cfg", start);
        return runProgram(toolBinary("worldcheck"), {dir.path().string(), "--step", "16", "--rays", "90"},
                          dir.path(), {}, 240);
    };
    // A fault's line and the one after it, and what the mending says to do.
    const std::regex fault("\nwall \\d+ \\(leaf \\d+\\) is drawn over the nearer wall [^\n]*\n([^\n]*\n)");
    const std::regex swap("  to mend: swap walls (\\d+) and (\\d+) .*\n");
    const std::regex give(".*: give ([\\d, ]+) the walls now numbered ([\\d, ]+)\n");
    auto numbers = [](const std::string &text) {
        std::vector<size_t> found;
        std::istringstream in(text);
        for (std::string n; std::getline(in, n, ',');)
            found.push_back(std::stoul(n));
        return found;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = check(c.walls, c.start);
        std::smatch m;
        if (c.mend.empty()) {
            EXPECT_FALSE(std::regex_search(r.out, m, fault)) << r.out;
            EXPECT_EQ(r.status, 0) << r.out;
            continue;
        }
        ASSERT_TRUE(std::regex_search(r.out, m, fault)) << r.out;
        EXPECT_EQ(m[1].str(), c.mend) << r.out;
        std::vector<std::string> mended = c.walls;
        std::smatch how;
        std::string mend = m[1].str();
        if (std::regex_match(mend, how, swap)) {
            std::swap(mended.at(std::stoul(how[1])), mended.at(std::stoul(how[2])));
        } else if (std::regex_match(mend, how, give)) {
            std::vector<size_t> places = numbers(how[1]), from = numbers(how[2]);
            ASSERT_EQ(places.size(), from.size());
            for (size_t k = 0; k < places.size(); k++)
                mended.at(places[k]) = c.walls.at(from[k]);
        } else {
            continue; // a wall to move into another cell: no index of the tree takes it here
        }
        RunResult again = check(mended, c.start);
        EXPECT_EQ(again.out.find("is drawn over the nearer wall"), std::string::npos) << "mended:\n" << again.out;
        EXPECT_EQ(again.status, 0) << again.out;
    }
}

TEST(WorldCheck, RefusesAWrongCommandLine)
{
    TempDir dir;
    dir.copyShippedData();
    const std::vector<std::string> wrong[] = {
        {},
        {dir.path().string(), "--steps", "8"},
        {dir.path().string(), "--step"},
        {dir.path().string(), "--rays", "0"},
        {dir.path().string(), "--step", "8x"},
    };
    for (const auto &args : wrong) {
        SCOPED_TRACE(args.size() > 1 ? args[1] : "no arguments");
        RunResult r = runProgram(toolBinary("worldcheck"), args, dir.path());
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "usage: worldcheck DIR [--step N] [--rays N] [--map FILE.png] [--walk RECORDING]\n");
    }
    RunResult r = runProgram(toolBinary("worldcheck"), {dir.path().string(), "--walk", "none.fil"}, dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "worldcheck: cannot read the recording none.fil\n");
    r = runProgram(toolBinary("worldcheck"), {dir.path().string(), "--step", "32", "--map", "no/such/map.png"},
                   dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "worldcheck: cannot write the map no/such/map.png\n");
}

// The whole report and the map, byte for byte as kept in
// tests/data/worldcheck/: any change to what the checker tells is made
// there on purpose (run the case's command line in a directory laid out
// as here, and look at the map).
class KeptWorldCheck : public testing::Test {
protected:
    void SetUp() override
    {
        fs::copy(sourceDir() / "data", dir.path() / "data");
        for (const char *world : {"cloister", "faulty", "gaps"})
            fs::copy(sourceDir() / "data", dir.path() / world);
        for (const char *name : {"wall.dat", "render.cfg"})
            fs::copy_file(cloister / name, dir.path() / "cloister" / name, fs::copy_options::overwrite_existing);
        dir.write("faulty/wall.dat", faultyWalls(dir.read("data/wall.dat")));
        dir.write("gaps/wall.dat", gappedWalls(dir.read("data/wall.dat")));
    }

    // Runs worldcheck in the directory; kept names NAME.txt, the report,
    // and NAME.png, the map when one is asked for.
    void expectKept(const std::vector<std::string> &args, const std::string &kept, int status) const
    {
        SCOPED_TRACE(kept);
        const fs::path keptDir = sourceDir() / "tests" / "data" / "worldcheck";
        fs::remove(dir.path() / "map.png");
        RunResult r = runProgram(toolBinary("worldcheck"), args, dir.path(), {}, 240);
        EXPECT_EQ(r.status, status);
        EXPECT_EQ(r.out, readFile(keptDir / (kept + ".txt")));
        EXPECT_EQ(r.err, "");
        bool mapped = std::find(args.begin(), args.end(), "--map") != args.end();
        EXPECT_EQ(dir.exists("map.png"), mapped);
        if (mapped) {
            EXPECT_TRUE(dir.read("map.png") == readFile(keptDir / (kept + ".png")))
                << "map.png is not " << kept << ".png byte for byte";
        }
    }

    // A map on a coarser grid than the report's, to keep the sanitized run short.
    static std::vector<std::string> mapOf(const std::string &world, const std::string &walk)
    {
        return {world, "--step", "16", "--rays", "90", "--map", "map.png", "--walk", walk};
    }

    TempDir dir;
    const fs::path cloister = sourceDir() / "tests" / "data" / "cloister";
};

TEST_F(KeptWorldCheck, ReportOfTheShippedWorldOnTheFullGrid)
{
    expectKept({"data"}, "shipped", 0);
}

// Kept as the checker told it when every escaping ray still walked its
// whole length: stopping rays at the world's box changes none of it.
TEST_F(KeptWorldCheck, ReportOfAWorldWithGapsInTwoOuterWalls)
{
    expectKept({"gaps", "--step", "16", "--rays", "90"}, "gaps", 1);
}

TEST_F(KeptWorldCheck, MapsOfThreeWorlds)
{
    expectKept(mapOf("data", "data/demo.fil"), "shipped_map", 0);
    expectKept(mapOf("cloister", (cloister / "walk.fil").string()), "cloister_map", 0);
    expectKept(mapOf("faulty", "data/demo.fil"), "faulty_map", 1);
}
