// The plan reader: one statement a line, each turned into the walls it
// stands for; then what only the whole plan shows (the start, the box the
// world must fit in, walls that cross).
#include "plan.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <set>


namespace {

// Reads plan text into a list of walls, or into faults that name the file and usually the line.
// readPlan hands each line's words to Reader::statement, which checks them and sends corners to
// wall, straight or by way of polygon; wall alone appends to plan.walls. The Reader carries state
// from line to line: the line count, the start already seen and the texture size in force. The
// checks on the whole plan run only once the lines have been read without a fault, as they need
// the full set of walls.
const char *const KINDS = "start, wall, both, block, path, room, pillar, texture";

struct Reader {
    explicit Reader(const std::string &file) : name(file) {}

    // A reference, so the string must outlive the Reader.
    const std::string &name;
    Plan plan;
    int line = 0;
    // 0 while no start has been taken; lines count from 1, so no real line is 0.
    int startLine = 0;
    long unitsPerTexture = 64; // a texture shown once every this many units
    std::string fault;         // of the line being read

    void fail(const std::string &why)
    {
        // Only a line's first fault is kept. A non-empty fault is also the sign that stops the
        // loops making walls.
        if (fault.empty())
            fault = fmt("%s line %d: %s", name.c_str(), line, why.c_str());
    }

    // A whole number in decimal, with a sign or none, and no more than ten
    // digits, so that it fits a long whatever it says.
    bool number(const std::string &word, long *value)
    {
        // word[0] needs a word that isn't empty, and wordsOf yields no empty ones.
        size_t at = word[0] == '-' || word[0] == '+' ? 1 : 0;
        // A sign on its own leaves no digits and is refused. What passes is digits to the end, so
        // strtol needs no end pointer to check.
        if (at == word.size() || word.size() - at > 10 ||
            word.find_first_not_of("0123456789", at) != std::string::npos) {
            fail("'" + word + "' is not a whole number");
            return false;
        }
        *value = strtol(word.c_str(), nullptr, 10);
        return true;
    }

    bool coordinate(long v, const char *axis)
    {
        // Tested while still a long, before points narrows it to 32 bits.
        if (v >= -WORLD_COORD_LIMIT && v <= WORLD_COORD_LIMIT)
            return true;
        fail(fmt("%s %ld lies outside %d..%d, the coordinates render takes", axis, v, -WORLD_COORD_LIMIT,
                 WORLD_COORD_LIMIT));
        return false;
    }

    // Corners as x y pairs.
    bool points(const std::vector<long> &n, std::vector<std::pair<int32_t, int32_t>> *out)
    {
        // A last number without a partner would be dropped, so callers check that the count is
        // even. On a fault, out may already hold earlier corners.
        for (size_t k = 0; k + 1 < n.size(); k += 2) {
            if (!coordinate(n[k], "x") || !coordinate(n[k + 1], "y"))
                return false;
            out->push_back({static_cast<int32_t>(n[k]), static_cast<int32_t>(n[k + 1])});
        }
        return true;
    }

    // One wall from a to b; span < 0x80000000 when it follows the length.
    void wall(std::pair<int32_t, int32_t> a, std::pair<int32_t, int32_t> b, long span, bool given, bool blocks)
    {
        if (a == b) {
            fail(fmt("the wall from (%d,%d) to (%d,%d) has no length", a.first, a.second, b.first, b.second));
            return;
        }
        // 64 columns make one texture. A wall from (0,0) to (30,40) is 50 units long: at 64 units
        // a texture its span is 50 columns, at 128 it is 25.
        if (!given) {
            double length = std::hypot(double(b.first - a.first), double(b.second - a.second));
            span = std::lround(length * 64 / double(unitsPerTexture));
        }
        if (span < -TEX_SPAN_LIMIT || span > TEX_SPAN_LIMIT) {
            fail(fmt("a texture span of %ld%s lies outside %d..%d", span,
                     given ? "" : " (the length in texture columns)", -TEX_SPAN_LIMIT, TEX_SPAN_LIMIT));
            return;
        }
        // Blocks count here too, as they share the list with the drawn walls.
        if (plan.walls.size() >= PLAN_WALL_LIMIT) {
            fail(fmt("more than %d walls", int(PLAN_WALL_LIMIT)));
            return;
        }
        PlanWall w;
        w.x1 = a.first;
        w.y1 = a.second;
        w.x2 = b.first;
        w.y2 = b.second;
        w.span = static_cast<int32_t>(span);
        // lineOverBox and checkCrossings name this line long after it was read.
        w.line = line;
        w.blocks = blocks;
        plan.walls.push_back(w);
    }

