// The checks of a world, each filling the world's findings.
#include "checks.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "../fmt.h"

static void report(CheckedWorld &world, const std::string &key, const std::string &example, Problem marks = {})
{
    marks.first = example;
    auto [it, fresh] = world.findings.problems.try_emplace(key, std::move(marks));
    if (!fresh)
        it->second.more++;
}

static Problem wallsAtFault(std::vector<int32_t> walls)
{
    Problem p;
    p.walls = std::move(walls);
    return p;
}

static Problem place(int32_t x, int32_t y)
{
    Problem p;
    p.at = true;
    p.atX = x;
    p.atY = y;
    return p;
}

static void note(CheckedWorld &world, const std::string &line)
{
    world.findings.notes.push_back(line);
}


static std::string wallText(const CheckedWorld &world, int32_t i)
{
    const Wall &w = world.walls[i];
    return fmt("wall %d (%d,%d)-(%d,%d)", i, w.x1, w.y1, w.x2, w.y2);
}

// The walls every leaf below the node lists.
static void markListed(CheckedWorld &world, const BSPNode *node)
{
    if (node->isSplit) {
        markListed(world, node->high);
        markListed(world, node->low);
        return;
    }
    for (WallRef *r = node->wallRefs; r; r = r->next)
        if (r->wall >= 0 && r->wall < world.wallCount)
            world.drawn[r->wall] = 1;
}

CheckedWorld loadedWorld()
{
    CheckedWorld world;
    world.walls = wallList.walls;
    world.wallCount = wallList.count;
    world.tree = BSPTree;
    world.built = treeFile.read;
    world.drawn.assign(static_cast<size_t>(std::max(world.wallCount, 0)), 0);
    if (!world.built)
        for (int32_t i = 0; i < TREE_WALLS && i < world.wallCount; i++)
            world.drawn[i] = 1;
    else
        markListed(world, world.tree);
    for (int32_t i = 0; i < world.wallCount; i++)
        if (world.drawn[i])
            world.drawnWalls.push_back(i);
    world.hitAt.assign(world.drawn.size(), -1);
    world.drawnRank.assign(world.drawn.size(), -1);
    world.startX = xPos >> 16;
    world.startY = yPos >> 16;
    world.startAngle = viewAngle;
    return world;
}

// ---- wall.dat's lines ----

// The numbers of one word as the program's %ld reads them ("-0-0" is two),
// or -1 when a part of it is none.
static int numbersIn(const std::string &word)
{
    int n = 0;
    for (const char *at = word.c_str(); *at; n++) {
        char *end = nullptr;
        strtol(at, &end, 10);
        if (end == at)
            return -1;
        at = end;
    }
    return n;
}

// The white-space parted words of each line, by line from 1. A line ends
// in LF, CR LF or CR alone.
static std::vector<std::vector<std::string>> wordsByLine(const std::string &text)
{
    std::vector<std::vector<std::string>> lines(1);
    std::string word;
    for (size_t k = 0; k < text.size(); k++) {
        const char c = text[k];
        if (!isspace(static_cast<unsigned char>(c))) {
            word += c;
            continue;
        }
        if (!word.empty())
            lines.back().push_back(word);
        word.clear();
        if (c == '\n' || (c == '\r' && (k + 1 == text.size() || text[k + 1] != '\n')))
            lines.emplace_back();
    }
    if (!word.empty())
        lines.back().push_back(word);
    return lines;
}

