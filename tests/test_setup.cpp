// The start position, the tables and the wall list: what the loaders read,
// and what they refuse before anything is hooked; and the textures that
// graphinit loads.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cstdio>
#include <dirent.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "../pc/machine.h"
#include "../src/render.h"
#include "e2e.h"
#include "heap_limit.h"
#include "program_state.h"
#include "refusal.h"

namespace {

// The walls of a file: a count, an empty line, one wall a line.
std::string wallFile(const std::vector<std::string> &walls, const std::string &eol = "\n")
{
    // Only the count is followed by a second line end. The count comes from the list itself, so a
    // file made here never disagrees with the walls it holds; tests that need such a file write it
    // by hand.
    std::string text = std::to_string(walls.size()) + eol + eol;
    for (const std::string &w : walls)
        text += w + eol;
    return text;
}

// As many small walls as the tree names, after the given first ones.
std::vector<std::string> treeWalls(std::vector<std::string> first = {})
{
    // Filler wall i runs from (i,10) to (i,20) with span 64, so wall 30 reads "30 10 30 20 64" and
    // can be found by its text. Walls passed in keep the lowest indices, and a list that is
    // already long enough comes back unchanged.
    while (first.size() < TREE_WALLS)
        first.push_back(std::to_string(first.size()) + " 10 " + std::to_string(first.size()) + " 20 64");
    return first;
}

// Each line feed gains a carriage return in front, so the input must have bare line feeds; text
// that already had CR LF would end up with two carriage returns.
std::string crlf(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out + '\x1A'; // as DOS editors end a file
}

// The count includes "." and ".." and the descriptor that opendir itself holds, so it means
// nothing alone. Compare two calls: the same extras are in both, and a difference is a file left
// open or closed in between.
int openFiles()
{
    int n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (readdir(d))
            n++;
        closedir(d);
    }
    return n;
}

struct Refusal {
    std::string text; // the file, or empty for none
    std::string message;
};

// The loaders open their files by bare name, so each test runs with a temporary directory of its
// own as the working directory. That is state of the whole process, and TearDown has to put it
// back.
class WorldFiles : public ProgramState {
protected:
    void SetUp() override
    {
        // Given a null buffer, getcwd allocates the string with malloc, so it is copied into saved
        // and then freed.
        char *cwd = getcwd(nullptr, 0);
        saved = cwd;
        free(cwd);
        // A fatal failure in SetUp makes gtest skip the test body, so no test writes or removes
        // files in the directory the run was started from.
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        startEmpty();
        // CreateWallList measures the start position together with the walls, so a position left
        // by an earlier test could get a good wall file refused.
        xPos = yPos = viewAngle = 0;
    }
    void TearDown() override
    {
        releaseLoaded();
        // The working directory moves back here, before the dir member is destroyed along with the
        // fixture.
        EXPECT_EQ(chdir(saved.c_str()), 0);
    }
    void write(const std::string &name, const std::string &text) { dir.write(name, text); }

    // load refuses each version of file with its message.
    void expectRefusals(const char *file, void (*load)(), const std::vector<Refusal> &cases)
    {
        for (const Refusal &c : cases) {
            SCOPED_TRACE(c.message + " from " + c.text.substr(0, 40));
            // The file of the previous case goes first; otherwise a case with empty text, which
            // stands for a missing file, would read the old one.
            std::remove(file);
            if (!c.text.empty())
                write(file, c.text);
            EXPECT_REFUSED(load(), c.message);
        }
    }

    TempDir dir;
    std::string saved;
};

using SetupFile = WorldFiles;