    // The walls round a polygon, turned to face its inside (a room) or its
    // outside (a pillar) whichever way its corners go round.
    void polygon(std::vector<std::pair<int32_t, int32_t>> corners, bool facingIn)
    {
        // The shoelace sum: twice the area, negative when the corners go clockwise. The box (0,0)
        // (0,10) (10,10) (10,0) sums to -200, so a room keeps that order and a pillar reverses it.
        int64_t twiceArea = 0;
        for (size_t k = 0; k < corners.size(); k++) {
            auto [x1, y1] = corners[k];
            auto [x2, y2] = corners[(k + 1) % corners.size()];
            twiceArea += int64_t(x1) * y2 - int64_t(x2) * y1;
        }
        // Also reached by a box whose two corners share an x or a y, and by an outline that
        // crosses itself so that its parts cancel out. Neither has an inside to face.
        if (twiceArea == 0) {
            fail("its corners enclose no area");
            return;
        }
        // Going round clockwise (a negative area, y to the north) the inside
        // lies on the right, the side a wall is seen from.
        if ((twiceArea < 0) != facingIn)
            std::reverse(corners.begin(), corners.end());
        // The modulo joins the last corner to the first, closing the ring.
        for (size_t k = 0; k < corners.size() && fault.empty(); k++)
            wall(corners[k], corners[(k + 1) % corners.size()], 0, false, false);
    }