WallLines checkWallLines(const std::string &text)
{
    WallLines found;
    // Past the mark some editors put first, as the program reads it.
    const bool marked = text.compare(0, 3, "\xEF\xBB\xBF") == 0;
    std::vector<std::vector<std::string>> lines = wordsByLine(marked ? text.substr(3) : text);
    long count = -1, walls = 0;
    int firstUnread = 0, lastUnread = 0;
    for (size_t k = 0; k < lines.size(); k++) {
        if (lines[k].empty())
            continue; // skipped like any white space
        const int line = static_cast<int>(k + 1);
        int numbers = 0;
        const std::string *notANumber = nullptr;
        for (const std::string &word : lines[k]) {
            int n = numbersIn(word);
            if (n < 0 && !notANumber)
                notANumber = &word;
            numbers += std::max(n, 0);
        }
        if (count < 0) {
            if (notANumber)
                found.wrong.push_back(fmt("wall.dat line %d: \"%s\" is not a number", line, notANumber->c_str()));
            else if (numbers != 1)
                found.wrong.push_back(
                    fmt("wall.dat line %d: %d numbers, the first line holds the count of walls alone", line, numbers));
            count = notANumber ? 0 : strtol(lines[k][0].c_str(), nullptr, 10);
            continue;
        }
        const long wall = walls++;
        if (wall >= count) {
            if (!firstUnread)
                firstUnread = line;
            lastUnread = line;
        } else if (notANumber) {
            found.wrong.push_back(
                fmt("wall.dat line %d, wall %ld: \"%s\" is not a number", line, wall, notANumber->c_str()));
        } else if (numbers != 5) {
            found.wrong.push_back(fmt("wall.dat line %d, wall %ld: %d number%s, a wall has 5 (x1 y1 x2 y2 "
                                      "texture-span)",
                                      line, wall, numbers, numbers == 1 ? "" : "s"));
        }
    }
    if (firstUnread) {
        std::string which = firstUnread == lastUnread ? fmt("line %d holds a wall", firstUnread)
                                                      : fmt("lines %d to %d hold walls", firstUnread, lastUnread);
        found.unread = fmt("wall.dat %s past the %ld its first line counts: render never reads %s", which.c_str(),
                           count, firstUnread == lastUnread ? "it" : "them");
    }
    return found;
}

// ---- the tree's cells ----