TEST_F(SetupFile, ReadsStartPositionAndAngle)
{
    // The usual layout, values on one line, and a file saved on DOS.
    for (const std::string &text : {std::string("100\n200\n90\n"), std::string("100 200   90"), crlf("100\n200\n90\n")}) {
        SCOPED_TRACE(text);
        write("render.cfg", text);
        ::Setup();
        // Positions are held as 16.16 fixed point: 100 * 65536 = 6553600 and 200 * 65536 =
        // 13107200. The angle stays in whole degrees.
        EXPECT_EQ(xPos, 6553600);
        EXPECT_EQ(yPos, 13107200);
        EXPECT_EQ(viewAngle, 90);
    }
    // Both ends of the accepted range: -32768 * 65536 is exactly INT32_MIN, and 32767 is the
    // largest whole number that still fits in 32 bits after the shift. 359 is the last index of
    // the angle tables.
    write("render.cfg", "-32768\n32767\n359\n");
    ::Setup();
    EXPECT_EQ(xPos, INT32_MIN);
    EXPECT_EQ(yPos, 32767 << 16);
    EXPECT_EQ(viewAngle, 359);
}

TEST_F(SetupFile, RefusesWhatWouldOverflowOrIndexOutsideTheTables)
{
    // The two huge numbers are 2^32 + 90 and 2^32 + 100. Cut to 32 bits they would turn into the
    // valid values 90 and 100, so they show that the range is checked on the full number, which
    // the message also prints.
    const std::vector<Refusal> refusals = {
        {"", "SetupTables: Cannot open 'render.cfg' file\n"},
        {"100\n200\n", "Setup: 'render.cfg' must hold the start x, the start y and the view angle\n"},
        {"100 x 90", "Setup: 'render.cfg' must hold the start x, the start y and the view angle\n"},
        {"100 200 360", "Setup: start angle 360 in 'render.cfg' lies outside 0..359\n"},
        {"100 200 -1", "Setup: start angle -1 in 'render.cfg' lies outside 0..359\n"},
        {"100 200 4294967386", "Setup: start angle 4294967386 in 'render.cfg' lies outside 0..359\n"},
        {"32768 0 0", "Setup: start position (32768,0) in 'render.cfg' lies outside -32768..32767\n"},
        {"0 -32769 0", "Setup: start position (0,-32769) in 'render.cfg' lies outside -32768..32767\n"},
        {"4294967396 0 0", "Setup: start position (4294967396,0) in 'render.cfg' lies outside -32768..32767\n"},
    };
    expectRefusals("render.cfg", ::Setup, refusals);
}

using TablesFile = WorldFiles;

// Values that tell every entry apart: Sin i, Cos -i, Tan 7i, colCos 65536 - i.
std::string numberedTables(int values = TRIG_VALUES)
{
    // The file order is 360 triples of Sin, Cos and Tan, 1080 values in all, followed by 160
    // values of colCos, which makes 1240.
    std::string text;
    for (int k = 0; k < values; k++) {
        // For k = 10 and k = 11, i is 3 and the values are -3 for Cos[3] and 21 for Tan[3]; k =
        // 1085 gives i = 5 and 65531 for the column table. All the values stay within the ranges
        // the loader accepts.
        int i = k < 1080 ? k / 3 : k - 1080;
        long v = k >= 1080 ? 65536 - i : k % 3 == 0 ? i : k % 3 == 1 ? -i : 7 * i;
        text += std::to_string(v) + "\n";
    }
    return text;
}

TEST_F(TablesFile, FillsTheTablesAndMirrorsTheColumns)
{
    for (bool dos : {false, true}) {
        SCOPED_TRACE(dos ? "CR LF" : "LF");
        write("trig.dat", dos ? crlf(numberedTables()) : numberedTables());
        // SetupTables goes on to load the walls, so it needs a good wall.dat as well.
        write("wall.dat", wallFile(treeWalls()));
        SetupTables();
        for (int i = 0; i < 360; i++) {
            ASSERT_EQ(Sin[i], i);
            ASSERT_EQ(Cos[i], -i);
            ASSERT_EQ(Tan[i], 7 * i);
        }
        // The 160 stored values fill 320 columns from the middle outwards: value 0 goes to columns
        // 160 and 159, value 159 to columns 319 and 0.
        for (int i = 0; i < 160; i++) {
            ASSERT_EQ(colCos[160 + i], 65536 - i);
            ASSERT_EQ(colCos[159 - i], 65536 - i);
        }
        // It ends by loading the walls.
        EXPECT_EQ(wallList.count, TREE_WALLS);
    }
}