    void statement(const std::vector<std::string> &words)
    {
        const std::string &kind = words[0];
        std::vector<long> n;
        // All the numbers are read before the kind is looked at, so a line with both a bad number
        // and an unknown kind is told of the number.
        for (size_t k = 1; k < words.size(); k++) {
            long v = 0;
            if (!number(words[k], &v))
                return;
            n.push_back(v);
        }
        std::vector<std::pair<int32_t, int32_t>> p;
        if (kind == "start") {
            if (n.size() != 3)
                return fail(fmt("start takes 3 numbers (x y heading), not %zu", n.size()));
            if (!points({n[0], n[1]}, &p))
                return;
            if (n[2] < 0 || n[2] > 359)
                return fail(fmt("the heading %ld lies outside 0..359 (degrees clockwise from north)", n[2]));
            if (startLine)
                return fail(fmt("a second start; the first is on line %d", startLine));
            startLine = line;
            plan.startX = p[0].first;
            plan.startY = p[0].second;
            plan.heading = static_cast<int32_t>(n[2]);
        } else if (kind == "texture") {
            if (n.size() != 1)
                return fail(fmt("texture takes 1 number (units of wall per texture), not %zu", n.size()));
            if (n[0] < 1 || n[0] > TEX_SPAN_LIMIT)
                return fail(fmt("texture %ld lies outside 1..%d units", n[0], TEX_SPAN_LIMIT));
            // Holds from here on; walls already made keep the span they were given.
            unitsPerTexture = n[0];
        } else if (kind == "wall" || kind == "both" || kind == "block") {
            bool block = kind == "block";
            // Five numbers, the fifth being the span, suit wall and both but not block.
            if (n.size() != 4 && (block || n.size() != 5))
                return fail(fmt("%s takes %s (x1 y1 x2 y2%s), not %zu", kind.c_str(),
                                block ? "4 numbers" : "4 or 5 numbers", block ? "" : " [span]", n.size()));
            if (!points({n[0], n[1], n[2], n[3]}, &p))
                return;
            bool given = n.size() == 5;
            long span = given ? n[4] : 0;
            wall(p[0], p[1], span, given, block);
            // The same wall from its other end, since a wall is seen from one side only. The span
            // is passed on unchanged.
            if (kind == "both" && fault.empty())
                wall(p[1], p[0], span, given, false);
        } else if (kind == "path") {
            if (n.size() < 4 || n.size() % 2 != 0)
                return fail(fmt("path takes two corners or more (x y x y ...), not %zu numbers", n.size()));
            if (!points(n, &p))
                return;
            // Left open: three corners make two walls.
            for (size_t k = 0; k + 1 < p.size() && fault.empty(); k++)
                wall(p[k], p[k + 1], 0, false, false);
        } else if (kind == "room" || kind == "pillar") {
            // Four numbers always mean a box, so an outline given corner by corner needs at least
            // six.
            if (n.size() != 4 && (n.size() < 6 || n.size() % 2 != 0))
                return fail(fmt("%s takes two opposite corners of a box (x1 y1 x2 y2) or three corners or more "
                                "(x y x y x y ...), not %zu numbers",
                                kind.c_str(), n.size()));
            if (!points(n, &p))
                return;
            // 0 0 10 10 becomes (0,0) (0,10) (10,10) (10,0). Any two opposite corners will do, as
            // polygon settles the direction.
            if (p.size() == 2)
                p = {p[0], {p[0].first, p[1].second}, p[1], {p[1].first, p[0].second}};
            polygon(p, kind == "room");
        } else {
            fail("'" + kind + "' is not a kind of line (" + KINDS + ")");
        }
    }
};

// Blanks part the words; CR is one, so that CR LF ends a line as LF does.
std::vector<std::string> wordsOf(const std::string &line)
{
    std::vector<std::string> words;
    size_t at = 0;
    const char *blank = " \t\r\v\f";
    // After the last word, at may be npos; searching from there finds nothing and ends the loop.
    while ((at = line.find_first_not_of(blank, at)) != std::string::npos) {
        size_t end = line.find_first_of(blank, at);
        words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

// Positive when p lies left of the line from a to b (y to the north), negative on the right, 0 on
// it. From (0,0) to (0,10), the point (5,0) gives -50. The differences are taken in 32 bits before
// widening, so they must fit.
int64_t crossOf(int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t px, int32_t py)
{
    return int64_t(bx - ax) * (py - ay) - int64_t(by - ay) * (px - ax);
}

// The first line after which the box of everything so far (walls and the
// start, in the plan's order) is too large for render, or 0.
int lineOverBox(const Plan &plan, int startLine, int32_t *width, int32_t *height)
{
    struct Item {
        int line;
        int32_t x1, y1, x2, y2;
    };
    std::vector<Item> items;
    for (const PlanWall &w : plan.walls)
        items.push_back({w.line, w.x1, w.y1, w.x2, w.y2});
    // Always added, so items[0] below exists even without walls.
    items.push_back({startLine, plan.startX, plan.startY, plan.startX, plan.startY});
    // Moves the start from the end to its place among the walls.
    std::stable_sort(items.begin(), items.end(), [](const Item &a, const Item &b) { return a.line < b.line; });
    int32_t minX = items[0].x1, maxX = minX, minY = items[0].y1, maxY = minY;
    for (const Item &it : items) {
        minX = std::min({minX, it.x1, it.x2});
        maxX = std::max({maxX, it.x1, it.x2});
        minY = std::min({minY, it.y1, it.y2});
        maxY = std::max({maxY, it.y1, it.y2});
        *width = maxX - minX;
        *height = maxY - minY;
        // Squares are compared in 64 bits, so no root is needed. The box only grows, so the first
        // item over the limit is on the line to name, and width and height keep the box as it was
        // then.
        if (int64_t(*width) * *width + int64_t(*height) * *height > int64_t(WORLD_SPAN_LIMIT) * WORLD_SPAN_LIMIT)
            return it.line;
    }
    return 0;
}

void checkCrossings(const std::string &name, Plan &plan)
{
    // Indices, not walls, so that the plan's order is still known after the sort by x.
    std::vector<size_t> order;
    for (size_t k = 0; k < plan.walls.size(); k++)
        if (!plan.walls[k].blocks)
            order.push_back(k);
    auto minX = [&](size_t k) { return std::min(plan.walls[k].x1, plan.walls[k].x2); };
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return minX(a) < minX(b); });
    // Told once for two lines, whose walls (both faces of one, say) may cross more than once.
    std::set<std::pair<int, int>> told;
    for (size_t i = 0; i < order.size(); i++) {
        const PlanWall &a = plan.walls[order[i]];
        int32_t aMaxX = std::max(a.x1, a.x2), aMinY = std::min(a.y1, a.y2), aMaxY = std::max(a.y1, a.y2);
        // Sorted by least x, so the first wall that starts beyond a's right end rules out the
        // rest.
        for (size_t j = i + 1; j < order.size() && minX(order[j]) <= aMaxX; j++) {
            const PlanWall &b = plan.walls[order[j]];
            if (std::max(b.y1, b.y2) < aMinY || std::min(b.y1, b.y2) > aMaxY || !segmentsCross(a, b))
                continue;
            // Told at the later wall, about the earlier one.
            const bool aLater = order[i] > order[j];
            const PlanWall &later = aLater ? a : b, &earlier = aLater ? b : a;
            // A path that crosses itself gives a pair of equal lines, also told once.
            if (!told.insert({later.line, earlier.line}).second)
                continue;
            // The ends lie on opposite sides of the earlier wall, so ca and cb differ in sign and
            // ca - cb is not 0. With ca 30 and cb -10, t is 0.75: three quarters of the way along
            // the later wall.
            double ca = double(crossOf(earlier.x1, earlier.y1, earlier.x2, earlier.y2, later.x1, later.y1));
            double cb = double(crossOf(earlier.x1, earlier.y1, earlier.x2, earlier.y2, later.x2, later.y2));
            double t = ca / (ca - cb);
            plan.faults.push_back(fmt("%s line %d: the wall (%d,%d)-(%d,%d) crosses the wall (%d,%d)-(%d,%d) of "
                                      "line %d near (%.0f,%.0f): walls may meet, or end on one another, but not "
                                      "cross",
                                      name.c_str(), later.line, later.x1, later.y1, later.x2, later.y2, earlier.x1,
                                      earlier.y1, earlier.x2, earlier.y2, earlier.line,
                                      later.x1 + t * (later.x2 - later.x1), later.y1 + t * (later.y2 - later.y1)));
            if (plan.faults.size() >= PLAN_FAULT_LIMIT)
                return;
        }
    }
}

} // namespace

