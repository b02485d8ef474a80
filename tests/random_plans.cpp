/*
 * Writes floor plans as text, one element a line, drawing every choice from a Dice seeded by the
 * caller; adding or reordering a draw therefore changes what a seed gives. Maker places things by
 * bounding box: hall sets width, height and cut, then the later steps ask free() for room and the
 * ones that add walls record their boxes in taken. crowdedPlan measures true distances between
 * segments instead, which lets slanted shapes stand closer than their boxes would allow.
 */
#include "random_plans.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

// A small generator of our own, so that a seed means one plan on every
// standard library.
struct Dice {
    // Xorshift state. Zero would stay zero for good; the + 1 keeps seed 0 from starting there.
    uint64_t state;
    explicit Dice(uint32_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<uint32_t>(state >> 11);
    }
    // Both ends are included, and hi must not be below lo: hi = lo - 1 would divide by zero.
    // Callers with computed ranges rely on the hall's least size for this.
    int in(int lo, int hi) { return lo + static_cast<int>(next() % uint32_t(hi - lo + 1)); }
    bool chance(int percent) { return in(1, 100) <= percent; }
};

// Room taken by a thing, its margin included: nothing else may overlap it.
struct Box {
    int x0, y0, x1, y1;
    // Boxes that merely share an edge do not overlap.
    bool overlaps(const Box &o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

// Corners x y x y ... in the opposite order.
std::vector<int> theOtherWayRound(const std::vector<int> &corners)
{
    // Pairs are taken from the back but x stays before y: 0 0 0 5 5 5 becomes 5 5 0 5 0 0.
    std::vector<int> back;
    for (size_t k = corners.size(); k >= 2; k -= 2)
        back.insert(back.end(), {corners[k - 2], corners[k - 1]});
    return back;
}

// Positions here are relative to the hall's corner at 0 0; the move by dx, dy happens in numbers()
// alone, so it cannot affect what fits. made() fills the members by position, so their order
// matters.
struct Maker {
    Dice dice;
    std::string text;
    int dx = 0, dy = 0; // where the plan is moved to
    std::vector<Box> taken;
    int width = 0, height = 0, cut = 0;

    void line(const std::string &words) { text += words + "\n"; }

    // Corners, x y x y ...
    std::string numbers(const std::vector<int> &n) const
    {
        // Even places are x and odd places y, so a list must hold whole pairs; any other number,
        // such as the start's angle, has to be appended apart or it would be moved too.
        std::string s;
        for (size_t k = 0; k < n.size(); k++)
            s += " " + std::to_string(n[k] + (k % 2 ? dy : dx));
        return s;
    }

    // Free and inside the hall, clear of its slanted corners.
    bool free(const Box &b) const
    {
        if (b.x0 < 0 || b.y0 < 0 || b.x1 > width || b.y1 > height)
            return false;
        for (const Box &t : taken)
            if (b.overlaps(t))
                return false;
        // Each cut corner is kept clear as a whole square, a little larger than the triangle cut
        // off. With no cut the squares are ignored.
        const int c = cut + 2;
        for (const Box &corner : {Box{0, 0, c, c}, Box{width - c, 0, width, c}, Box{0, height - c, c, height},
                                  Box{width - c, height - c, width, height}})
            if (cut && b.overlaps(corner))
                return false;
        return true;
    }

    // Must run before the other steps, which read width, height and cut. The least side of 160
    // leaves them valid ranges even at the largest cut: a 40-wide door then starts between 58 and
    // 62.
    void hall()
    {
        width = dice.in(160, 480);
        height = dice.in(160, 480);
        // Corners cut on the slant, by their own amount along each side.
        std::vector<int> corners;
        // cx of 0 means square corners, and cy is then 0 as well.
        int cx = dice.chance(60) ? dice.in(8, 50) : 0, cy = cx ? dice.in(8, 50) : 0;
        cut = std::max(cx, cy);
        // sx and sy point from the corner into the hall. first puts the point on the horizontal
        // side before the one on the vertical side; it alternates because the round reaches
        // corners along each kind of side in turn.
        auto corner = [&](int x, int y, int sx, int sy, bool first) {
            if (!cx) {
                corners.insert(corners.end(), {x, y});
            } else if (first) {
                corners.insert(corners.end(), {x + sx * cx, y, x, y + sy * cy});
            } else {
                corners.insert(corners.end(), {x, y + sy * cy, x + sx * cx, y});
            }
        };
        // Round the box the way a plan's writer happens to go.
        corner(0, 0, 1, 1, true);
        corner(0, height, 1, -1, false);
        corner(width, height, -1, -1, true);
        corner(width, 0, -1, 1, false);
        if (dice.chance(50))
            corners = theOtherWayRound(corners);
        // Two opposite corners can describe only a rectangle, so this short form needs uncut
        // corners.
        if (dice.chance(30) && !cx) {
            line("room" + numbers({0, 0, width, height}));
        } else if (dice.chance(50)) {
            line("room" + numbers(corners));
        } else {
            // The walls one by one, each seen from the inside: clockwise.
            std::vector<int> cw = corners;
            // Twice the signed area, negative when clockwise with y running north. A 200 x 160
            // hall listed from 0 0 to 0 160 and on round gives -64000 and is kept; a positive sum
            // is turned round.
            int64_t area = 0;
            for (size_t k = 0; k < cw.size(); k += 2) {
                size_t n = (k + 2) % cw.size();
                area += int64_t(cw[k]) * cw[n + 1] - int64_t(cw[n]) * cw[k + 1];
            }
            if (area > 0)
                cw = theOtherWayRound(cw);
            // Repeating the first corner closes the outline: four corners become five points, so
            // the loop below writes four walls.
            cw.insert(cw.end(), {cw[0], cw[1]});
            if (dice.chance(50)) {
                line("path" + numbers(cw));
            } else {
                for (size_t k = 0; k + 3 < cw.size(); k += 2)
                    line("wall" + numbers({cw[k], cw[k + 1], cw[k + 2], cw[k + 3]}));
            }
        }
    }

    // Walls across the hall from side to side with a door in each, seen
    // from both sides and meeting the hall's walls.
    void partitions()
    {
        // A refused partition is not tried again, so fewer may be built than drawn.
        for (int k = dice.in(0, 2); k > 0; k--) {
            bool across = dice.chance(50); // x = const, from the south side to the north
            int length = across ? height : width;
            int at = dice.in(cut + 24, (across ? width : height) - cut - 24);
            if (at <= cut + 24 || at >= (across ? width : height) - cut - 24)
                continue;
            int door = dice.in(16, 40), from = dice.in(cut + 8, length - cut - door - 8);
            // The box spans the hall, doorway included, so nothing is later put in the door's way.
            // Partitions in different directions would always overlap, so two that stand are
            // parallel.
            Box b = across ? Box{at - 10, 0, at + 10, height} : Box{0, at - 10, width, at + 10};
            if (from <= cut || !free(b))
                continue;
            taken.push_back(b);
            auto wall = [&](int a, int z) {
                line(across ? "both" + numbers({at, a, at, z}) : "both" + numbers({a, at, z, at}));
            };
            // With length 200, from 60 and door 30 the pieces run 0 to 60 and 90 to 200.
            wall(0, from);
            wall(from + door, length);
        }
    }

    void pillars()
    {
        // k falls only when a pillar is placed; the 40 tries end the loop in a hall too full for
        // the rest.
        for (int k = dice.in(0, 7), tries = 0; k > 0 && tries < 40; tries++) {
            int size = dice.in(6, 40), x = dice.in(0, width - size), y = dice.in(0, height - size);
            Box b{x - 10, y - 10, x + size + 10, y + size + 10};
            if (!free(b))
                continue;
            taken.push_back(b);
            k--;
            switch (dice.in(0, 3)) {
            case 0:
                line("pillar" + numbers({x, y, x + size, y + size}));
                break;
            case 1: { // a diamond, its corners anywhere on the box's sides
                // Size 20, a 6 and c 5 give offsets 6 0, 20 5, 17 20 and 0 15. With a of 1, a / 2
                // is 0 and the third corner lands on the box's own corner, still apart from the
                // second because c is less than size.
                int a = dice.in(1, size - 1), c = dice.in(1, size - 1);
                line("pillar" + numbers({x + a, y, x + size, y + c, x + size - a / 2, y + size, x, y + size - c}));
                break;
            }
            case 2: // a triangle
                // Both draws stay below size, so the three corners are never in one line. Braces
                // evaluate left to right, which fixes the order of the draws.
                line("pillar" + numbers({x, y, x + size, y + dice.in(0, size - 1), x + dice.in(0, size - 1), y + size}));
                break;
            default: // walls one by one, seen from outside: anticlockwise
                for (auto [x1, y1, x2, y2] : {std::array{x, y, x + size, y}, {x + size, y, x + size, y + size},
                                              {x + size, y + size, x, y + size}, {x, y + size, x, y}})
                    line("wall" + numbers({x1, y1, x2, y2}));
            }
        }
    }

    // Free-standing walls seen from both sides, often on the slant.
    void screens()
    {
        for (int k = dice.in(0, 3), tries = 0; k > 0 && tries < 30; tries++) {
            // These hide the members dx and dy, which numbers() still adds.
            int dx = dice.in(-60, 60), dy = dice.chance(30) ? 0 : dice.in(-60, 60);
            // Drops screens that are very short or have no length; the try still counts.
            if (std::abs(dx) + std::abs(dy) < 12)
                continue;
            int x = dice.in(0, width), y = dice.in(0, height);
            Box b{std::min(x, x + dx) - 10, std::min(y, y + dy) - 10, std::max(x, x + dx) + 10,
                  std::max(y, y + dy) + 10};
            if (!free(b))
                continue;
            taken.push_back(b);
            k--;
            line("both" + numbers({x, y, x + dx, y + dy}));
        }
    }

    // In the open, clear of the slanted corners and of every wall.
    void start()
    {
        // After more than 1000 refused spots the next one is taken as it is, so that the loop
        // ends.
        for (int tries = 0;; tries++) {
            int x = dice.in(cut + 6, width - cut - 6), y = dice.in(cut + 6, height - cut - 6);
            if (free({x - 6, y - 6, x + 6, y + 6}) || tries > 1000) {
                line("start" + numbers({x, y}) + " " + std::to_string(dice.in(0, 359)));
                return;
            }
        }
    }
};

} // namespace

namespace {

struct Segment {
    double x1, y1, x2, y2;
};

// t is how far along the segment the nearest point lies, held to its ends. From 3 4 to the segment
// 0 0 to 10 0, t is 0.3 and the distance 4. The segment must have some length, or this divides
// zero by zero.
double pointToSegment(double px, double py, const Segment &s)
{
    double dx = s.x2 - s.x1, dy = s.y2 - s.y1;
    double t = std::clamp(((px - s.x1) * dx + (py - s.y1) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(px - s.x1 - t * dx, py - s.y1 - t * dy);
}

// Positive when the point is left of the segment's direction with y running north, negative on the
// right, 0 on its line.
double sideOf(const Segment &s, double px, double py)
{
    return (s.x2 - s.x1) * (py - s.y1) - (s.y2 - s.y1) * (px - s.x1);
}

// Segments cross when each has its ends on opposite sides of the other. Otherwise the least
// distance is reached at one of the four ends, which also gives 0 for segments that only touch.
double apart(const Segment &a, const Segment &b)
{
    double a1 = sideOf(b, a.x1, a.y1), a2 = sideOf(b, a.x2, a.y2);
    double b1 = sideOf(a, b.x1, b.y1), b2 = sideOf(a, b.x2, b.y2);
    if (a1 * a2 < 0 && b1 * b2 < 0)
        return 0;
    return std::min({pointToSegment(a.x1, a.y1, b), pointToSegment(a.x2, a.y2, b), pointToSegment(b.x1, b.y1, a),
                     pointToSegment(b.x2, b.y2, a)});
}

} // namespace

std::string crowdedPlan(uint32_t seed)
{
    Dice dice(seed);
    const int size = dice.in(240, 600), gap = dice.in(2, 6);
    std::string text = "# crowded plan " + std::to_string(seed) + "\nroom 0 0 " + std::to_string(size) + " " +
                       std::to_string(size) + "\n";
    // The hall's own sides are in the list, so shapes keep the gap from them too.
    std::vector<Segment> walls = {{0, 0, 0, double(size)}, {0, double(size), double(size), double(size)},
                                  {double(size), double(size), double(size), 0}, {double(size), 0, 0, 0}};
    // Tests a whole shape against the hall and the walls already placed, not its sides against
    // each other, since a triangle's sides meet.
    auto clear = [&](const std::vector<Segment> &shape) {
        for (const Segment &s : shape)
            for (double v : {s.x1, s.y1, s.x2, s.y2})
                if (v < 0 || v > size)
                    return false;
        for (const Segment &s : shape)
            for (const Segment &w : walls)
                if (apart(s, w) < gap)
                    return false;
        return true;
    };
    auto corner = [&](int x, int y) { return " " + std::to_string(x) + " " + std::to_string(y); };
    for (int k = dice.in(10, 60), tries = 0; k > 0 && tries < 2000; tries++) {
        int x = dice.in(0, size), y = dice.in(0, size);
        if (dice.chance(75)) { // a slanted screen seen from both sides
            int x2 = x + dice.in(-150, 150), y2 = y + dice.in(-150, 150);
            std::vector<Segment> screen = {{double(x), double(y), double(x2), double(y2)}};
            // The test for equal ends must come first: clear() would measure to a segment without
            // length.
            if ((x == x2 && y == y2) || !clear(screen))
                continue;
            walls.push_back(screen[0]);
            text += "both" + corner(x, y) + corner(x2, y2) + "\n";
        } else { // a triangle
            int xb = x + dice.in(5, 30), yb = y + dice.in(-20, 20), xc = x + dice.in(0, 30), yc = y + dice.in(5, 30);
            std::vector<Segment> sides = {{double(x), double(y), double(xb), double(yb)},
                                          {double(xb), double(yb), double(xc), double(yc)},
                                          {double(xc), double(yc), double(x), double(y)}};
            // Refuses three corners in one line before anything is measured; either way round is
            // accepted.
            if (sideOf(sides[0], xc, yc) == 0 || !clear(sides))
                continue;
            walls.insert(walls.end(), sides.begin(), sides.end());
            text += "pillar" + corner(x, y) + corner(xb, yb) + corner(xc, yc) + "\n";
        }
        k--;
    }
    // In the open, off every wall.
    for (int tries = 0;; tries++) {
        int x = dice.in(1, size - 1), y = dice.in(1, size - 1);
        // A point is passed as a segment 0.001 long because the distance divides by the squared
        // length.
        Segment spot{double(x), double(y), double(x) + 1e-3, double(y)};
        if (clear({spot}) || tries > 10000)
            return text + "start" + corner(x, y) + " " + std::to_string(dice.in(0, 359)) + "\n";
    }
}

static std::string made(uint32_t seed, int dx, int dy, bool start)
{
    Maker m{Dice(seed), "# random plan " + std::to_string(seed) + "\n", dx, dy, {}, 0, 0, 0};
    if (m.dice.chance(50))
        m.line("texture " + std::to_string(m.dice.in(16, 128)));
    m.hall();
    m.partitions();
    m.pillars();
    m.screens();
    // The start is drawn last, so leaving it out changes nothing before it: randomPlan and
    // randomPlanAt give the same walls for a seed.
    if (start)
        m.start();
    return m.text;
}

std::string randomPlan(uint32_t seed)
{
    return made(seed, 0, 0, true);
}

std::string randomPlanAt(uint32_t seed, int dx, int dy)
{
    return made(seed, dx, dy, false);
}
