// The editor's engine (editor.h): a build is mkworld's (readPlan and
// buildWorld), loaded by the program's own loaders as render loads it; the
// checks and the map's geometry are worldcheck's.
#include "editor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../mkworld/world.h"
#include "../worldcheck/checks.h"

namespace {

// JSON text, written as it goes.
struct Json {
    // Also the only state: comma() looks at its last character, so no stack of open brackets is
    // kept.
    std::string text;

    // Puts no comma before s, so it fits only right after a key, as with the null for a missing
    // gap.
    Json &raw(const std::string &s)
    {
        text += s;
        return *this;
    }
    // The name goes in unescaped, so it has to be free of quotes, backslashes and control
    // characters.
    Json &key(const char *name)
    {
        comma();
        text += '"';
        text += name;
        text += "\":";
        return *this;
    }
    Json &str(const std::string &s)
    {
        comma();
        text += '"';
        for (unsigned char c : s) {
            if (c == '"' || c == '\\')
                text += '\\', text += char(c);
            else if (c == '\n')
                text += "\\n";
            else if (c < 0x20)
                text += fmt("\\u%04x", c);
            else
                text += char(c);
        }
        text += '"';
        return *this;
    }
    Json &num(double v)
    {
        comma();
        // JSON has no infinity, and a cell at the rim of the world can have infinite edges: those
        // reach the page as null. Whole numbers go out in full, since %.6g would turn 1234567 into
        // 1.23457e+06.
        if (std::isinf(v) || std::isnan(v))
            text += "null";
        else if (v == std::floor(v) && std::fabs(v) < 1e15)
            text += std::to_string(int64_t(v));
        else
            text += fmt("%.6g", v);
        return *this;
    }
    Json &boolean(bool v)
    {
        comma();
        text += v ? "true" : "false";
        return *this;
    }
    Json &open(char c)
    {
        comma();
        text += c;
        return *this;
    }
    // Takes no comma before it. Whatever follows gets one, because the text now ends in a closing
    // bracket.
    Json &close(char c)
    {
        text += c;
        return *this;
    }