TEST_F(TablesFile, RefusesShortGarbledAndOutOfRangeTables)
{
    // With good walls in place, a refusal can only be about trig.dat.
    write("wall.dat", wallFile(treeWalls()));
    std::string tables = numberedTables();
    std::string sinTooBig = tables;
    // The text starts 0, 0, 0, 1, -1, 7, 2, -2, 14, 3, so the first line holding just 3 is Sin[3].
    // The + 1 steps over the line feed that the search matched in front of it.
    sinTooBig.replace(sinTooBig.find("\n3\n") + 1, 1, "70000"); // Sin[3]
    // Messages number the values from 1: the x in the third case is value 5. The last case cuts
    // six characters, "65377" and its line feed, and puts -1 in place of the final value, which
    // belongs to column 319.
    const std::vector<Refusal> refusals = {
        {"", "SetupTables: Cannot open 'trig.dat' file\n"},
        {numberedTables(TRIG_VALUES - 1), "SetupTables: value 1240 of 1240 in 'trig.dat' is missing or not a number\n"},
        {"0 65536 0 1745 x", "SetupTables: value 5 of 1240 in 'trig.dat' is missing or not a number\n"},
        {sinTooBig, "SetupTables: Sin[3] = 70000 in 'trig.dat' lies outside -65536..65536\n"},
        {tables.substr(0, tables.size() - 6) + "-1\n", "SetupTables: colCos[319] = -1 in 'trig.dat' lies outside 0..65536\n"},
    };
    expectRefusals("trig.dat", SetupTables, refusals);
}

using WallFile = WorldFiles;

TEST_F(WallFile, ReadsWallsInFileOrderWithTheSpanFirst)
{
    // The two walls of the usual example, among as many as the tree needs.
    std::vector<std::string> walls = treeWalls({"0 0 100 0 64", "100 0 100 100 128"});
    // The tree names walls 0 to 48, so this one gets index 49 and brings the count to 50: walls
    // beyond those the tree needs are still loaded.
    walls.push_back("-5 -6 -7 -8 -9"); // a wall the tree never draws
    const std::string usual = wallFile(walls);
    // The same numbers with blanks as the only separators: the loader must go by the order of the
    // numbers and not by lines.
    std::string oneLine = std::to_string(walls.size());
    for (const std::string &w : walls)
        oneLine += "  " + w;
    for (const std::string &text : {usual, oneLine, crlf(usual)}) {
        SCOPED_TRACE(text.substr(0, 40));
        write("wall.dat", text);
        int before = openFiles();
        CreateWallList();
        EXPECT_EQ(openFiles(), before) << "wall.dat is closed after reading";
        ASSERT_EQ(wallList.count, 50);
        const Wall &a = wallList.walls[0], &b = wallList.walls[1], &last = wallList.walls[49];
        // A file line gives x1 y1 x2 y2 and then the span, while the comparison puts the span
        // first: "0 0 100 0 64" becomes 64, 0, 0, 100, 0.
        EXPECT_EQ((std::vector<int32_t>{a.texSpan, a.x1, a.y1, a.x2, a.y2}),
                  (std::vector<int32_t>{64, 0, 0, 100, 0}));
        EXPECT_EQ((std::vector<int32_t>{b.texSpan, b.x1, b.y1, b.x2, b.y2}),
                  (std::vector<int32_t>{128, 100, 0, 100, 100}));
        EXPECT_EQ((std::vector<int32_t>{last.texSpan, last.x1, last.y1, last.x2, last.y2}),
                  (std::vector<int32_t>{-9, -5, -6, -7, -8}));
    }
    // A second load replaces the list with an equal one.
    std::vector<Wall> first(wallList.walls, wallList.walls + wallList.count);
    // The file on disk is still the last of the three versions, the DOS one. The vector first
    // holds copies of the walls, so it does not depend on what this call does to the list.
    CreateWallList();
    ASSERT_EQ(wallList.count, 50);
    for (int i = 0; i < 50; i++)
        EXPECT_EQ(memcmp(&first[i], &wallList.walls[i], sizeof(Wall)), 0) << i;
}