// Each segment's ends must lie strictly on opposite sides of the other's line. For (0,0)-(10,0)
// and (5,0)-(5,10), a1 and a2 are 50 and -50 but b1 is 0, so they only meet.
bool segmentsCross(const PlanWall &a, const PlanWall &b)
{
    int64_t a1 = crossOf(b.x1, b.y1, b.x2, b.y2, a.x1, a.y1), a2 = crossOf(b.x1, b.y1, b.x2, b.y2, a.x2, a.y2);
    int64_t b1 = crossOf(a.x1, a.y1, a.x2, a.y2, b.x1, b.y1), b2 = crossOf(a.x1, a.y1, a.x2, a.y2, b.x2, b.y2);
    return ((a1 < 0 && a2 > 0) || (a1 > 0 && a2 < 0)) && ((b1 < 0 && b2 > 0) || (b1 > 0 && b2 < 0));
}

Plan readPlan(const std::string &text, const std::string &name)
{
    Reader r(name);
    // Skips a UTF-8 byte order mark, which would otherwise stick to the first word.
    size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (at < text.size() && r.plan.faults.size() < PLAN_FAULT_LIMIT) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        // Counted before empty lines are skipped, so the numbers match those in an editor.
        r.line++;
        std::vector<std::string> words = wordsOf(line.substr(0, line.find('#')));
        if (words.empty())
            continue;
        // fail keeps what is already there, so an old fault would be told again for this line.
        r.fault.clear();
        r.statement(words);
        if (!r.fault.empty())
            r.plan.faults.push_back(r.fault);
    }
    Plan &plan = r.plan;
    // A refused line leaves its walls out, so the checks below could blame the wrong thing.
    if (!plan.faults.empty())
        return plan;
    if (!r.startLine)
        plan.faults.push_back(name + ": no start (start X Y HEADING: where the viewer stands and faces)");
    // True of an empty list as well as one of blocks only.
    if (std::none_of(plan.walls.begin(), plan.walls.end(), [](const PlanWall &w) { return !w.blocks; }))
        plan.faults.push_back(name + ": no wall to draw");
    if (!plan.faults.empty())
        return plan;
    int32_t width = 0, height = 0;
    if (int line = lineOverBox(plan, r.startLine, &width, &height)) {
        plan.faults.push_back(fmt("%s line %d: with this line the walls and the start span %d x %d units; render "
                                  "takes them in a box whose diagonal is at most %d",
                                  name.c_str(), line, width, height, WORLD_SPAN_LIMIT));
        return plan;
    }
    checkCrossings(name, plan);
    return plan;
}
