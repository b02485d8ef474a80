// The checks of a world that the program's own loaders have set up: its
// tree's cells, what the viewer sees from every place it can reach, the
// walls never drawn, and the textures. They tell nothing themselves; what
// they find goes into the world's findings for a caller to report.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../../src/render.h"

// World points, in order.
using Points = std::vector<std::pair<int32_t, int32_t>>;

// The part of the plane a leaf's splits leave it, borders included.
struct Cell {
    double x0 = -INFINITY, x1 = INFINITY, y0 = -INFINITY, y1 = INFINITY;
};

// One fault, told by its first example and how often it showed again.
struct Problem {
    std::string first; // as it will be printed
    int more = 0;      // further rays or points showing the same fault
    std::vector<int32_t> walls; // the walls at fault, for a map to mark
    bool gap = false;           // rays leave the world near (gapX, gapY)
    int32_t gapX = 0, gapY = 0;
    bool at = false;            // a fault of one place (atX, atY): the start, a way out
    int32_t atX = 0, atY = 0;
    std::string mend; // how to mend it, where the checks can tell: a line of its own
};

struct Findings {
    std::vector<std::string> notes;          // lines to tell in order, none of them a fault
    std::map<std::string, Problem> problems; // by what the fault is and where, so that each is told once
    size_t reachablePoints = 0;              // the places the look round looked from
};

// The world under check and what the checks learn of it. Its walls, tree
// and start are the program's own (wallList, BSPTree, xPos, yPos,
// viewAngle), which the program's face and collision tests read.
struct CheckedWorld {
    const Wall *walls = nullptr;
    int32_t wallCount = 0;
    BSPNode *tree = nullptr;
    bool built = false;          // the tree is the world's tree.dat, not the built-in one
    std::vector<uint8_t> drawn;  // by wall: a leaf lists it (built-in tree: walls 0 to 48)
    std::vector<int32_t> drawnWalls; // those, in index order
    int32_t startX = 0, startY = 0, startAngle = 0;

    std::map<BSPNode *, Cell> cells;
    std::map<int32_t, BSPNode *> leaves; // by leaf number
    std::vector<int32_t> leafOfWall;     // by wall, -1 when no leaf lists it
    std::vector<int32_t> drawingOrder;   // from the viewpoint of the latest look round one point
    // For walls f and n that one leaf lists, (f, n) once a ray met both
    // facing the viewer, n the nearer: f must be drawn first. What any order
    // of the leaf's list must keep.
    std::set<std::pair<int32_t, int32_t>> drawnBefore;
    std::vector<double> hitAt;       // by wall, along the ray being looked along; -1 where it meets none
    std::vector<int32_t> drawnRank;  // by wall, its place in drawingOrder; -1 where it has none
    std::vector<std::vector<int32_t>> rayWalls; // by ray of the look round: the drawn walls it may meet, in index order
    // The grid points the viewer can reach from the start, and the grid.
    std::set<std::pair<int32_t, int32_t>> reached;
    int32_t gridStep = 8, gridX = 0, gridY = 0;
    // The box of the walls and the start, which holds every reached point.
    int32_t minX = 0, maxX = 0, minY = 0, maxY = 0;

    Findings findings;
};

// What wall.dat's lines hold against the layout its walls are meant in:
// the count alone on the first line, then one wall a line. The program
// reads the file as one stream of numbers, so that a line with a number
// too few or too many takes every later wall from the wrong numbers.
struct WallLines {
    std::vector<std::string> wrong; // each line whose numbers make no whole wall, as it will be printed
    std::string unread;             // the lines past the counted walls, which the program never reads
};

// From the file's text, as it was read from wall.dat.
WallLines checkWallLines(const std::string &text);

// The world the program's loaders set up (Setup, SetupTables, TreeSetup).
CheckedWorld loadedWorld();

// The box of the walls and the start (minX to maxY), as the look round
// bounds the places it reaches.
void findBox(CheckedWorld &world);

// The cells of the world's tree, by leaf (what checkWorld's cell check
// starts from; a map of the world needs them alone).
void findCells(CheckedWorld &world);

// Every check, in the order their notes are told: the walls never drawn,
// the textures, the cells, then N rays from the start and, when it lies
// inside the world, from every point reachable on a grid of step units.
void checkWorld(CheckedWorld &world, int32_t step, int rays);

// Whether the grid point nearest to a world point was reached.
bool nearReached(const CheckedWorld &world, double x, double y);

// render's own face test for a viewer at (vx, vy).
bool facesViewerAt(int32_t wall, int32_t vx, int32_t vy);
