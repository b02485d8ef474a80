#include "random_plans.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

// A small generator of our own, so that a seed means one plan on every
// standard library.
struct Dice {
    uint64_t state;
    explicit Dice(uint32_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<uint32_t>(state >> 11);
    }
    int in(int lo, int hi) { return lo + static_cast<int>(next() % uint32_t(hi - lo + 1)); }
    bool chance(int percent) { return in(1, 100) <= percent; }
};

// Room taken by a thing, its margin included: nothing else may overlap it.
struct Box {
    int x0, y0, x1, y1;
    bool overlaps(const Box &o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

// Corners x y x y ... in the opposite order.
std::vector<int> theOtherWayRound(const std::vector<int> &corners)
{
    std::vector<int> back;
    for (size_t k = corners.size(); k >= 2; k -= 2)
        back.insert(back.end(), {corners[k - 2], corners[k - 1]});
    return back;
}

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
        const int c = cut + 2;
        for (const Box &corner : {Box{0, 0, c, c}, Box{width - c, 0, width, c}, Box{0, height - c, c, height},
                                  Box{width - c, height - c, width, height}})
            if (cut && b.overlaps(corner))
                return false;
        return true;
    }

    void hall()
    {
        width = dice.in(160, 480);
        height = dice.in(160, 480);
        // Corners cut on the slant, by their own amount along each side.
        std::vector<int> corners;
        int cx = dice.chance(60) ? dice.in(8, 50) : 0, cy = cx ? dice.in(8, 50) : 0;
        cut = std::max(cx, cy);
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
        if (dice.chance(30) && !cx) {
            line("room" + numbers({0, 0, width, height}));
        } else if (dice.chance(50)) {
            line("room" + numbers(corners));
        } else {
            // The walls one by one, each seen from the inside: clockwise.
            std::vector<int> cw = corners;
            int64_t area = 0;
            for (size_t k = 0; k < cw.size(); k += 2) {
                size_t n = (k + 2) % cw.size();
                area += int64_t(cw[k]) * cw[n + 1] - int64_t(cw[n]) * cw[k + 1];
            }
            if (area > 0)
                cw = theOtherWayRound(cw);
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
        for (int k = dice.in(0, 2); k > 0; k--) {
            bool across = dice.chance(50); // x = const, from the south side to the north
            int length = across ? height : width;
            int at = dice.in(cut + 24, (across ? width : height) - cut - 24);
            if (at <= cut + 24 || at >= (across ? width : height) - cut - 24)
                continue;
            int door = dice.in(16, 40), from = dice.in(cut + 8, length - cut - door - 8);
            Box b = across ? Box{at - 10, 0, at + 10, height} : Box{0, at - 10, width, at + 10};
            if (from <= cut || !free(b))
                continue;
            taken.push_back(b);
            auto wall = [&](int a, int z) {
                line(across ? "both" + numbers({at, a, at, z}) : "both" + numbers({a, at, z, at}));
            };
            wall(0, from);
            wall(from + door, length);
        }
    }

    void pillars()
    {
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
                int a = dice.in(1, size - 1), c = dice.in(1, size - 1);
                line("pillar" + numbers({x + a, y, x + size, y + c, x + size - a / 2, y + size, x, y + size - c}));
                break;
            }
            case 2: // a triangle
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
            int dx = dice.in(-60, 60), dy = dice.chance(30) ? 0 : dice.in(-60, 60);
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

static std::string made(uint32_t seed, int dx, int dy, bool start)
{
    Maker m{Dice(seed), "# random plan " + std::to_string(seed) + "\n", dx, dy, {}, 0, 0, 0};
    if (m.dice.chance(50))
        m.line("texture " + std::to_string(m.dice.in(16, 128)));
    m.hall();
    m.partitions();
    m.pillars();
    m.screens();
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
