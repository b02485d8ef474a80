// Checks a world for people who build them: worldcheck DIR [--step N] [--rays N]
//
// Loads render.cfg, trig.dat and wall.dat from DIR with the program's own
// loaders (which refuse coordinates out of the supported range) and builds
// the program's tree, then reports wall by wall:
//   - a wall 0 to 48 outside the cell of the leaf that lists it;
//   - a start position outside the world;
//   - from every point the viewer can reach from the start (a grid of N units,
//     8 by default, stepping only where the collision test lets it), N rays
//     in all directions (360): a ray that leaves the world without meeting a
//     drawn wall (a gap), one whose first drawn wall shows its back (a wrong
//     face), and one along which the drawing order puts a farther wall over
//     a nearer one.
// Exit status 0 only when all of it holds, 1 with problems, 2 for a wrong
// command line; a world the loaders refuse ends with their message and 255.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "../src/render.h"

struct Cell {
    double x0 = -INFINITY, x1 = INFINITY, y0 = -INFINITY, y1 = INFINITY;
};

struct Problem {
    std::string first; // the first example, as it will be printed
    int more = 0;      // further rays or points showing the same fault
};

static std::map<std::string, Problem> problems;

static void report(const std::string &key, const std::string &example)
{
    auto [it, fresh] = problems.try_emplace(key, Problem{example, 0});
    if (!fresh)
        it->second.more++;
}

