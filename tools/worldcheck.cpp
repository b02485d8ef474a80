// Checks a world for people who build them:
//   worldcheck DIR [--step N] [--rays N] [--map FILE.png] [--walk RECORDING]
//
// Loads render.cfg, trig.dat and wall.dat from DIR with the program's own
// loaders (which refuse coordinates out of the supported range) and builds
// the program's tree, then reports wall by wall:
//   - walls 49 and up, which block but are never drawn (not a fault);
//   - the three textures as graphinit loads them: what render refuses, how
//     each is resampled, and whether wall.pcx and floor.pcx were drawn in the
//     palette in force (ceiling.pcx's, the last loaded);
//   - a wall 0 to 48 outside the cell of the leaf that lists it, with the
//     cells its ends lie in and the indices free there;
//   - a start position outside the world;
//   - from every point the viewer can reach from the start (a grid of N units,
//     8 by default, stepping only where the collision test lets it), N rays
//     in all directions (360): a ray that leaves the world without meeting a
//     drawn wall (a gap), one whose first drawn wall shows its back (a wrong
//     face), and one along which the drawing order puts a farther wall over
//     a nearer one.
// --map draws the world from above into a PNG, with the path of a recorded
// walk (--walk) replayed through the program's own steps.
// Exit status 0 only when all of it holds, 1 with problems, 2 for a wrong
// command line or a map that cannot be written; a world the loaders refuse
// ends with their message and 255.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <png.h>
#include <set>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "../pc/machine.h"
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

// A wall that draws nothing new: no length, or the same ends as a wall
// listed before it in its leaf. Its index can serve another wall.
static bool isFree(BSPNode *leaf, int32_t wall)
{
    const Wall &w = wallList.walls[wall];
    if (w.x1 == w.x2 && w.y1 == w.y2)
        return true;
    for (WallRef *r = leaf->wallRefs; r && r->wall != wall; r = r->next) {
        if (r->wall < 0 || r->wall >= wallList.count)
            continue;
        const Wall &o = wallList.walls[r->wall];
        if (o.x1 == w.x1 && o.y1 == w.y1 && o.x2 == w.x2 && o.y2 == w.y2)
            return true;
    }
    return false;
}

// "leaf 31, which lists 25, 45 (free: 45)"
static std::string leafIndices(BSPNode *leaf)
{
    std::string listed, free;
    for (WallRef *r = leaf->wallRefs; r; r = r->next) {
        listed += (listed.empty() ? "" : ", ") + std::to_string(r->wall);
        if (r->wall >= 0 && r->wall < wallList.count && isFree(leaf, r->wall))
            free += (free.empty() ? "" : ", ") + std::to_string(r->wall);
    }
    return fmt("leaf %d, which lists %s (%s)", leaf->id, listed.c_str(),
               free.empty() ? "none free" : ("free: " + free).c_str());
}