TEST_F(WallFile, AcceptsTheWidestWorldTheArithmeticCarries)
{
    // Out at the coordinate limit, with the box's diagonal exactly at its limit.
    xPos = (WORLD_COORD_LIMIT - 1000) << 16;
    // The start shares its y with all the walls and its x, 15383, lies between theirs, so it does
    // not widen the box. The walls run from x = 14611 to 16383, which makes the box 1772 x 0. The
    // other walls have both ends on one point, and that is accepted too.
    yPos = -WORLD_COORD_LIMIT << 16;
    std::vector<std::string> walls(TREE_WALLS, "16383 -16383 16383 -16383 -32767");
    walls[0] = std::to_string(WORLD_COORD_LIMIT - WORLD_SPAN_LIMIT) + " -16383 16383 -16383 32767";
    write("wall.dat", wallFile(walls));
    CreateWallList();
    ASSERT_EQ(wallList.count, TREE_WALLS);
    EXPECT_EQ(wallList.walls[0].x1, WORLD_COORD_LIMIT - WORLD_SPAN_LIMIT);
    EXPECT_EQ(wallList.walls[0].texSpan, 32767);
    EXPECT_EQ(wallList.walls[1].texSpan, -32767);
}

TEST_F(WallFile, RefusesWhatTheTreeOrTheArithmeticCannotTake)
{
    // The point (20,15) lies inside the box of the filler walls, x 0 to 48 and y 10 to 20, so the
    // sizes in the messages below come from the replaced wall alone.
    xPos = 20 << 16;
    yPos = 15 << 16;
    auto withWall = [](int index, const std::string &wall) {
        std::vector<std::string> walls = treeWalls();
        walls[index] = wall;
        return wallFile(walls);
    };
    // The cut falls on the line feed before wall 30, which leaves walls 0 to 29 whole. Walls are
    // numbered from 0 in the messages, unlike the values of trig.dat.
    std::string shortFile = wallFile(treeWalls());
    // Blanks after the last wall, so that the file's size does not give it away.
    shortFile = shortFile.substr(0, shortFile.find("\n30 10 30 20 64")) + std::string(200, ' ');
    // 4294967297 is 2^32 + 1 and would pass as 1 if cut to 32 bits. In the last case neither side
    // of the box is over 1772, but the diagonal of 1000 x 1490 is about 1794.
    const std::vector<Refusal> refusals = {
        {"", "CreateWallList: Cannot open 'wall.dat' file\n"},
        {"walls\n", "CreateWallList: Cannot read the wall count in 'wall.dat'\n"},
        // The usual two-wall example: the tree would name walls it does not hold.
        {"2\n\n0 0 100 0 64\n100 0 100 100 128\n", "CreateWallList: 'wall.dat' holds 2 walls; the map draws walls 0 to 48\n"},
        {wallFile(std::vector<std::string>(48, "0 0 1 1 64")), "CreateWallList: 'wall.dat' holds 48 walls; the map draws walls 0 to 48\n"},
        {"0\n\n", "CreateWallList: 'wall.dat' holds 0 walls; the map draws walls 0 to 48\n"},
        {"-3\n\n", "CreateWallList: 'wall.dat' holds -3 walls; the map draws walls 0 to 48\n"},
        {shortFile, "CreateWallList: wall 30 of 49 in 'wall.dat' is missing or not a number\n"},
        {withWall(7, "1 2 three 4 64"), "CreateWallList: wall 7 of 49 in 'wall.dat' is missing or not a number\n"},
        {withWall(3, "0 0 16384 0 64"), "CreateWallList: wall 3 (0,0)-(16384,0) has a coordinate outside -16383..16383\n"},
        {withWall(4, "0 -16384 0 0 64"), "CreateWallList: wall 4 (0,-16384)-(0,0) has a coordinate outside -16383..16383\n"},
        {withWall(5, "0 0 0 4294967297 64"), "CreateWallList: wall 5 (0,0)-(0,4294967297) has a coordinate outside -16383..16383\n"},
        {withWall(6, "0 0 10 0 32768"), "CreateWallList: wall 6 has texture span 32768, outside -32767..32767\n"},
        {withWall(8, "0 0 1773 0 64"), "CreateWallList: the walls and the start span 1773 x 20 units; they must fit in a box whose diagonal is at most 1772\n"},
        {withWall(8, "1000 1500 1000 1500 64"), "CreateWallList: the walls and the start span 1000 x 1490 units; they must fit in a box whose diagonal is at most 1772\n"},
    };
    expectRefusals("wall.dat", CreateWallList, refusals);
}