    // A value after a key or a bracket needs none.
    void comma()
    {
        // A string value cannot mislead this test: it ends in its closing quote, even when its own
        // last character is a colon.
        if (!text.empty() && text.back() != '[' && text.back() != '{' && text.back() != ':')
            text += ',';
    }
};

// What the page's calls share: the answer of the last one, and the tree
// of the last build (given back before the next one loads its own).
struct Editor {
    // The calls return a pointer into this string, so an answer has to be read or copied before
    // the next call replaces it.
    std::string reply;
    bool loaded = false;
    BSPNode *tree = nullptr;
    std::vector<int> lineOfWall;
};
Editor editor;

double msSince(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

bool writeFile(const char *name, const std::string &text)
{
    FILE *fp = fopen(name, "wb");
    if (!fp)
        return false;
    // The file is closed even after a short write. A failing fclose counts as well, since buffered
    // bytes may reach the disk only then.
    bool ok = fwrite(text.data(), 1, text.size(), fp) == text.size();
    return fclose(fp) == 0 && ok;
}

// "plan.txt line 12: ..." names line 12; the faults of the whole plan none.
int faultLine(const std::string &fault)
{
    const std::string at = "plan.txt line ";
    return fault.compare(0, at.size(), at) == 0 ? atoi(fault.c_str() + at.size()) : 0;
}

const char *refused(const std::vector<std::string> &faults)
{
    // Sets only the reply: the world loaded last stays in place, and editor_check goes on
    // answering for it.
    Json j;
    j.open('{').key("built").boolean(false).key("faults").open('[');
    for (const std::string &f : faults)
        j.open('{').key("line").num(faultLine(f)).key("text").str(f).close('}');
    j.close(']').close('}');
    editor.reply = std::move(j.text);
    return editor.reply.c_str();
}

// The side a wall shows as the map draws its barb: out of its right, turned
// round where render's own face test sees its front from the other side.
void side(const CheckedWorld &world, int32_t i, double *nx, double *ny)
{
    const Wall &w = world.walls[i];
    // A wall without length has no direction to divide by; it and a wall that is not drawn keep
    // the side 0, 0.
    double length = std::hypot(w.x2 - w.x1, w.y2 - w.y1);
    *nx = *ny = 0;
    if (length == 0 || !world.drawn[i])
        return;
    *nx = (w.y2 - w.y1) / length;
    *ny = -(w.x2 - w.x1) / length;
    // The face test takes whole coordinates, so it is asked about a point 4 units off the wall's
    // middle. For a wall from 0,0 to 64,0 the first guess is 0,-1 and the point is 32,-4; if the
    // front is not seen from there, the side becomes 0,1.
    const double reach = 4;
    double mx = (w.x1 + w.x2) / 2.0, my = (w.y1 + w.y2) / 2.0;
    if (!facesViewerAt(i, int32_t(std::lround(mx + *nx * reach)), int32_t(std::lround(my + *ny * reach)))) {
        *nx = -*nx;
        *ny = -*ny;
    }
}

void geometry(Json &j, CheckedWorld &world)
{
    // Has to come first: the leaf numbers, the cells and the split lines below are all read from
    // world.cells.
    findCells(world);
    // Stays -1 for a wall that no leaf lists.
    std::vector<int32_t> leafOf(world.drawn.size(), -1);
    for (const auto &[leaf, cell] : world.cells)
        for (WallRef *r = leaf->wallRefs; r; r = r->next)
            if (r->wall >= 0 && r->wall < world.wallCount)
                leafOf[r->wall] = leaf->id;
    j.key("walls").open('[');
    for (int32_t i = 0; i < world.wallCount; i++) {
        const Wall &w = world.walls[i];
        double nx, ny;
        side(world, i, &nx, &ny);
        j.open('{').key("x1").num(w.x1).key("y1").num(w.y1).key("x2").num(w.x2).key("y2").num(w.y2);
        // The line comes from the editor and not from the world, so editor_build has to store
        // lineOfWall before it calls this.
        j.key("span").num(w.texSpan).key("line").num(size_t(i) < editor.lineOfWall.size() ? editor.lineOfWall[i] : 0);
        j.key("drawn").boolean(world.drawn[i]).key("leaf").num(leafOf[i]);
        j.key("side").open('[').num(nx).num(ny).close(']').close('}');
    }
    j.close(']');
    // The split lines as the map draws them: each cell's west and south
    // edges, as far as the world reaches (with a margin).
    findBox(world);
    const double margin = 16;
    // West, south, east, north; the indices below count on this order.
    const double box[4] = {world.minX - margin, world.minY - margin, world.maxX + margin, world.maxY + margin};
    // By leaf number: the cells are kept by where their nodes happen to lie.
    std::vector<std::pair<const BSPNode *, Cell>> cells(world.cells.begin(), world.cells.end());
    std::sort(cells.begin(), cells.end(), [](const auto &a, const auto &b) { return a.first->id < b.first->id; });
    j.key("cells").open('[');
    for (const auto &[leaf, cell] : cells) {
        // The cells go out uncut, so an open side arrives as null; only the split lines are cut to
        // the box.
        j.open('{').key("leaf").num(leaf->id).key("x0").num(cell.x0).key("y0").num(cell.y0);
        j.key("x1").num(cell.x1).key("y1").num(cell.y1).close('}');
    }
    j.close(']').key("splits").open('[');
    for (const auto &[leaf, cell] : cells) {
        // With the world's west edge at 0, a cell open to the west is cut at -16.
        double x0 = std::max(cell.x0, box[0]), x1 = std::min(cell.x1, box[2]);
        double y0 = std::max(cell.y0, box[1]), y1 = std::min(cell.y1, box[3]);
        if (x0 >= x1 || y0 >= y1)
            continue;
        // An infinite edge is the rim of the plane and not a split. East and north edges are left
        // out, as the neighbour across a split has the same line as its west or south edge.
        if (!std::isinf(cell.x0))
            j.open('[').num(cell.x0).num(y0).num(cell.x0).num(y1).close(']');
        if (!std::isinf(cell.y0))
            j.open('[').num(x0).num(cell.y0).num(x1).num(cell.y0).close(']');
    }
    j.close(']');
    j.key("start").open('[').num(world.startX).num(world.startY).num(world.startAngle).close(']');
    j.key("box").open('[').num(box[0]).num(box[1]).num(box[2]).num(box[3]).close(']');
}

// The program's world is set up once more: the tree of the last build goes
// back first; the wall list the loader replaces itself.
void load()
{
    // Freed only while the program still holds the very tree recorded here. The pointer is then
    // cleared, so that nothing is left pointing at freed nodes.
    if (editor.tree && BSPTree == editor.tree) {
        BSPFree(BSPTree);
        BSPTree = nullptr;
    }
    Setup();
    SetupTables();
    TreeSetup();
    // Recorded after TreeSetup, so that the next load can recognise this tree as its own.
    editor.tree = BSPTree;
    editor.loaded = true;
}

} // namespace

const char *editor_build(const char *planText)
{
    const auto started = std::chrono::steady_clock::now();
    // A null plan is read as an empty one.
    Plan plan = readPlan(planText ? planText : "", "plan.txt");
    // Reading can find many faults at once, while building stops with a single one. Both are
    // answered before a file is touched.
    if (!plan.faults.empty())
        return refused(plan.faults);
    BuiltWorld built = buildWorld(plan, "plan.txt");
    if (!built.fault.empty())
        return refused({built.fault});
    // Covers reading and building, not the writing of the files.
    const double buildMs = msSince(started);
    // The files have to be on disk before load() reads them back. The first write that fails ends
    // the build, with the earlier world still in memory.
    for (auto [name, body] : {std::pair<const char *, const std::string &>{"wall.dat", built.wallDat},
                              {"tree.dat", built.treeDat},
                              {"render.cfg", built.renderCfg}})
        if (!writeFile(name, body))
            return refused({fmt("cannot write %s", name)});
    editor.lineOfWall = built.lineOfWall;
    const auto loading = std::chrono::steady_clock::now();
    load();
    CheckedWorld world = loadedWorld();
    // Taken before geometry(), so the cost of the map shows up only in "all".
    const double loadMs = msSince(loading);
    Json j;
    j.open('{').key("built").boolean(true).key("summary").str(built.summary);
    j.key("files").open('{').key("wall.dat").str(built.wallDat).key("tree.dat").str(built.treeDat);
    j.key("render.cfg").str(built.renderCfg).close('}');
    geometry(j, world);
    j.key("ms").open('{').key("build").num(buildMs).key("load").num(loadMs).key("all").num(msSince(started));
    j.close('}').close('}');
    editor.reply = std::move(j.text);
    return editor.reply.c_str();
}

const char *editor_check(int32_t step, int32_t rays)
{
    if (!editor.loaded) {
        editor.reply = "{\"checked\":false}";
        return editor.reply.c_str();
    }
    const auto started = std::chrono::steady_clock::now();
    // A step or ray count of 0 or less becomes 1. The reply gives the values after this, so the
    // page sees what was really used.
    step = std::clamp(step, 1, 100000);
    rays = std::clamp(rays, 1, 100000);
    CheckedWorld world = loadedWorld();
    checkWorld(world, step, rays);
    const Findings &found = world.findings;
    // Worst first, as worldcheck prints them.
    std::vector<const Problem *> sorted;
    // The pointers lead into world.findings, so they hold only as long as `world` does.
    for (const auto &[key, p] : found.problems)
        sorted.push_back(&p);
    // Stable, so problems with an equal `more` keep the order in which the findings hold them.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Problem *a, const Problem *b) { return a->more > b->more; });
    // Walls never drawn are told in the summary but do not count as problems: with 40 walls and 38
    // drawn, "all holds" is followed by "; 2 walls never drawn".
    const int32_t undrawn = world.wallCount - static_cast<int32_t>(world.drawnWalls.size());
    std::string blocks =
        undrawn ? "; " + std::to_string(undrawn) + (undrawn == 1 ? " wall" : " walls") + " never drawn" : "";
    std::string summary =
        found.problems.empty()
            ? fmt("all holds: %zu reachable points, %d rays from each", found.reachablePoints, rays) + blocks
            : fmt("%zu problem%s", found.problems.size(), found.problems.size() == 1 ? "" : "s") + blocks;
    Json j;
    j.open('{').key("checked").boolean(true).key("step").num(step).key("rays").num(rays);
    j.key("summary").str(summary).key("notes").open('[');
    for (const std::string &n : found.notes)
        j.str(n);
    j.close(']').key("problems").open('[');
    for (const Problem *p : sorted) {
        j.open('{').key("text").str(p->first).key("more").num(p->more).key("mend").str(p->mend);
        j.key("walls").open('[');
        for (int32_t w : p->walls)
            j.num(w);
        // The key is written either way, with null where the problem has no such point, so every
        // problem has the same fields.
        j.close(']').key("gap");
        if (p->gap)
            j.open('[').num(p->gapX).num(p->gapY).close(']');
        else
            j.raw("null");
        j.key("at");
        if (p->at)
            j.open('[').num(p->atX).num(p->atY).close(']');
        else
            j.raw("null");
        j.close('}');
    }
    j.close(']').key("reached").open('{').key("step").num(world.gridStep).key("x").num(world.gridX);
    j.key("y").num(world.gridY).key("points").open('[');
    // One flat list, x and y in turn: point i is at 2 * i and 2 * i + 1.
    for (auto [x, y] : world.reached)
        j.num(x).num(y);
    j.close(']').close('}').key("ms").num(msSince(started)).close('}');
    editor.reply = std::move(j.text);
    return editor.reply.c_str();
}

const char *editor_texture(const char *name, const uint8_t *rgba, int32_t width, int32_t height, int32_t transpose)
{
    // Every way out of editor_texture goes through here: the size as stored on success, the reason
    // otherwise.
    auto answer = [](bool written, const std::string &text, int32_t w, int32_t h) {
        Json j;
        j.open('{').key("written").boolean(written);
        if (written)
            j.key("width").num(w).key("height").num(h);
        else
            j.key("text").str(text);
        j.close('}');
        editor.reply = std::move(j.text);
        return editor.reply.c_str();
    };
    // The name is used as the file to write, so it has to be exactly one of these three. It must
    // not be null.
    if (strcmp(name, "wall.pcx") != 0 && strcmp(name, "floor.pcx") != 0 && strcmp(name, "ceiling.pcx") != 0)
        return answer(false, fmt("%s is none of the textures (wall.pcx, floor.pcx, ceiling.pcx)", name), 0, 0);
    // The limit also keeps both sides within the uint16_t that alloc_blitbuf is given.
    if (width < 1 || height < 1 || width > 4096 || height > 4096)
        return answer(false, fmt("a picture of %d x %d pixels: 1 to 4096 each way", width, height), 0, 0);
    // The palette in force is the one the ceiling's load sets. A pixel takes
    // the nearest of the file's own colours to its colour in steps of 4 (the
    // first of two as near), which is what Pillow's conversion in the
    // recipe of docs/worlds.md makes of it.
    blitbuf ceiling = {};
    if (!load_blitbufPCX("ceiling.pcx", &ceiling))
        return answer(false, fmt("ceiling.pcx %s: its palette is the world's", pcx_refusal()), 0, 0);
    // The load was needed for the palette it sets and to show that the file can be read; its
    // pixels are not used.
    clear_blitbuf(&ceiling);
    uint8_t palette[768];
    FILE *fp = fopen("ceiling.pcx", "rb");
    // The last 768 bytes of a 256-colour PCX are its palette, three bytes a colour. This is read
    // and closed before the save, since ceiling.pcx may itself be the file replaced.
    bool read = fp && fseek(fp, -768, SEEK_END) == 0 && fread(palette, 1, sizeof palette, fp) == sizeof palette;
    if (fp)
        fclose(fp);
    if (!read)
        return answer(false, "cannot read the palette of ceiling.pcx", 0, 0);
    // The stored size: transposing swaps the sides, so a picture of 2 x 3 is kept as 3 x 2.
    const int32_t w = transpose ? height : width, h = transpose ? width : height;
    blitbuf image = {};
    alloc_blitbuf(&image, uint16_t(w), uint16_t(h));
    if (!image.pixels)
        return answer(false, "cannot allocate the picture", 0, 0);
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++) {
            // Four bytes a pixel, so rgba has to hold 4 * width * height of them; the fourth is
            // ignored. In the transposed 2 x 3 picture, x 2, y 1 is read from row 2, column 1, at
            // byte 20.
            const uint8_t *p = rgba + 4 * (transpose ? size_t(x) * width + y : size_t(y) * width + x);
            // Clears the low two bits: 255 becomes 252 and 130 becomes 128. The palette's colours
            // are compared as they are.
            const int r = p[0] & ~3, g = p[1] & ~3, b = p[2] & ~3;
            int best = 0;
            long bestDistance = -1;
            // A distance of 0 cannot be beaten, so an exact match ends the search early.
            for (int c = 0; c < 256 && bestDistance != 0; c++) {
                long dr = r - palette[3 * c], dg = g - palette[3 * c + 1], db = b - palette[3 * c + 2];
                long d = dr * dr + dg * dg + db * db;
                // -1 stands for no colour yet. The strict comparison is what keeps the first of
                // two equally near colours.
                if (bestDistance < 0 || d < bestDistance)
                    best = c, bestDistance = d;
            }
            image.pixels[size_t(y) * w + x] = uint8_t(best);
        }
    // The pixels are given back whether or not the save worked, and only then is the answer made.
    bool saved = save_blitbufPCX(name, &image) == 1;
    clear_blitbuf(&image);
    return saved ? answer(true, "", w, h) : answer(false, fmt("cannot write %s", name), 0, 0);
}
