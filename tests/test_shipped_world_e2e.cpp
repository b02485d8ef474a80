// The shipped world passes the world check, and the check finds each fault
// put into a copy of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e.h"

namespace fs = std::filesystem;

TEST(ShippedWorld, PassesTheWorldCheck)
{
    // No step or ray options are passed, unlike in the runs on faulty copies below. Both the exit
    // status and the closing words are checked.
    RunResult r = runProgram(toolBinary("worldcheck"), {(sourceDir() / "data").string()}, fs::current_path(), {}, 240);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("all holds"), std::string::npos) << r.out;
}

// The world checker on worlds with one fault each.
TEST(WorldCheck, ReportsEachFault)
{
    // The shipped lines are read once, before the table of cases, because some cases borrow whole
    // lines from them.
    std::vector<std::string> lines;
    {
        std::ifstream in(sourceDir() / "data" / "wall.dat");
        std::string line;
        while (std::getline(in, line))
            lines.push_back(line);
    }
    auto wallLine = [](int i) { return static_cast<size_t>(i) + 2; }; // after the count and the empty line
    struct Case {
        const char *name;
        // The number is a wall index, not a line index; wallLine converts it when the edit is
        // made, so wall 0 replaces the third line of the file.
        std::vector<std::pair<int, std::string>> walls; // replaced lines
        std::string start;                              // render.cfg, or empty for the shipped one
        // A fault that the check itself reports ends with 1; a world the loader refuses ends with
        // 255 and a fatal error.
        int status;
        std::string expected;
        bool cellsOnly = false; // the cell check needs no close look round
    };
    // Exchanging the lines of walls 12 and 26 keeps every wall in place and changes only the order
    // in which leaf 28 draws them. In the case with an index to spare, wall 15 becomes a copy of
    // wall 14, and the check then counts 15 as free for leaf 30. The wall across a split runs from
    // x = 500 to 700 and so crosses x = 520.
    const Case cases[] = {
        {"a wall turned round", {{0, "40 800 40 400 400"}}, "", 1, "wall 0 (40,800)-(40,400) shows its back"},
        {"a gap in the Cellar's west wall", {{5, "40 0 40 200 240"}}, "", 1, "gap near (40,"},
        {"a list order drawing far over near",
         {{26, lines[wallLine(12)]}, {12, lines[wallLine(26)]}}, "", 1,
         "wall 12 (leaf 28) is drawn over the nearer wall 26 (leaf 28)"},
        {"a wall outside its leaf's cell, on the border of another", {{34, "360 520 360 380 120"}}, "", 1,
         "wall 34 (360,520)-(360,380) lies outside the cell of leaf 19 (160 <= x <= 360, 400 <= y <= 520); it fits "
         "the cell of leaf 23; leaf 23, which lists 7, 8 (none free)\n", true},
        {"a wall across a split", {{9, "500 400 700 400 200"}}, "", 1,
         "wall 9 (500,400)-(700,400) lies outside the cell of leaf 26 (520 <= x <= 720, y <= 520); its first end "
         "lies in leaf 23, its second in leaf 26, and no one cell holds both: split it at x = 520; leaf 23, which "
         "lists 7, 8 (none free); leaf 26, which lists 39, 9 (none free)\n", true},
        {"a wall that fits a cell with an index to spare", {{11, "900 40 950 40 50"}, {15, lines[wallLine(14)]}}, "",
         1,
         "wall 11 (900,40)-(950,40) lies outside the cell of leaf 28 (720 <= x <= 880, y <= 520); it fits the cell "
         "of leaf 30; leaf 30, which lists 14, 15, 16 (free: 15)\n", true},
        {"a start inside the pyramid", {}, "1120 150 0", 1, "the start (1120,150) lies inside a solid"},
        {"a start outside the world", {}, "1340 500 0", 1, "the start (1340,500) lies outside the world"},
        {"a coordinate out of range", {{3, "360 400 -16384 400 320"}}, "", 255,
         "fatal error: CreateWallList: wall 3 (360,400)-(-16384,400) has a coordinate outside -16383..16383\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.copyShippedData();
        // Each case edits its own copy of the lines in its own directory, so a fault never carries
        // over into the next case.
        std::vector<std::string> edited = lines;
        for (const auto &[i, text] : c.walls)
            edited[wallLine(i)] = text;
        std::string file;
        for (const std::string &l : edited)
            file += l + "\n";
        dir.write("wall.dat", file);
        // With no start given, the render.cfg copied from the shipped data stays in place.
        if (!c.start.empty())
            dir.write("render.cfg", c.start);
        // A coarser look than the shipped world gets finds these faults too.
        RunResult r = runProgram(toolBinary("worldcheck"),
                                 {dir.path().string(), "--step", c.cellsOnly ? "64" : "16", "--rays",
                                  c.cellsOnly ? "8" : "120"},
                                 dir.path(), {}, 240);
        EXPECT_EQ(r.status, c.status) << r.out;
        // The expected text needs to appear only somewhere in the output, because one edit can
        // lead to more than one report.
        EXPECT_NE(r.out.find(c.expected), std::string::npos) << r.out;
    }
}