// Beside a tree.dat the walls are the built world's own: any number from
// one to the limit, every other bound as without one.
TEST_F(WallFile, AWorldWithATreeFileHoldsOneWallOrAsManyAsTheLimit)
{
    xPos = 20 << 16;
    yPos = 15 << 16;
    write("tree.dat", "render tree 1\n");
    // Without tree.dat the first three counts would be refused, since each is below 49. All the
    // walls are alike, and their box holds the start, so only the count varies.
    for (size_t count : {size_t(1), size_t(14), size_t(TREE_WALLS - 1), size_t(BUILT_WALL_LIMIT)}) {
        SCOPED_TRACE(count);
        write("wall.dat", wallFile(std::vector<std::string>(count, "0 10 30 20 64")));
        CreateWallList();
        EXPECT_EQ(wallList.count, static_cast<int32_t>(count));
        EXPECT_EQ(wallList.walls[count - 1].x2, 30);
    }
    const std::string holds = "walls; a world with a tree.dat holds 1 to 65536\n";
    // The file with 65537 walls really holds them all, so the count is what gets it refused, not
    // the size. In the last case the start at y = 15 gives the box its height, as the wall lies on
    // y = 0.
    const std::vector<Refusal> refusals = {
        {"0\n\n", "CreateWallList: 'wall.dat' holds 0 " + holds},
        {"-3\n\n", "CreateWallList: 'wall.dat' holds -3 " + holds},
        {wallFile(std::vector<std::string>(BUILT_WALL_LIMIT + 1, "0 10 30 20 64")),
         "CreateWallList: 'wall.dat' holds 65537 " + holds},
        {"3\n\n0 0 1 1 64\n", "CreateWallList: 'wall.dat' of 14 bytes cannot hold 3 walls\n"},
        {"1\n\n0 0 16384 0 64\n", "CreateWallList: wall 0 (0,0)-(16384,0) has a coordinate outside -16383..16383\n"},
        {"1\n\n0 0 10 0 32768\n", "CreateWallList: wall 0 has texture span 32768, outside -32767..32767\n"},
        {"1\n\n0 0 1773 0 64\n", "CreateWallList: the walls and the start span 1773 x 15 units; they must fit in a box whose "
                                 "diagonal is at most 1772\n"},
    };
    expectRefusals("wall.dat", CreateWallList, refusals);
}

TEST_F(WallFile, StartFarFromTheWallsIsRefused)
{
    write("wall.dat", wallFile(treeWalls()));
    // SetUp left y at 0, so the box reaches from there to the wall tops at 20, and in x from wall
    // 0 to the start: 1800 x 20.
    xPos = 1800 << 16;
    EXPECT_REFUSED(CreateWallList(), "CreateWallList: the walls and the start span 1800 x 20 units; they must fit in a box whose diagonal is at most 1772\n");
}

TEST_F(WallFile, NoRoomForTheWallsIsAMessage)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator does not return null";
#else
    // Long enough for that many walls, and sparse.
    write("wall.dat", "100000000\n\n0 0 1 1 64\n");
    // A wall takes at least ten bytes, five digits and five separators, so 100000000 walls need
    // about 1000000000. A shorter file would be refused for its size before any memory is asked
    // for.
    std::filesystem::resize_file("wall.dat", 1000000001);
    EXPECT_REFUSED(
        {
            HeapLimit limit;
            CreateWallList();
        },
        "CreateWallList: Cannot allocate 100000000 walls\n");
#endif
}

} // namespace