static std::string fmt(const char *format, ...) __attribute__((format(printf, 1, 2)));
static std::string fmt(const char *format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

static std::string wallText(int32_t i)
{
    const Wall &w = wallList.walls[i];
    return fmt("wall %d (%d,%d)-(%d,%d)", i, w.x1, w.y1, w.x2, w.y2);
}

// ---- the tree's cells ----

static std::map<BSPNode *, Cell> cells;
static std::vector<int32_t> leafOfWall; // -1 when no leaf lists the wall

static void collectCells(BSPNode *node, Cell cell)
{
    if (!node->isSplit) {
        cells[node] = cell;
        return;
    }
    Cell high = cell, low = cell;
    if (node->axis == 1) {
        high.x0 = std::max(cell.x0, double(node->split));
        low.x1 = std::min(cell.x1, double(node->split));
    } else {
        high.y0 = std::max(cell.y0, double(node->split));
        low.y1 = std::min(cell.y1, double(node->split));
    }
    collectCells(node->high, high);
    collectCells(node->low, low);
}

static std::string boundText(double lo, double hi, const char *axis)
{
    if (std::isinf(lo) && std::isinf(hi))
        return fmt("any %s", axis);
    if (std::isinf(lo))
        return fmt("%s <= %g", axis, hi);
    if (std::isinf(hi))
        return fmt("%s >= %g", axis, lo);
    return fmt("%g <= %s <= %g", lo, axis, hi);
}

static bool inCell(const Cell &c, double x, double y)
{
    return x >= c.x0 && x <= c.x1 && y >= c.y0 && y <= c.y1;
}

static void checkCells()
{
    collectCells(BSPTree, Cell{});
    leafOfWall.assign(TREE_WALLS, -1);
    for (auto &[leaf, cell] : cells) {
        for (WallRef *r = leaf->wallRefs; r; r = r->next) {
            if (r->wall < 0 || r->wall >= wallList.count) {
                report(fmt("leaf %d names wall %d", leaf->id, r->wall),
                       fmt("leaf %d names wall %d, which wall.dat does not hold", leaf->id, r->wall));
                continue;
            }
            const Wall &w = wallList.walls[r->wall];
            if (!inCell(cell, w.x1, w.y1) || !inCell(cell, w.x2, w.y2))
                report(fmt("cell %d", r->wall),
                       fmt("%s lies outside the cell of leaf %d (%s, %s)", wallText(r->wall).c_str(),
                           leaf->id, boundText(cell.x0, cell.x1, "x").c_str(),
                           boundText(cell.y0, cell.y1, "y").c_str()));
            if (r->wall < TREE_WALLS)
                leafOfWall[r->wall] = leaf->id;
        }
    }
}

// ---- what the viewer sees along one ray ----

// Distance along the ray (dx, dy) from (ox, oy) to the wall, or -1.
static double rayHit(const Wall &w, double ox, double oy, double dx, double dy)
{
    double ex = w.x2 - w.x1, ey = w.y2 - w.y1;
    double den = dx * ey - dy * ex;
    if (std::fabs(den) < 1e-12)
        return -1;
    double t = ((w.x1 - ox) * ey - (w.y1 - oy) * ex) / den;
    double u = ((w.x1 - ox) * dy - (w.y1 - oy) * dx) / den;
    if (t > 1e-9 && u >= -1e-9 && u <= 1 + 1e-9)
        return t;
    return -1;
}

// render's own face test, for the viewer in xPos and yPos.
static bool facesViewer(int32_t wall)
{
    WallRef ref{wall, nullptr};
    return !backFaced(&ref);
}

// render's own tree walk: the walls in the order it draws them.
static std::vector<int32_t> drawingOrder;

static void listLeaf(BSPNode *leaf)
{
    for (WallRef *r = leaf->wallRefs; r; r = r->next)
        if (r->wall >= 0 && r->wall < wallList.count)
            drawingOrder.push_back(r->wall);
}

// Grid points the viewer can reach, and the grid they lie on.
static std::set<std::pair<int32_t, int32_t>> reached;
static int32_t gridStep = 8, gridX = 0, gridY = 0;

static bool nearReached(double x, double y)
{
    int32_t gx = gridX + int32_t(std::lround((x - gridX) / gridStep)) * gridStep;
    int32_t gy = gridY + int32_t(std::lround((y - gridY) / gridStep)) * gridStep;
    return reached.count({gx, gy}) > 0;
}

// A ray that meets no drawn wall leaves the world through a gap: the last
// place along it that the viewer can reach tells where the gap is.
static void reportGap(int32_t vx, int32_t vy, double dx, double dy, double degrees)
{
    double lastX = vx, lastY = vy;
    for (double t = 0; t < 4 * WORLD_SPAN_LIMIT; t += 1) {
        double x = vx + dx * t, y = vy + dy * t;
        if (nearReached(x, y)) {
            lastX = x;
            lastY = y;
        }
    }
    int32_t px = int32_t(std::lround(lastX / 20)) * 20, py = int32_t(std::lround(lastY / 20)) * 20;
    report(fmt("gap %d %d", px, py),
           fmt("gap near (%d,%d): from (%d,%d) the ray at %.1f degrees leaves there without meeting a drawn "
               "wall",
               px, py, vx, vy, degrees));
}

static void checkRays(int32_t vx, int32_t vy, int rays, bool isStart)
{
    const int32_t keptX = xPos, keptY = yPos;
    xPos = vx << 16;
    yPos = vy << 16;
    drawingOrder.clear();
    traverseBSP(BSPTree, listLeaf);
    int32_t drawn = std::min<int32_t>(TREE_WALLS, wallList.count);
    int escapes = 0, backs = 0;
    for (int k = 0; k < rays; k++) {
        // A little off the whole degrees, so that rays seldom run exactly
        // through the corners of a world built on round numbers.
        double a = (k + 0.37) * 2 * M_PI / rays;
        double dx = std::sin(a), dy = std::cos(a);
        double nearest = INFINITY, nearestFront = INFINITY;
        int32_t nearestWall = -1;
        for (int32_t i = 0; i < drawn; i++) {
            double t = rayHit(wallList.walls[i], vx, vy, dx, dy);
            if (t < 0)
                continue;
            bool front = facesViewer(i);
            if (t < nearest - 1e-7 || (t < nearest + 1e-7 && front)) {
                nearest = std::min(nearest, t);
                nearestWall = i;
            }
            if (front)
                nearestFront = std::min(nearestFront, t);
        }
        double degrees = a * 180 / M_PI;
        if (nearestWall < 0) {
            escapes++;
            if (!isStart)
                reportGap(vx, vy, dx, dy, degrees);
            continue;
        }
        if (!facesViewer(nearestWall)) {
            backs++;
            if (!isStart)
                report(fmt("back %d", nearestWall),
                       fmt("%s shows its back to (%d,%d), seen at %.1f degrees",
                           wallText(nearestWall).c_str(), vx, vy, degrees));
            continue;
        }
        // The painter's result along this ray: the last front wall drawn.
        int32_t shown = -1;
        double shownAt = 0;
        for (int32_t i : drawingOrder) {
            if (i >= drawn || !facesViewer(i))
                continue;
            double t = rayHit(wallList.walls[i], vx, vy, dx, dy);
            if (t >= 0) {
                shown = i;
                shownAt = t;
            }
        }
        if (shown >= 0 && shownAt > nearestFront + 1e-6) {
            int32_t hidden = nearestWall;
            report(fmt("order %d %d", shown, hidden),
                   fmt("wall %d (leaf %d) is drawn over the nearer wall %d (leaf %d), seen from (%d,%d) at "
                       "%.1f degrees",
                       shown, leafOfWall[shown], hidden, leafOfWall[hidden], vx, vy, degrees));
        }
    }
    if (isStart && escapes > 0)
        report("start", fmt("the start (%d,%d) lies outside the world: %d of %d rays from it meet no drawn wall",
                            vx, vy, escapes, rays));
    else if (isStart && backs == rays)
        report("start", fmt("the start (%d,%d) lies inside a solid: every wall around it shows its back", vx,
                            vy));
    xPos = keptX;
    yPos = keptY;
}

// ---- where the viewer can go ----

// Grid points reachable from the start in steps the collision test allows,
// kept in `reached`; a step out of the box of the walls is a way out.
static std::vector<std::pair<int32_t, int32_t>> reachable(int32_t step)
{
    int32_t x0 = xPos >> 16, y0 = yPos >> 16;
    gridStep = step;
    gridX = x0;
    gridY = y0;
    int32_t minX = x0, maxX = x0, minY = y0, maxY = y0;
    for (int32_t i = 0; i < wallList.count; i++) {
        const Wall &w = wallList.walls[i];
        minX = std::min({minX, w.x1, w.x2});
        maxX = std::max({maxX, w.x1, w.x2});
        minY = std::min({minY, w.y1, w.y2});
        maxY = std::max({maxY, w.y1, w.y2});
    }
    reached = {{x0, y0}};
    std::vector<std::pair<int32_t, int32_t>> todo = {{x0, y0}}, out;
    while (!todo.empty()) {
        auto [x, y] = todo.back();
        todo.pop_back();
        out.push_back({x, y});
        for (int dx = -1; dx <= 1; dx++) {
            for (int dy = -1; dy <= 1; dy++) {
                int32_t nx = x + dx * step, ny = y + dy * step;
                if ((dx == 0 && dy == 0) || reached.count({nx, ny}))
                    continue;
                // The program's own collision test, from (x, y) to the neighbour.
                xPos = x << 16;
                yPos = y << 16;
                if (WallIntersection(nx << 16, ny << 16))
                    continue;
                if (nx < minX || nx > maxX || ny < minY || ny > maxY) {
                    if (!problems.count("leak"))
                        report("leak", fmt("the viewer can walk out of the world: from (%d,%d) to (%d,%d)",
                                           x, y, nx, ny));
                    continue;
                }
                reached.insert({nx, ny});
                todo.push_back({nx, ny});
            }
        }
    }
    xPos = x0 << 16;
    yPos = y0 << 16;
    return out;
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: worldcheck DIR [--step N] [--rays N]\n");
        return 2;
    }
    int32_t step = 8;
    int rays = 360;
    for (int i = 2; i + 1 < argc; i += 2) {
        std::string opt = argv[i];
        if (opt == "--step")
            step = atoi(argv[i + 1]);
        else if (opt == "--rays")
            rays = atoi(argv[i + 1]);
    }
    if (step <= 0 || rays <= 0) {
        fprintf(stderr, "worldcheck: --step and --rays take positive numbers\n");
        return 2;
    }
    if (chdir(argv[1]) != 0) {
        fprintf(stderr, "worldcheck: cannot enter %s\n", argv[1]);
        return 2;
    }
    // The loaders' refusals wait for a key for a person watching the DOS
    // screen; a checker has nobody to press one.
    if (!freopen("/dev/null", "r", stdin))
        return 2;
    Setup();
    SetupTables();
    BSPSetup();
    int32_t sx = xPos >> 16, sy = yPos >> 16;
    printf("worldcheck: %s: %d walls, start (%d,%d) facing %d\n", argv[1], wallList.count, sx, sy, viewAngle);

    checkCells();
    for (int32_t i = 0; i < TREE_WALLS; i++)
        if (leafOfWall[i] < 0)
            report(fmt("unlisted %d", i), fmt("%s is listed by no leaf of the tree", wallText(i).c_str()));

    checkRays(sx, sy, rays, true);
    bool startOutside = problems.count("start") > 0;
    size_t points = 0;
    if (!startOutside) {
        std::vector<std::pair<int32_t, int32_t>> reach = reachable(step);
        points = reach.size();
        for (auto [x, y] : reach)
            checkRays(x, y, rays, false);
    }

    // Worst first; gaps come as many nearby places, of which the main ones tell.
    std::vector<std::pair<std::string, Problem>> sorted(problems.begin(), problems.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto &a, const auto &b) { return a.second.more > b.second.more; });
    int gaps = 0, gapsUntold = 0;
    for (const auto &[key, p] : sorted) {
        if (key.compare(0, 3, "gap") == 0 && ++gaps > 8) {
            gapsUntold++;
            continue;
        }
        if (p.more > 0)
            printf("%s (and %d more)\n", p.first.c_str(), p.more);
        else
            printf("%s\n", p.first.c_str());
    }
    if (gapsUntold > 0)
        printf("and rays leave the world near %d more places\n", gapsUntold);
    if (problems.empty()) {
        printf("worldcheck: all holds: %zu reachable points, %d rays from each\n", points, rays);
        return 0;
    }
    printf("worldcheck: %zu problems\n", problems.size());
    return 1;
}
