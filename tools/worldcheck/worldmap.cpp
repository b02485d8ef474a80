// The map: drawn on the mode 13h screen with the library, then enlarged
// for reading. The map takes the columns the library's lines reach; the
// legend the rest.
#include "worldmap.h"

#include <algorithm>
#include <cstring>
#include <png.h>
#include <unistd.h>

enum { MAP_COLUMNS = 256, MAP_MARGIN = 6 };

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

static double mapX(const MapView &view, double x)
{
    return (x - view.left) / view.units;
}

static double mapY(const MapView &view, double y)
{
    return (view.top - y) / view.units;
}

// The whole world in the map with a margin, centred.
static MapView fitView(const CheckedWorld &world, const Points &walk)
{
    int32_t minX = world.startX, maxX = minX, minY = world.startY, maxY = minY;
    auto take = [&](int32_t x, int32_t y) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    };
    for (int32_t i = 0; i < world.wallCount; i++) {
        take(world.walls[i].x1, world.walls[i].y1);
        take(world.walls[i].x2, world.walls[i].y2);
    }
    for (auto [x, y] : walk)
        take(x, y);
    MapView view;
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
    return view;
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
static void worldLine(const MapView &view, double x1, double y1, double x2, double y2, uint8_t colour,
                      bool dashed = false)
{
    double ax = mapX(view, x1), ay = mapY(view, y1), bx = mapX(view, x2), by = mapY(view, y2);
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
static void mapDisc(const MapView &view, double x, double y, int radius, uint8_t colour, bool filled)
{
    double sx = std::clamp(mapX(view, x), double(radius), double(MAP_COLUMNS - 1 - radius));
    double sy = std::clamp(mapY(view, y), double(radius), double(199 - radius));
    if (filled)
        filledcircle(pixel(sx), pixel(sy), static_cast<uint16_t>(radius), colour);
    else
        circle(pixel(sx), pixel(sy), static_cast<uint16_t>(radius), colour);
}

// The walls the checks found at fault, and the places where rays escape.
static void faultMarks(const CheckedWorld &world, std::set<int32_t> &walls, Points &gaps)
{
    for (const auto &[key, problem] : world.findings.problems) {
        walls.insert(problem.walls.begin(), problem.walls.end());
        if (problem.gap)
            gaps.push_back({problem.gapX, problem.gapY});
    }
}

// The unit vectors along a wall of some length, from its first end to its
// second, and out of the side that it shows.
struct WallFrame {
    double dx, dy, nx, ny, mx, my;
};

static WallFrame wallFrame(const CheckedWorld &world, const MapView &view, int32_t i)
{
    const Wall &w = world.walls[i];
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
static void drawWall(const CheckedWorld &world, const MapView &view, int32_t i, uint8_t colour)
{
    const Wall &w = world.walls[i];
    if (w.x1 == w.x2 && w.y1 == w.y2)
        return;
    worldLine(view, w.x1, w.y1, w.x2, w.y2, colour, !world.drawn[i]);
    if (!world.drawn[i])
        return;
    WallFrame f = wallFrame(world, view, i);
    double barb = 3.0 * view.units;
    worldLine(view, f.mx, f.my, f.mx + (f.nx - f.dx) * barb, f.my + (f.ny - f.dy) * barb, colour);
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

static void legendRow(const LegendEntry &e, const char *name)
{
    for (const Box &b : e.boxes)
        for (int32_t y = 0; y < b.height; y++)
            internal_horiz_line(MAP_COLUMNS + b.x, 8 * e.row + b.y + y, b.width, e.colour);
    bool number = e.boxes[0].width == 0;
    if (number)
        putstring(MAP_COLUMNS / 8, static_cast<uint8_t>(e.row), "18", e.colour);
    putstring(MAP_COLUMNS / 8 + (number ? 3 : 1), static_cast<uint8_t>(e.row), name, TEXT);
}

static void drawLegend(const CheckedWorld &world, const MapView &view)
{
    internal_vert_line(MAP_COLUMNS, 0, 200, SPLIT);
    // The heading convention: 0 faces +y (up), 90 faces +x (right).
    internal_vert_line(260, 1, 6, TEXT);
    internal_horiz_line(259, 2, 3, TEXT);
    putstring(33, 0, "+y 0", TEXT);
    internal_horiz_line(258, 11, 6, TEXT);
    internal_vert_line(262, 10, 3, TEXT);
    putstring(33, 1, "+x 90", TEXT);
    // A built tree's undrawn walls are those its leaves leave out.
    for (const LegendEntry &e : legend)
        legendRow(e, e.colour == UNDRAWN && world.built ? "no leaf" : e.name);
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

static void drawMap(const CheckedWorld &world, const MapView &view, const Points &walk)
{
    clear(BACKGROUND);
    for (int sy = 0; sy < 200; sy++)
        for (int sx = 0; sx < MAP_COLUMNS; sx++) {
            double x = view.left + sx * view.units, y = view.top - sy * view.units;
            if (!world.reached.empty() && nearReached(world, x, y))
                putpixel(static_cast<uint8_t>(sx), static_cast<uint8_t>(sy), REACHED);
        }
    // The cells as far as the world reaches; their edges are the split lines.
    for (const auto &[leaf, cell] : world.cells) {
        double x0 = std::max(cell.x0, view.box[0]), x1 = std::min(cell.x1, view.box[2]);
        double y0 = std::max(cell.y0, view.box[1]), y1 = std::min(cell.y1, view.box[3]);
        if (x0 >= x1 || y0 >= y1)
            continue;
        if (!std::isinf(cell.x0))
            worldLine(view, cell.x0, y0, cell.x0, y1, SPLIT, true);
        if (!std::isinf(cell.y0))
            worldLine(view, x0, cell.y0, x1, cell.y0, SPLIT, true);
        mapLabel(mapX(view, (x0 + x1) / 2), mapY(view, (y0 + y1) / 2), std::to_string(leaf->id), LEAF);
    }
    std::set<int32_t> faulty;
    Points gaps;
    faultMarks(world, faulty, gaps);
    for (int32_t i = 0; i < world.wallCount; i++)
        if (!faulty.count(i))
            drawWall(world, view, i, world.drawn[i] ? WALL : UNDRAWN);
    for (int32_t i : faulty)
        if (i >= 0 && i < world.wallCount)
            drawWall(world, view, i, FAULT);
    for (auto [x, y] : gaps)
        mapDisc(view, x, y, 2, FAULT, false);
    for (size_t k = 1; k < walk.size(); k++)
        if (walk[k] != walk[k - 1])
            worldLine(view, walk[k - 1].first, walk[k - 1].second, walk[k].first, walk[k].second, WALK);
    int32_t sx = world.startX, sy = world.startY;
    mapDisc(view, sx, sy, 2, START, true);
    worldLine(view, sx, sy, sx + Sin[world.startAngle] / 65536.0 * 8 * view.units,
              sy + Cos[world.startAngle] / 65536.0 * 8 * view.units, START);
    // Numbers last, on the side a wall turns away from.
    for (int32_t i : faulty) {
        if (i < 0 || i >= world.wallCount)
            continue;
        const Wall &w = world.walls[i];
        if (w.x1 == w.x2 && w.y1 == w.y2)
            continue;
        WallFrame f = wallFrame(world, view, i);
        double away = 7.0 * view.units;
        mapLabel(mapX(view, f.mx - f.nx * away), mapY(view, f.my - f.ny * away), std::to_string(i), FAULT);
    }
    drawLegend(world, view);
}

WorldMap writeMap(const CheckedWorld &world, const Points &walk, const std::string &file)
{
    WorldMap map;
    map.view = fitView(world, walk);
    set320x200x256();
    map.lettered = loadMapFont();
    drawMap(world, map.view, walk);
    blitbuf screen = {}, picture = {};
    alloc_blitbuf(&screen, 320, 200);
    getblit(0, 0, &screen);
    set80x25();
    scale_blitbuf(MAP_WIDTH, MAP_HEIGHT, &screen, &picture);
    clear_blitbuf(&screen);
    if (!picture.pixels)
        return map;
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
    map.written = png_image_write_to_file(&image, file.c_str(), 0, picture.pixels, 0, colours) != 0;
    png_image_free(&image);
    clear_blitbuf(&picture);
    return map;
}