static void collectCells(CheckedWorld &world, BSPNode *node, Cell cell)
{
    if (!node->isSplit) {
        world.cells[node] = cell;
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
    collectCells(world, node->high, high);
    collectCells(world, node->low, low);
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

// A wall that draws nothing new: no length, or the same ends as a wall
// listed before it in its leaf. Its index can serve another wall.
static bool isFree(const CheckedWorld &world, BSPNode *leaf, int32_t wall)
{
    const Wall &w = world.walls[wall];
    if (w.x1 == w.x2 && w.y1 == w.y2)
        return true;
    for (WallRef *r = leaf->wallRefs; r && r->wall != wall; r = r->next) {
        if (r->wall < 0 || r->wall >= world.wallCount)
            continue;
        const Wall &o = world.walls[r->wall];
        if (o.x1 == w.x1 && o.y1 == w.y1 && o.x2 == w.x2 && o.y2 == w.y2)
            return true;
    }
    return false;
}

// "leaf 31, which lists 25, 45 (free: 45)"
static std::string leafIndices(const CheckedWorld &world, BSPNode *leaf)
{
    std::string listed, free;
    for (WallRef *r = leaf->wallRefs; r; r = r->next) {
        listed += (listed.empty() ? "" : ", ") + std::to_string(r->wall);
        if (r->wall >= 0 && r->wall < world.wallCount && isFree(world, leaf, r->wall))
            free += (free.empty() ? "" : ", ") + std::to_string(r->wall);
    }
    return fmt("leaf %d, which lists %s (%s)", leaf->id, listed.c_str(),
               free.empty() ? "none free" : ("free: " + free).c_str());
}

// Leaves whose cells (borders included) hold the point, by leaf number.
static std::vector<BSPNode *> leavesAt(const CheckedWorld &world, double x, double y)
{
    std::vector<BSPNode *> found;
    for (auto &[leaf, cell] : world.cells)
        if (inCell(cell, x, y))
            found.push_back(leaf);
    std::sort(found.begin(), found.end(), [](BSPNode *a, BSPNode *b) { return a->id < b->id; });
    return found;
}

static std::string leafNames(const std::vector<BSPNode *> &leaves)
{
    std::string text = leaves.size() == 1 ? "leaf " : "leaves ";
    for (size_t k = 0; k < leaves.size(); k++)
        text += (k == 0 ? "" : k + 1 == leaves.size() ? " or " : ", ") + std::to_string(leaves[k]->id);
    return text;
}

// The split line between two points that no cell holds together.
static std::string splitBetween(const CheckedWorld &world, const Wall &w)
{
    BSPNode *node = world.tree;
    while (node->isSplit) {
        int32_t a = (node->axis == 1 ? w.x1 : w.y1) - node->split;
        int32_t b = (node->axis == 1 ? w.x2 : w.y2) - node->split;
        if ((a < 0 && b > 0) || (a > 0 && b < 0))
            return fmt("%s = %d", node->axis == 1 ? "x" : "y", node->split);
        node = a > 0 || b > 0 ? node->high : node->low;
    }
    return "a split line";
}

// Where a wall outside its cell could go instead: the cells its ends lie
// in and the indices free there.
static std::string placementAdvice(const CheckedWorld &world, int32_t wall)
{
    const Wall &w = world.walls[wall];
    std::vector<BSPNode *> first = leavesAt(world, w.x1, w.y1), second = leavesAt(world, w.x2, w.y2), both;
    std::set_intersection(first.begin(), first.end(), second.begin(), second.end(), std::back_inserter(both),
                          [](BSPNode *a, BSPNode *b) { return a->id < b->id; });
    std::string text;
    std::vector<BSPNode *> offer = both;
    if (!both.empty()) {
        text = "; it fits the cell of " + leafNames(both);
    } else {
        text = "; its first end lies in " + leafNames(first) + ", its second in " + leafNames(second) +
               ", and no one cell holds both: split it at " + splitBetween(world, w);
        offer = first;
        for (BSPNode *leaf : second)
            if (std::find(offer.begin(), offer.end(), leaf) == offer.end())
                offer.push_back(leaf);
    }
    for (size_t k = 0; k < offer.size(); k++)
        text += "; " + leafIndices(world, offer[k]);
    return text;
}

void findCells(CheckedWorld &world)
{
    world.cells.clear();
    collectCells(world, world.tree, Cell{});
}

static void checkCells(CheckedWorld &world)
{
    findCells(world);
    world.leafOfWall.assign(world.drawn.size(), -1);
    for (auto &[leaf, cell] : world.cells) {
        world.leaves[leaf->id] = leaf;
        for (WallRef *r = leaf->wallRefs; r; r = r->next) {
            if (r->wall < 0 || r->wall >= world.wallCount) {
                report(world, fmt("leaf %d names wall %d", leaf->id, r->wall),
                       fmt("leaf %d names wall %d, which wall.dat does not hold", leaf->id, r->wall));
                continue;
            }
            const Wall &w = world.walls[r->wall];
            if (!inCell(cell, w.x1, w.y1) || !inCell(cell, w.x2, w.y2))
                report(world, fmt("cell %d", r->wall),
                       fmt("%s lies outside the cell of leaf %d (%s, %s)%s", wallText(world, r->wall).c_str(),
                           leaf->id, boundText(cell.x0, cell.x1, "x").c_str(),
                           boundText(cell.y0, cell.y1, "y").c_str(), placementAdvice(world, r->wall).c_str()),
                       wallsAtFault({r->wall}));
            if (world.drawn[r->wall])
                world.leafOfWall[r->wall] = leaf->id;
        }
    }
    // A built tree need not list every wall: those it leaves out only block.
    for (int32_t i = 0; i < TREE_WALLS && !world.built; i++)
        if (world.leafOfWall[i] < 0)
            report(world, fmt("unlisted %d", i),
                   fmt("%s is listed by no leaf of the tree", wallText(world, i).c_str()));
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

bool facesViewerAt(int32_t wall, int32_t vx, int32_t vy)
{
    const int32_t keptX = xPos, keptY = yPos;
    xPos = vx << 16;
    yPos = vy << 16;
    bool faces = facesViewer(wall);
    xPos = keptX;
    yPos = keptY;
    return faces;
}

// render's own tree walk lists the walls in the order it draws them, to a
// visitor that takes nothing but the leaf: this is the world it lists for.
static CheckedWorld *listing;

static void listLeaf(BSPNode *leaf)
{
    for (WallRef *r = leaf->wallRefs; r; r = r->next)
        if (r->wall >= 0 && r->wall < listing->wallCount)
            listing->drawingOrder.push_back(r->wall);
}

bool nearReached(const CheckedWorld &world, double x, double y)
{
    int32_t gx = world.gridX + int32_t(std::lround((x - world.gridX) / world.gridStep)) * world.gridStep;
    int32_t gy = world.gridY + int32_t(std::lround((y - world.gridY) / world.gridStep)) * world.gridStep;
    return world.reached.count({gx, gy}) > 0;
}

// Distance along the ray (dx, dy) from (ox, oy), inside the box, to where
// it leaves the box grown by a margin.
static double leavesBox(const CheckedWorld &world, double margin, double ox, double oy, double dx, double dy)
{
    double t = INFINITY;
    if (dx > 0)
        t = std::min(t, (world.maxX + margin - ox) / dx);
    if (dx < 0)
        t = std::min(t, (world.minX - margin - ox) / dx);
    if (dy > 0)
        t = std::min(t, (world.maxY + margin - oy) / dy);
    if (dy < 0)
        t = std::min(t, (world.minY - margin - oy) / dy);
    return t;
}

// A ray that meets no drawn wall leaves the world through a gap: the last
// place along it that the viewer can reach tells where the gap is. Looked
// for from where the ray leaves the box of the reached points (a grid step
// beyond it, past which no place rounds to one of them) back to the viewer,
// at the same whole units as ever: the places past the box cost nothing,
// and the search ends at the first place reached.
static void reportGap(CheckedWorld &world, int32_t vx, int32_t vy, double dx, double dy, double degrees)
{
    double lastX = vx, lastY = vy;
    double out = std::min<double>(leavesBox(world, world.gridStep, vx, vy, dx, dy), 4 * WORLD_SPAN_LIMIT - 1);
    for (double t = std::ceil(out); t >= 0; t -= 1) {
        double x = vx + dx * t, y = vy + dy * t;
        if (nearReached(world, x, y)) {
            lastX = x;
            lastY = y;
            break;
        }
    }
    Problem gap;
    gap.gap = true;
    gap.gapX = int32_t(std::lround(lastX / 20)) * 20;
    gap.gapY = int32_t(std::lround(lastY / 20)) * 20;
    report(world, fmt("gap %d %d", gap.gapX, gap.gapY),
           fmt("gap near (%d,%d): from (%d,%d) the ray at %.1f degrees leaves there without meeting a drawn "
               "wall",
               gap.gapX, gap.gapY, vx, vy, degrees),
           gap);
}

// The walls of the nearest one's leaf that the ray meets farther on, facing
// the viewer: each must be drawn before it.
static void noteDrawnBefore(CheckedWorld &world, int32_t nearest)
{
    auto leaf = world.leaves.find(world.leafOfWall[nearest]);
    if (leaf == world.leaves.end())
        return;
    const std::vector<double> &hitAt = world.hitAt;
    for (WallRef *r = leaf->second->wallRefs; r; r = r->next) {
        int32_t f = r->wall;
        if (f >= 0 && f < world.wallCount && world.drawn[f] && f != nearest && hitAt[f] > hitAt[nearest] + 1e-6 &&
            facesViewer(f))
            world.drawnBefore.insert({f, nearest});
    }
}

// Where ray k of n looks: a little off the whole degrees, so that rays
// seldom run exactly through the corners of a world built on round numbers.
static double rayAngle(int k, int rays)
{
    return (k + 0.37) * 2 * M_PI / rays;
}

// The rays from (vx, vy) each drawn wall may meet: those between the
// directions of its ends, with room to spare for rounding; every ray for
// a wall the viewer stands on or next to. Each ray then looks at its own
// walls alone, in index order as at all of them, and finds the same.
static void wallsOfRays(CheckedWorld &world, int32_t vx, int32_t vy, int rays)
{
    world.rayWalls.resize(static_cast<size_t>(rays));
    for (std::vector<int32_t> &walls : world.rayWalls)
        walls.clear();
    const double pad = 1e-4, perRay = 2 * M_PI / rays;
    for (int32_t i : world.drawnWalls) {
        const Wall &w = world.walls[i];
        const double a1 = std::atan2(w.x1 - vx, w.y1 - vy), a2 = std::atan2(w.x2 - vx, w.y2 - vy);
        const double turn = std::remainder(a2 - a1, 2 * M_PI), from = turn >= 0 ? a1 : a2;
        const bool onAnEnd = (w.x1 == vx && w.y1 == vy) || (w.x2 == vx && w.y2 == vy);
        if (onAnEnd || std::fabs(turn) > M_PI - 1e-3) {
            for (std::vector<int32_t> &walls : world.rayWalls)
                walls.push_back(i);
            continue;
        }
        const long first = std::lround(std::ceil((from - pad) / perRay - 0.37));
        const long last = std::lround(std::floor((from + std::fabs(turn) + pad) / perRay - 0.37));
        for (long k = first; k <= last; k++)
            world.rayWalls[static_cast<size_t>(((k % rays) + rays) % rays)].push_back(i);
    }
}

static void checkRays(CheckedWorld &world, int32_t vx, int32_t vy, int rays, bool isStart)
{
    const int32_t keptX = xPos, keptY = yPos;
    xPos = vx << 16;
    yPos = vy << 16;
    world.drawingOrder.clear();
    listing = &world;
    traverseBSP(world.tree, listLeaf);
    listing = nullptr;
    for (size_t k = 0; k < world.drawingOrder.size(); k++)
        world.drawnRank[world.drawingOrder[k]] = static_cast<int32_t>(k);
    wallsOfRays(world, vx, vy, rays);
    int escapes = 0, backs = 0;
    for (int k = 0; k < rays; k++) {
        // What the last ray met is met no more.
        if (k > 0)
            for (int32_t i : world.rayWalls[k - 1])
                world.hitAt[i] = -1;
        double a = rayAngle(k, rays);
        double dx = std::sin(a), dy = std::cos(a);
        double nearest = INFINITY, nearestFront = INFINITY;
        int32_t nearestWall = -1;
        const std::vector<int32_t> &walls = world.rayWalls[k];
        for (int32_t i : walls) {
            double t = world.hitAt[i] = rayHit(world.walls[i], vx, vy, dx, dy);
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
                reportGap(world, vx, vy, dx, dy, degrees);
            continue;
        }
        if (!facesViewer(nearestWall)) {
            backs++;
            if (!isStart)
                report(world, fmt("back %d", nearestWall),
                       fmt("%s shows its back to (%d,%d), seen at %.1f degrees",
                           wallText(world, nearestWall).c_str(), vx, vy, degrees),
                       wallsAtFault({nearestWall}));
            continue;
        }
        noteDrawnBefore(world, nearestWall);
        // The painter's result along this ray: the last front wall drawn.
        int32_t shown = -1;
        double shownAt = 0;
        for (int32_t i : walls) {
            if (world.hitAt[i] < 0 || world.drawnRank[i] < 0 || !facesViewer(i))
                continue;
            if (shown < 0 || world.drawnRank[i] > world.drawnRank[shown]) {
                shown = i;
                shownAt = world.hitAt[i];
            }
        }
        if (shown >= 0 && shownAt > nearestFront + 1e-6) {
            int32_t hidden = nearestWall;
            report(world, fmt("order %d %d", shown, hidden),
                   fmt("wall %d (leaf %d) is drawn over the nearer wall %d (leaf %d), seen from (%d,%d) at "
                       "%.1f degrees",
                       shown, world.leafOfWall[shown], hidden, world.leafOfWall[hidden], vx, vy, degrees),
                   wallsAtFault({shown, hidden}));
        }
    }
    if (isStart && escapes > 0)
        report(world, "start",
               fmt("the start (%d,%d) lies outside the world: %d of %d rays from it meet no drawn wall", vx, vy,
                   escapes, rays),
               place(vx, vy));
    else if (isStart && backs == rays)
        report(world, "start",
               fmt("the start (%d,%d) lies inside a solid: every wall around it shows its back", vx, vy),
               place(vx, vy));
    for (int32_t i : world.rayWalls[rays - 1])
        world.hitAt[i] = -1;
    for (int32_t i : world.drawingOrder)
        world.drawnRank[i] = -1;
    xPos = keptX;
    yPos = keptY;
}

// ---- how to mend the drawing order ----

static std::string indexList(const std::vector<int32_t> &walls)
{
    std::string text;
    for (int32_t i : walls)
        text += (text.empty() ? "" : ", ") + std::to_string(i);
    return text;
}

static bool wallInCell(const CheckedWorld &world, BSPNode *leaf, int32_t wall)
{
    const Wall &w = world.walls[wall];
    const Cell &c = world.cells.at(leaf);
    return inCell(c, w.x1, w.y1) && inCell(c, w.x2, w.y2);
}

// Whether the leaf's list, holding at each place the wall now at
// `walls[place]`, draws every wall before those it must.
static bool keepsOrder(const CheckedWorld &world, const std::vector<int32_t> &walls)
{
    for (size_t f = 0; f < walls.size(); f++)
        for (size_t n = 0; n < f; n++)
            if (world.drawnBefore.count({walls[f], walls[n]}))
                return false;
    return true;
}

// The walls of the list in an order that draws each before those it must,
// taking at each place the first wall in the list's order that may go
// there; as far as it got where none may.
static std::vector<int32_t> keptOrder(const CheckedWorld &world, std::vector<int32_t> left)
{
    std::vector<int32_t> order;
    for (bool placed = true; placed && !left.empty();) {
        placed = false;
        for (size_t k = 0; k < left.size() && !placed; k++) {
            bool free = true;
            for (int32_t f : left)
                free = free && !world.drawnBefore.count({f, left[k]});
            if (free) {
                order.push_back(left[k]);
                left.erase(left.begin() + static_cast<long>(k));
                placed = true;
            }
        }
    }
    return order;
}

// Two walls of one leaf: the list is fixed, so the walls move between its
// indices. Swapping the two is told where it keeps every order the look
// round saw the leaf need, else the order that does.
static std::string mendInLeaf(const CheckedWorld &world, BSPNode *leaf, int32_t over, int32_t under)
{
    std::vector<int32_t> listed;
    for (WallRef *r = leaf->wallRefs; r; r = r->next)
        if (r->wall >= 0 && r->wall < world.wallCount && world.drawn[r->wall])
            listed.push_back(r->wall);
    const std::string draws = fmt("leaf %d draws %s in that order", leaf->id, indexList(listed).c_str());
    std::vector<int32_t> swapped = listed;
    auto overAt = std::find(swapped.begin(), swapped.end(), over);
    auto underAt = std::find(swapped.begin(), swapped.end(), under);
    if (overAt == swapped.end() || underAt == swapped.end())
        return draws; // not the leaf that draws both
    std::iter_swap(overAt, underAt);
    if (keepsOrder(world, swapped))
        return fmt("swap walls %d and %d (%s)", std::min(over, under), std::max(over, under), draws.c_str());
    std::vector<int32_t> order = keptOrder(world, listed);
    if (order.size() < listed.size()) {
        std::vector<int32_t> cycle;
        for (int32_t i : listed)
            if (std::find(order.begin(), order.end(), i) == order.end())
                cycle.push_back(i);
        return fmt("no order of leaf %d's list draws the nearer wall last from every place the viewer reaches, as "
                   "walls %s hide each other in turn: one of them belongs in another cell",
                   leaf->id, indexList(cycle).c_str());
    }
    std::vector<int32_t> places, walls;
    for (size_t k = 0; k < listed.size(); k++)
        if (order[k] != listed[k]) {
            places.push_back(listed[k]);
            walls.push_back(order[k]);
        }
    if (places.size() == 2)
        return fmt("swap walls %d and %d (%s)", places[0], places[1], draws.c_str());
    return fmt("%s: give %s the walls now numbered %s", draws.c_str(), indexList(places).c_str(),
               indexList(walls).c_str());
}

// Walls of two leaves: the tree draws its cells far to near, so one of the
// two lies outside its leaf's cell and belongs in the cell that holds it.
static std::string mendAcrossLeaves(const CheckedWorld &world, BSPNode *overLeaf, int32_t over, BSPNode *underLeaf,
                                    int32_t under)
{
    for (auto [leaf, wall] : {std::pair{overLeaf, over}, {underLeaf, under}})
        if (!wallInCell(world, leaf, wall))
            return fmt("wall %d lies outside the cell of leaf %d, which lists it", wall, leaf->id) +
                   placementAdvice(world, wall);
    return fmt("both lie in their cells, and the tree draws leaf %d after leaf %d", overLeaf->id, underLeaf->id);
}

// Each drawing-order fault, once the look round has seen every order its
// leaves need.
static void mendOrder(CheckedWorld &world)
{
    for (auto &[key, problem] : world.findings.problems) {
        if (key.compare(0, 6, "order ") != 0)
            continue;
        const int32_t over = problem.walls[0], under = problem.walls[1];
        auto overLeaf = world.leaves.find(world.leafOfWall[over]);
        auto underLeaf = world.leaves.find(world.leafOfWall[under]);
        if (overLeaf == world.leaves.end() || underLeaf == world.leaves.end())
            continue; // told as listed by no leaf
        problem.mend = "to mend: " + (overLeaf == underLeaf
                                          ? mendInLeaf(world, overLeaf->second, over, under)
                                          : mendAcrossLeaves(world, overLeaf->second, over, underLeaf->second, under));
    }
}

// ---- where the viewer can go ----

void findBox(CheckedWorld &world)
{
    world.minX = world.maxX = world.startX;
    world.minY = world.maxY = world.startY;
    for (int32_t i = 0; i < world.wallCount; i++) {
        const Wall &w = world.walls[i];
        world.minX = std::min({world.minX, w.x1, w.x2});
        world.maxX = std::max({world.maxX, w.x1, w.x2});
        world.minY = std::min({world.minY, w.y1, w.y2});
        world.maxY = std::max({world.maxY, w.y1, w.y2});
    }
}

// Grid points reachable from the start in steps the collision test allows,
// kept in the world's `reached`; a step out of the box of the walls is a
// way out.
static Points reachable(CheckedWorld &world, int32_t step)
{
    int32_t x0 = world.startX, y0 = world.startY;
    world.gridStep = step;
    world.gridX = x0;
    world.gridY = y0;
    findBox(world);
    const int32_t minX = world.minX, maxX = world.maxX, minY = world.minY, maxY = world.maxY;
    world.reached = {{x0, y0}};
    Points todo = {{x0, y0}}, out;
    const int32_t keptX = xPos, keptY = yPos;
    while (!todo.empty()) {
        auto [x, y] = todo.back();
        todo.pop_back();
        out.push_back({x, y});
        for (int dx = -1; dx <= 1; dx++) {
            for (int dy = -1; dy <= 1; dy++) {
                int32_t nx = x + dx * step, ny = y + dy * step;
                if ((dx == 0 && dy == 0) || world.reached.count({nx, ny}))
                    continue;
                // The program's own collision test, from (x, y) to the neighbour.
                xPos = x << 16;
                yPos = y << 16;
                if (WallIntersection(nx << 16, ny << 16))
                    continue;
                if (nx < minX || nx > maxX || ny < minY || ny > maxY) {
                    if (!world.findings.problems.count("leak"))
                        report(world, "leak",
                               fmt("the viewer can walk out of the world: from (%d,%d) to (%d,%d)", x, y, nx, ny),
                               place(x, y));
                    continue;
                }
                world.reached.insert({nx, ny});
                todo.push_back({nx, ny});
            }
        }
    }
    xPos = keptX;
    yPos = keptY;
    return out;
}

// ---- walls the tree never draws ----

static void noteUndrawn(CheckedWorld &world)
{
    for (int32_t i = 0; i < world.wallCount; i++)
        if (!world.drawn[i])
            note(world, wallText(world, i) + ": never drawn, blocks only");
}

// ---- the textures ----

static std::string ordinal(int n)
{
    const char *suffix = "th";
    if (n % 100 / 10 != 1 && n % 10 >= 1 && n % 10 <= 3)
        suffix = n % 10 == 1 ? "st" : n % 10 == 2 ? "nd" : "rd";
    return std::to_string(n) + suffix;
}

// How n columns (or rows) become the texture's 64.
static std::string resampling(int n, const char *what)
{
    if (n == 64)
        return fmt("every %s", what);
    if (n > 64 && n % 64 == 0)
        return fmt("every %s %s", ordinal(n / 64).c_str(), what);
    if (n > 64)
        return fmt("64 of its %d %ss", n, what);
    if (64 % n == 0)
        return fmt("each %s %d times", what, 64 / n);
    return fmt("each %s %d or %d times", what, 64 / n, 64 / n + 1);
}

struct Texture {
    const char *name;
    bool loaded = false;
    uint8_t palette[768] = {}; // DAC scale, as the load set it
    bool used[256] = {};       // colours of the 64 x 64 texture
};

// Loads the textures as graphinit does and tells what the renderer makes
// of them: one palette, the last one loaded, shows all three.
static void checkTextures(CheckedWorld &world)
{
    Texture textures[3] = {{"wall.pcx"}, {"floor.pcx"}, {"ceiling.pcx"}};
    for (Texture &t : textures) {
        blitbuf picture = {}, texture = {};
        if (!load_blitbufPCX(t.name, &picture)) {
            report(world, fmt("texture %s", t.name),
                   fmt("%s %s: render ends at start-up, it reads only 8-bit PCX pictures in one plane", t.name,
                       pcx_refusal()));
            continue;
        }
        t.loaded = true;
        get_palette(t.palette, 0);
        scale_blitbuf(64, 64, &picture, &texture);
        for (int i = 0; texture.pixels && i < 64 * 64; i++)
            t.used[texture.pixels[i]] = true;
        if (picture.width == 64 && picture.height == 64)
            note(world, fmt("%s: 8-bit PCX, 64 x 64, used as it is", t.name));
        else
            note(world, fmt("%s: 8-bit PCX, %u x %u, resampled to 64 x 64: %s, %s", t.name,
                            unsigned(picture.width), unsigned(picture.height),
                            resampling(picture.width, "column").c_str(), resampling(picture.height, "row").c_str()));
        clear_blitbuf(&picture);
        clear_blitbuf(&texture);
    }
    const Texture &inForce = textures[2];
    if (!inForce.loaded)
        return;
    for (int k = 0; k < 2; k++) {
        const Texture &t = textures[k];
        if (!t.loaded)
            continue;
        int differ = 0, usedDiffer = 0, used = 0;
        for (int i = 0; i < 256; i++) {
            bool same = memcmp(t.palette + 3 * i, inForce.palette + 3 * i, 3) == 0;
            differ += !same;
            usedDiffer += !same && t.used[i];
            used += t.used[i];
        }
        std::string text = fmt("%s: its palette differs from that of %s, the one in force, in %d of 256 colours",
                               t.name, inForce.name, differ);
        if (differ == 0)
            note(world, fmt("%s: its palette is that of %s, the one in force", t.name, inForce.name));
        else if (usedDiffer > 0)
            report(world, fmt("palette %s", t.name),
                   text + fmt(", %d of the %d it uses: it shows in the colours of %s", usedDiffer, used,
                              inForce.name));
        else if (differ > 0)
            note(world, text + ", none of which it uses");
    }
}

void checkWorld(CheckedWorld &world, int32_t step, int rays)
{
    noteUndrawn(world);
    checkTextures(world);
    checkCells(world);
    checkRays(world, world.startX, world.startY, rays, true);
    if (!world.findings.problems.count("start")) {
        Points reach = reachable(world, step);
        world.findings.reachablePoints = reach.size();
        for (auto [x, y] : reach)
            checkRays(world, x, y, rays, false);
    }
    mendOrder(world);
}