// ---- graphics start-up ----

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Saves a w x h picture with the given DAC-scale palette.
void savePicture(const fs::path &file, uint16_t w, uint16_t h, int seed, const Bytes &palette)
{
    // The picture is saved with whatever palette is current, so it is set first. It also stays
    // current after the call.
    set_palette(palette.data(), 0);
    blitbuf b = {};
    alloc_blitbuf(&b, w, h);
    for (int r = 0; r < h; r++)
        for (int c = 0; c < w; c++)
            b.pixels[r * w + c] = static_cast<uint8_t>(c * 3 + r * 5 + seed);
    ASSERT_EQ(save_blitbufPCX(file.c_str(), &b), 1);
    clear_blitbuf(&b);
}

// Entries stay within 0 to 63, the range of a 6-bit DAC. The seed shifts every byte: the first is
// 13, 26 and 39 for seeds 1, 2 and 3, so a palette from the wrong picture cannot match.
Bytes palette(int seed)
{
    Bytes p(768);
    for (int i = 0; i < 768; i++)
        p[i] = static_cast<uint8_t>((i * 7 + seed * 13) % 64);
    return p;
}

} // namespace

TEST(Graphinit, LoadsResamplesAndKeepsTheLastPalette)
{
    PcConfig config;
    config.virtualTicks = 0;
    pc_boot(config);
    TempDir dir;
    // Three sizes, three palettes: the ceiling's is the one that stays.
    savePicture(dir.path() / "wall.pcx", 64, 64, 1, palette(1));
    savePicture(dir.path() / "floor.pcx", 128, 128, 2, palette(2));
    savePicture(dir.path() / "ceiling.pcx", 32, 32, 3, palette(3));
    // Saving the ceiling left its palette in force. Another one replaces it here, so that finding
    // palette 3 at the end proves that graphinit loaded it.
    set_palette(palette(9).data(), 0);

    fs::path home = fs::current_path();
    fs::current_path(dir.path());
    graphinit();
    // The old directory returns before the first assertion, because a fatal one would leave the
    // test at once.
    fs::current_path(home);

    EXPECT_EQ(pc_video_mode(), 0x13);
    for (blitbuf *t : {&wall_image, &floor_image, &ceiling_image}) {
        ASSERT_NE(t->pixels, nullptr);
        ASSERT_EQ(t->width, 64);
        ASSERT_EQ(t->height, 64);
    }
    for (int r = 0; r < 64; r++)
        for (int c = 0; c < 64; c++) {
            SCOPED_TRACE(std::to_string(c) + "," + std::to_string(r));
            // Pixel values wrap at 256: column 63, row 63 gives 189 + 315 + 1 = 505, stored as
            // 249.
            ASSERT_EQ(wall_image.pixels[64 * r + c], static_cast<uint8_t>(c * 3 + r * 5 + 1));
            // Resampling picks pixels without blending. The floor, at twice the size, gives every
            // second pixel: (1,1) reads (2,2), which is 6 + 10 + 2 = 18. The ceiling, at half the
            // size, repeats each pixel in a 2 x 2 block: column 3 of row 0 reads column 1, which
            // is 6.
            ASSERT_EQ(floor_image.pixels[64 * r + c], static_cast<uint8_t>(2 * c * 3 + 2 * r * 5 + 2));
            ASSERT_EQ(ceiling_image.pixels[64 * r + c], static_cast<uint8_t>(c / 2 * 3 + r / 2 * 5 + 3));
        }
    // The scratch image holds the last file at its own size.
    EXPECT_EQ(blit1_image.width, 32);
    EXPECT_EQ(blit1_image.height, 32);
    Bytes want = palette(3);
    EXPECT_EQ(Bytes(vga_pal, vga_pal + 768), want);
    // The program's own copy and the machine's DAC are checked separately, since either could be
    // right without the other.
    Bytes dac(768);
    pc_dac_read(dac.data());
    EXPECT_EQ(dac, want);

    // These images are globals that outlive the test, so their pixels are released here.
    for (blitbuf *t : {&blit1_image, &wall_image, &floor_image, &ceiling_image})
        clear_blitbuf(t);
    set80x25();
}