// Leaves whose cells (borders included) hold the point, by leaf number.
static std::vector<BSPNode *> leavesAt(double x, double y)
{
    std::vector<BSPNode *> found;
    for (auto &[leaf, cell] : cells)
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
static std::string splitBetween(const Wall &w)
{
    BSPNode *node = BSPTree;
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
static std::string placementAdvice(int32_t wall)
{
    const Wall &w = wallList.walls[wall];
    std::vector<BSPNode *> first = leavesAt(w.x1, w.y1), second = leavesAt(w.x2, w.y2), both;
    std::set_intersection(first.begin(), first.end(), second.begin(), second.end(), std::back_inserter(both),
                          [](BSPNode *a, BSPNode *b) { return a->id < b->id; });
    std::string text;
    std::vector<BSPNode *> offer = both;
    if (!both.empty()) {
        text = "; it fits the cell of " + leafNames(both);
    } else {
        text = "; its first end lies in " + leafNames(first) + ", its second in " + leafNames(second) +
               ", and no one cell holds both: split it at " + splitBetween(w);
        offer = first;
        for (BSPNode *leaf : second)
            if (std::find(offer.begin(), offer.end(), leaf) == offer.end())
                offer.push_back(leaf);
    }
    for (size_t k = 0; k < offer.size(); k++)
        text += "; " + leafIndices(offer[k]);
    return text;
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
                       fmt("%s lies outside the cell of leaf %d (%s, %s)%s", wallText(r->wall).c_str(),
                           leaf->id, boundText(cell.x0, cell.x1, "x").c_str(),
                           boundText(cell.y0, cell.y1, "y").c_str(), placementAdvice(r->wall).c_str()));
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

// The same for a viewer at (vx, vy), leaving the viewer where it was.
static bool facesViewerAt(int32_t wall, int32_t vx, int32_t vy)
{
    const int32_t keptX = xPos, keptY = yPos;
    xPos = vx << 16;
    yPos = vy << 16;
    bool faces = facesViewer(wall);
    xPos = keptX;
    yPos = keptY;
    return faces;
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

// ---- walls the tree never draws ----

static void reportUndrawn()
{
    for (int32_t i = TREE_WALLS; i < wallList.count; i++)
        printf("%s: never drawn, blocks only\n", wallText(i).c_str());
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
static void checkTextures()
{
    Texture textures[3] = {{"wall.pcx"}, {"floor.pcx"}, {"ceiling.pcx"}};
    for (Texture &t : textures) {
        blitbuf picture = {}, texture = {};
        if (!load_blitbufPCX(t.name, &picture)) {
            report(fmt("texture %s", t.name),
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
            printf("%s: 8-bit PCX, 64 x 64, used as it is\n", t.name);
        else
            printf("%s: 8-bit PCX, %u x %u, resampled to 64 x 64: %s, %s\n", t.name, unsigned(picture.width),
                   unsigned(picture.height), resampling(picture.width, "column").c_str(),
                   resampling(picture.height, "row").c_str());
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
            printf("%s: its palette is that of %s, the one in force\n", t.name, inForce.name);
        else if (usedDiffer > 0)
            report(fmt("palette %s", t.name),
                   text + fmt(", %d of the %d it uses: it shows in the colours of %s", usedDiffer, used,
                              inForce.name));
        else if (differ > 0)
            printf("%s, none of which it uses\n", text.c_str());
    }
}

// ---- a walk through the world ----

// Where a recorded walk takes the viewer, frame by frame, through the
// program's own input and move steps.
static std::vector<std::pair<int32_t, int32_t>> walkPath(const std::string &file)
{
    std::vector<std::pair<int32_t, int32_t>> path;
    FILE *fp = dos_fopen(file.c_str(), "r");
    if (!fp)
        return path;
    shadowBuffer = static_cast<uint8_t *>(calloc(SHADOW_SIZE, 1));
    if (!shadowBuffer) {
        fclose(fp);
        return path;
    }
    loadRecording(fp);
    fclose(fp);
    int32_t x = xPos, y = yPos, angle = viewAngle;
    path.push_back({xPos >> 16, yPos >> 16});
    bool stop = false;
    for (frames = 0, speed = 0; !stop && frames < MAX_FRAMES; frames++) {
        inputStep(true, &stop);
        moveStep();
        path.push_back({xPos >> 16, yPos >> 16});
    }
    xPos = x;
    yPos = y;
    viewAngle = angle;
    free(shadowBuffer);
    shadowBuffer = nullptr;
    return path;
}

// ---- the map ----

// Drawn on the mode 13h screen with the library, then enlarged for reading.
// The map takes the columns the library's lines reach; the legend the rest.
enum { MAP_COLUMNS = 256, MAP_ZOOM = 3, MAP_MARGIN = 6 };

enum MapColour : uint8_t {
    BACKGROUND,
    REACHED,
    SPLIT,
    LEAF,
    WALL,
    UNDRAWN,
    FAULT,
    START,
    WALK,
    TEXT,
    MAP_COLOURS
};

// DAC scale (0..63), in MapColour order.
static const uint8_t mapPalette[MAP_COLOURS][3] = {
    {3, 5, 10},   // background
    {9, 15, 22},  // where the viewer can go
    {18, 26, 44}, // split lines
    {36, 46, 62}, // leaf numbers
    {60, 60, 58}, // walls
    {62, 40, 8},  // walls never drawn
    {63, 12, 10}, // faults
    {63, 58, 12}, // the start
    {20, 58, 28}, // the walk
    {48, 48, 50}, // legend
};

// World units for one map pixel, and the world point at the centre of the
// map's top left pixel.
struct MapView {
    int32_t units = 1;
    int32_t left = 0;
    int32_t top = 0;
    double box[4] = {}; // the world with a small margin: west, south, east, north
};
static MapView view;

static double mapX(double x)
{
    return (x - view.left) / view.units;
}

static double mapY(double y)
{
    return (view.top - y) / view.units;
}

// The whole world in the map with a margin, centred.
static void fitView(const std::vector<std::pair<int32_t, int32_t>> &walk)
{
    int32_t minX = xPos >> 16, maxX = minX, minY = yPos >> 16, maxY = minY;
    auto take = [&](int32_t x, int32_t y) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    };
    for (int32_t i = 0; i < wallList.count; i++) {
        take(wallList.walls[i].x1, wallList.walls[i].y1);
        take(wallList.walls[i].x2, wallList.walls[i].y2);
    }
    for (auto [x, y] : walk)
        take(x, y);
    int32_t width = maxX - minX, height = maxY - minY;
    view.units = std::max({1, (width + MAP_COLUMNS - 2 * MAP_MARGIN - 1) / (MAP_COLUMNS - 2 * MAP_MARGIN),
                           (height + 200 - 2 * MAP_MARGIN - 1) / (200 - 2 * MAP_MARGIN)});
    view.left = minX - (MAP_COLUMNS * view.units - width) / 2;
    view.top = maxY + (200 * view.units - height) / 2;
    double margin = MAP_MARGIN / 2 * view.units;
    view.box[0] = minX - margin;
    view.box[1] = minY - margin;
    view.box[2] = maxX + margin;
    view.box[3] = maxY + margin;
}

// Cuts the segment to the map (Liang and Barsky), since the library's
// coordinates wrap rather than clip.
static bool clipToMap(double &x1, double &y1, double &x2, double &y2)
{
    double t0 = 0, t1 = 1, dx = x2 - x1, dy = y2 - y1;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x1, MAP_COLUMNS - 1 - x1, y1, 199 - y1};
    for (int k = 0; k < 4; k++) {
        if (p[k] == 0) {
            if (q[k] < 0)
                return false;
            continue;
        }
        double t = q[k] / p[k];
        if (p[k] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
    }
    if (t0 > t1)
        return false;
    x2 = x1 + t1 * dx;
    y2 = y1 + t1 * dy;
    x1 += t0 * dx;
    y1 += t0 * dy;
    return true;
}

static uint8_t pixel(double v)
{
    return static_cast<uint8_t>(std::lround(v));
}

// A line between world points; dashed: 2 pixels drawn in every 4.
static void worldLine(double x1, double y1, double x2, double y2, uint8_t colour, bool dashed = false)
{
    double ax = mapX(x1), ay = mapY(y1), bx = mapX(x2), by = mapY(y2);
    if (!clipToMap(ax, ay, bx, by))
        return;
    double length = std::hypot(bx - ax, by - ay);
    if (!dashed || length < 2) {
        line(pixel(ax), pixel(ay), pixel(bx), pixel(by), colour);
        return;
    }
    for (double t = 0; t < length; t += 4) {
        double u = std::min(t + 1, length);
        line(pixel(ax + (bx - ax) * t / length), pixel(ay + (by - ay) * t / length),
             pixel(ax + (bx - ax) * u / length), pixel(ay + (by - ay) * u / length), colour);
    }
}

// Text centred on a map point, in the nearest cells of the font's grid.
static void mapLabel(double sx, double sy, const std::string &text, uint8_t colour)
{
    int cols = static_cast<int>(text.size());
    int col = static_cast<int>(std::lround(sx / 8 - cols / 2.0));
    int row = static_cast<int>(std::lround(sy / 8 - 0.5));
    col = std::clamp(col, 0, MAP_COLUMNS / 8 - cols);
    row = std::clamp(row, 0, 24);
    putstring(static_cast<uint8_t>(col), static_cast<uint8_t>(row), text.c_str(), colour);
}

// A mark that stays whole inside the map.
static void mapDisc(double x, double y, int radius, uint8_t colour, bool filled)
{
    double sx = std::clamp(mapX(x), double(radius), double(MAP_COLUMNS - 1 - radius));
    double sy = std::clamp(mapY(y), double(radius), double(199 - radius));
    if (filled)
        filledcircle(pixel(sx), pixel(sy), static_cast<uint16_t>(radius), colour);
    else
        circle(pixel(sx), pixel(sy), static_cast<uint16_t>(radius), colour);
}

// Walls found at fault by the checks, and the places where rays escape,
// read back from what was reported.
static void faultMarks(std::set<int32_t> &walls, std::vector<std::pair<int32_t, int32_t>> &gaps)
{
    for (const auto &[key, problem] : problems) {
        int a = 0, b = 0;
        if (sscanf(key.c_str(), "cell %d", &a) == 1 || sscanf(key.c_str(), "back %d", &a) == 1) {
            walls.insert(a);
        } else if (sscanf(key.c_str(), "order %d %d", &a, &b) == 2) {
            walls.insert(a);
            walls.insert(b);
        } else if (sscanf(key.c_str(), "gap %d %d", &a, &b) == 2) {
            gaps.push_back({a, b});
        }
    }
}

// The unit vectors along a wall of some length, from its first end to its
// second, and out of the side that it shows.
struct WallFrame {
    double dx, dy, nx, ny, mx, my;
};

static WallFrame wallFrame(int32_t i)
{
    const Wall &w = wallList.walls[i];
    double length = std::hypot(w.x2 - w.x1, w.y2 - w.y1);
    WallFrame f = {(w.x2 - w.x1) / length, (w.y2 - w.y1) / length, 0, 0, (w.x1 + w.x2) / 2.0, (w.y1 + w.y2) / 2.0};
    f.nx = f.dy;
    f.ny = -f.dx;
    double reach = 4.0 * view.units;
    if (!facesViewerAt(i, int32_t(std::lround(f.mx + f.nx * reach)), int32_t(std::lround(f.my + f.ny * reach)))) {
        f.nx = -f.nx;
        f.ny = -f.ny;
    }
    return f;
}

// A wall, and for a drawn one a barb on the side it faces, slanting back
// from its second end: the way its texture runs.
static void drawWall(int32_t i, uint8_t colour)
{
    const Wall &w = wallList.walls[i];
    if (w.x1 == w.x2 && w.y1 == w.y2)
        return;
    worldLine(w.x1, w.y1, w.x2, w.y2, colour, i >= TREE_WALLS);
    if (i >= TREE_WALLS)
        return;
    WallFrame f = wallFrame(i);
    double barb = 3.0 * view.units;
    worldLine(f.mx, f.my, f.mx + (f.nx - f.dx) * barb, f.my + (f.ny - f.dy) * barb, colour);
}

// A legend sample: up to two boxes of pixels in the row's first cell
// (x from the legend's left edge, y from the row's top), or a leaf number.
struct Box {
    int32_t x, y, width, height;
};

struct LegendEntry {
    int row;
    MapColour colour;
    const char *name;
    Box boxes[2];
};

static const LegendEntry legend[] = {
    {3, WALL, "wall", {{2, 4, 6, 1}, {3, 5, 1, 2}}},
    {4, UNDRAWN, "49 up", {{1, 4, 2, 1}, {5, 4, 2, 1}}},
    {5, FAULT, "fault", {{2, 4, 6, 1}}},
    {6, SPLIT, "split", {{1, 4, 2, 1}, {5, 4, 2, 1}}},
    {7, LEAF, "leaf", {}},
    {8, REACHED, "reach", {{1, 1, 6, 6}}},
    {9, START, "start", {{2, 2, 4, 4}}},
    {10, WALK, "walk", {{2, 4, 6, 1}}},
    {11, FAULT, "gap", {{2, 2, 1, 4}, {6, 2, 1, 4}}},
};

static void legendRow(const LegendEntry &e)
{
    for (const Box &b : e.boxes)
        for (int32_t y = 0; y < b.height; y++)
            internal_horiz_line(MAP_COLUMNS + b.x, 8 * e.row + b.y + y, b.width, e.colour);
    bool number = e.boxes[0].width == 0;
    if (number)
        putstring(MAP_COLUMNS / 8, static_cast<uint8_t>(e.row), "18", e.colour);
    putstring(MAP_COLUMNS / 8 + (number ? 3 : 1), static_cast<uint8_t>(e.row), e.name, TEXT);
}

static void drawLegend()
{
    internal_vert_line(MAP_COLUMNS, 0, 200, SPLIT);
    // The heading convention: 0 faces +y (up), 90 faces +x (right).
    internal_vert_line(260, 1, 6, TEXT);
    internal_horiz_line(259, 2, 3, TEXT);
    putstring(33, 0, "+y 0", TEXT);
    internal_horiz_line(258, 11, 6, TEXT);
    internal_vert_line(262, 10, 3, TEXT);
    putstring(33, 1, "+x 90", TEXT);
    for (const LegendEntry &e : legend)
        legendRow(e);
    // The scale: the longest round length that fits the legend's width.
    int32_t length = 10;
    for (int32_t l : {20, 25, 50, 100, 200, 250, 500, 1000})
        if (l / view.units <= 56)
            length = l;
    for (int y = 22 * 8 + 2; y < 22 * 8 + 6; y++)
        internal_horiz_line(260, y, length / view.units, TEXT);
    putstring(33, 23, std::to_string(length).c_str(), TEXT);
}

static bool loadMapFont()
{
    if (loadfont("font8x8.fnt"))
        return true;
    // Beside the shipped data, for a world directory without the font.
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return false;
    self[n] = 0;
    std::string dir = self;
    dir.erase(dir.rfind('/') + 1);
    return loadfont((dir + "../data/font8x8.fnt").c_str());
}

static void drawMap(const std::vector<std::pair<int32_t, int32_t>> &walk)
{
    clear(BACKGROUND);
    for (int sy = 0; sy < 200; sy++)
        for (int sx = 0; sx < MAP_COLUMNS; sx++) {
            double x = view.left + sx * view.units, y = view.top - sy * view.units;
            if (!reached.empty() && nearReached(x, y))
                putpixel(static_cast<uint8_t>(sx), static_cast<uint8_t>(sy), REACHED);
        }
    // The cells as far as the world reaches; their edges are the split lines.
    for (const auto &[leaf, cell] : cells) {
        double x0 = std::max(cell.x0, view.box[0]), x1 = std::min(cell.x1, view.box[2]);
        double y0 = std::max(cell.y0, view.box[1]), y1 = std::min(cell.y1, view.box[3]);
        if (x0 >= x1 || y0 >= y1)
            continue;
        if (!std::isinf(cell.x0))
            worldLine(cell.x0, y0, cell.x0, y1, SPLIT, true);
        if (!std::isinf(cell.y0))
            worldLine(x0, cell.y0, x1, cell.y0, SPLIT, true);
        mapLabel(mapX((x0 + x1) / 2), mapY((y0 + y1) / 2), std::to_string(leaf->id), LEAF);
    }
    std::set<int32_t> faulty;
    std::vector<std::pair<int32_t, int32_t>> gaps;
    faultMarks(faulty, gaps);
    for (int32_t i = 0; i < wallList.count; i++)
        if (!faulty.count(i))
            drawWall(i, i < TREE_WALLS ? WALL : UNDRAWN);
    for (int32_t i : faulty)
        if (i >= 0 && i < wallList.count)
            drawWall(i, FAULT);
    for (auto [x, y] : gaps)
        mapDisc(x, y, 2, FAULT, false);
    for (size_t k = 1; k < walk.size(); k++)
        if (walk[k] != walk[k - 1])
            worldLine(walk[k - 1].first, walk[k - 1].second, walk[k].first, walk[k].second, WALK);
    int32_t sx = xPos >> 16, sy = yPos >> 16;
    mapDisc(sx, sy, 2, START, true);
    worldLine(sx, sy, sx + Sin[viewAngle] / 65536.0 * 8 * view.units,
              sy + Cos[viewAngle] / 65536.0 * 8 * view.units, START);
    // Numbers last, on the side a wall turns away from.
    for (int32_t i : faulty) {
        if (i < 0 || i >= wallList.count)
            continue;
        const Wall &w = wallList.walls[i];
        if (w.x1 == w.x2 && w.y1 == w.y2)
            continue;
        WallFrame f = wallFrame(i);
        double away = 7.0 * view.units;
        mapLabel(mapX(f.mx - f.nx * away), mapY(f.my - f.ny * away), std::to_string(i), FAULT);
    }
    drawLegend();
}

// Draws the map and writes it as an indexed PNG (libpng).
static bool writeMap(const std::string &file, const std::string &name,
                     const std::vector<std::pair<int32_t, int32_t>> &walk)
{
    fitView(walk);
    set320x200x256();
    if (!loadMapFont())
        fprintf(stderr, "worldcheck: font8x8.fnt not found; the map has no words\n");
    drawMap(walk);
    blitbuf screen = {}, picture = {};
    alloc_blitbuf(&screen, 320, 200);
    getblit(0, 0, &screen);
    set80x25();
    scale_blitbuf(320 * MAP_ZOOM, 200 * MAP_ZOOM, &screen, &picture);
    clear_blitbuf(&screen);
    if (!picture.pixels)
        return false;
    png_byte colours[3 * MAP_COLOURS];
    for (int i = 0; i < 3 * MAP_COLOURS; i++)
        colours[i] = static_cast<png_byte>((mapPalette[i / 3][i % 3] * 255 + 31) / 63);
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = picture.width;
    image.height = picture.height;
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = MAP_COLOURS;
    bool written = png_image_write_to_file(&image, file.c_str(), 0, picture.pixels, 0, colours) != 0;
    png_image_free(&image);
    clear_blitbuf(&picture);
    if (written)
        printf("map: %s, %u x %u pixels, %d for every %d units; its top left pixels show (%d,%d)\n", name.c_str(),
               unsigned(320 * MAP_ZOOM), unsigned(200 * MAP_ZOOM), MAP_ZOOM, view.units, view.left, view.top);
    return written;
}

struct Options {
    int32_t step = 8;
    int rays = 360;
    std::string map, mapPath;   // a PNG to draw the world into, as named and from here
    std::string walk, walkPath; // a recording whose path the map shows
};

static bool positive(const char *text, long *value)
{
    char *end = nullptr;
    *value = strtol(text, &end, 10);
    return end != text && *end == 0 && *value > 0 && *value <= 100000;
}

// Paths are taken before the checker enters the world's directory.
static bool parseOptions(int argc, char **argv, Options *o)
{
    if (argc < 2)
        return false;
    for (int i = 2; i < argc; i += 2) {
        std::string opt = argv[i];
        if (i + 1 >= argc)
            return false;
        long n = 0;
        if (opt == "--step" && positive(argv[i + 1], &n))
            o->step = static_cast<int32_t>(n);
        else if (opt == "--rays" && positive(argv[i + 1], &n))
            o->rays = static_cast<int>(n);
        else if (opt == "--map")
            o->mapPath = std::filesystem::absolute(o->map = argv[i + 1]).string();
        else if (opt == "--walk")
            o->walkPath = std::filesystem::absolute(o->walk = argv[i + 1]).string();
        else
            return false;
    }
    return true;
}

int main(int argc, char **argv)
{
    Options o;
    if (!parseOptions(argc, argv, &o)) {
        fprintf(stderr, "usage: worldcheck DIR [--step N] [--rays N] [--map FILE.png] [--walk RECORDING]\n");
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
    // A machine of its own, headless whatever the environment asks of render.
    pc_boot(PcConfig{});
    Setup();
    SetupTables();
    BSPSetup();
    // Before the long look round, so that a wrong name is told at once.
    std::vector<std::pair<int32_t, int32_t>> walk;
    if (!o.walk.empty()) {
        walk = walkPath(o.walkPath);
        if (walk.empty()) {
            fprintf(stderr, "worldcheck: cannot read the recording %s\n", o.walk.c_str());
            return 2;
        }
    }
    int32_t sx = xPos >> 16, sy = yPos >> 16;
    printf("worldcheck: %s: %d walls, start (%d,%d) facing %d\n", argv[1], wallList.count, sx, sy, viewAngle);
    if (!walk.empty())
        printf("walk: %zu frames from (%d,%d) to (%d,%d)\n", walk.size() - 1, walk.front().first,
               walk.front().second, walk.back().first, walk.back().second);
    reportUndrawn();
    checkTextures();

    checkCells();
    for (int32_t i = 0; i < TREE_WALLS; i++)
        if (leafOfWall[i] < 0)
            report(fmt("unlisted %d", i), fmt("%s is listed by no leaf of the tree", wallText(i).c_str()));

    checkRays(sx, sy, o.rays, true);
    bool startOutside = problems.count("start") > 0;
    size_t points = 0;
    if (!startOutside) {
        std::vector<std::pair<int32_t, int32_t>> reach = reachable(o.step);
        points = reach.size();
        for (auto [x, y] : reach)
            checkRays(x, y, o.rays, false);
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
    if (!o.map.empty() && !writeMap(o.mapPath, o.map, walk)) {
        fprintf(stderr, "worldcheck: cannot write the map %s\n", o.map.c_str());
        return 2;
    }
    int32_t undrawn = std::max(0, wallList.count - TREE_WALLS);
    std::string blocks = undrawn ? fmt("; %d wall%s never drawn", undrawn, undrawn == 1 ? "" : "s") : "";
    if (problems.empty()) {
        printf("worldcheck: all holds: %zu reachable points, %d rays from each%s\n", points, o.rays,
               blocks.c_str());
        return 0;
    }
    printf("worldcheck: %zu problem%s%s\n", problems.size(), problems.size() == 1 ? "" : "s", blocks.c_str());
    return 1;
}
