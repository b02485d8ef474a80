// The builder: splits chosen to cut few walls and keep both sides alike,
// pieces that carry their wall's texture on, and leaves ordered once for
// every place.
//
// Why an order within a leaf can be right from everywhere: a viewer sees a
// wall only from its front, so when a ray meets two walls, the one lying
// on the front side of the other's line is the nearer. Which side each wall
// lies on is a property of the two walls alone; only walls that cross, or
// a leaf whose walls hide one another in turn, have no order, and those are
// split further. Across leaves the tree's own order holds, as every wall
// lies in its leaf's cell.
#include "tree.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <numeric>
#include <unordered_set>

namespace {

// A leaf this small is kept once its walls have an order; one up to
// BIG_LEAF_WALLS is kept too when every split would cut a wall.
enum { LEAF_WALLS = 6, BIG_LEAF_WALLS = 16 };
// What a split costs: each wall it cuts, more where the cut falls between
// whole coordinates (the piece bends to the nearest), each wall of one
// side more than the other; a wall lying along the split line earns it.
enum { CUT_COST = 8, BENT_CUT_COST = 8, ALONG_BONUS = 2 };
// Splits scored exactly, the best of those a quick count ranks first.
enum { EXACT_CANDIDATES = 16, COUNT_ALL_BELOW = 64 };

std::string fmt(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char *format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

int64_t cross(const Piece &w, int64_t px, int64_t py)
{
    return (int64_t(w.x2) - w.x1) * (py - w.y1) - (int64_t(w.y2) - w.y1) * (px - w.x1);
}

enum class Side { FRONT, BACK, ON, ACROSS };

// Where wall a lies against the line of wall b; its front is the side it is
// seen from, the right (a negative cross product, as render's face test).
Side sideOf(const Piece &a, const Piece &b)
{
    int64_t c1 = cross(b, a.x1, a.y1), c2 = cross(b, a.x2, a.y2);
    if (c1 == 0 && c2 == 0)
        return Side::ON;
    if (c1 <= 0 && c2 <= 0)
        return Side::FRONT;
    if (c1 >= 0 && c2 >= 0)
        return Side::BACK;
    return Side::ACROSS;
}

int32_t low(const Piece &w, int axis)
{
    return axis == 1 ? std::min(w.x1, w.x2) : std::min(w.y1, w.y2);
}

int32_t high(const Piece &w, int axis)
{
    return axis == 1 ? std::max(w.x1, w.x2) : std::max(w.y1, w.y2);
}

// n / d to the nearest whole number, halves away from zero.
int64_t roundedDiv(int64_t n, int64_t d)
{
    if (d < 0) {
        n = -n;
        d = -d;
    }
    return n >= 0 ? (2 * n + d) / (2 * d) : -((-2 * n + d) / (2 * d));
}

// An end of another wall that lies inside a slanted wall, where the two
// must keep meeting however the slanted one is cut.
struct Joint {
    double t;
    int32_t x, y;
};

struct Split {
    bool found = false;
    uint8_t axis = 0;
    int32_t at = 0;
    int cuts = 0;
    int64_t score = 0;
};

struct Builder {
    const std::vector<PlanWall> &plan;
    const std::string &planName;
    BuiltTree tree;
    std::vector<std::vector<Joint>> joints; // by plan wall, in order along it

    Piece piece(int source, double t0, double t1, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const
    {
        const PlanWall &w = plan[source];
        Piece p;
        p.x1 = x1;
        p.y1 = y1;
        p.x2 = x2;
        p.y2 = y2;
        p.source = source;
        p.t0 = t0;
        p.t1 = t1;
        p.span = static_cast<int32_t>(std::lround(w.span * (t1 - t0)));
        const int64_t turn = 64 * 65536;
        int64_t start = std::llround(t0 * w.span * 65536.0) % turn;
        p.texStart = static_cast<int32_t>(start < 0 ? start + turn : start);
        return p;
    }

    void findJoints()
    {
        std::unordered_set<int64_t> ends;
        auto key = [](int32_t x, int32_t y) { return (int64_t(x) << 32) ^ uint32_t(y); };
        for (const PlanWall &w : plan) {
            ends.insert(key(w.x1, w.y1));
            ends.insert(key(w.x2, w.y2));
        }
        joints.assign(plan.size(), {});
        for (size_t k = 0; k < plan.size(); k++) {
            const PlanWall &w = plan[k];
            int32_t dx = w.x2 - w.x1, dy = w.y2 - w.y1;
            if (dx == 0 || dy == 0)
                continue; // cut only at whole coordinates
            int32_t g = std::gcd(dx, dy);
            for (int32_t i = 1; i < g; i++) {
                int32_t x = w.x1 + dx / g * i, y = w.y1 + dy / g * i;
                if (ends.count(key(x, y)))
                    joints[k].push_back({double(i) / g, x, y});
            }
        }
    }

    // The two pieces of p at a point of it with share t of its plan wall.
    std::pair<Piece, Piece> parted(const Piece &p, double t, int32_t x, int32_t y) const
    {
        return {piece(p.source, p.t0, t, p.x1, p.y1, x, y), piece(p.source, t, p.t1, x, y, p.x2, p.y2)};
    }

    // Cuts p where it crosses the split line at `at`, each piece to its
    // side. Where the line crosses between whole coordinates the cut point
    // is the nearest whole one; the joints either side are cut first, so
    // that only a stretch no other wall meets bends.
    void cut(const Piece &p, uint8_t axis, int32_t at, std::vector<Piece> *lowSide, std::vector<Piece> *highSide)
    {
        int64_t pa = axis == 1 ? p.x1 : p.y1, qa = axis == 1 ? p.y1 : p.x1;
        int64_t pb = axis == 1 ? p.x2 : p.y2, qb = axis == 1 ? p.y2 : p.x2;
        int64_t num = (at - pa) * (qb - qa), den = pb - pa;
        double u = double(at - pa) / double(den), t = p.t0 + u * (p.t1 - p.t0);
        int32_t q = static_cast<int32_t>(qa + roundedDiv(num, den));
        auto toSide = [&](const Piece &piece) {
            (high(piece, axis) <= at ? lowSide : highSide)->push_back(piece);
        };
        if (num % den != 0) {
            const Joint *before = nullptr, *after = nullptr;
            for (const Joint &j : joints[p.source]) {
                if (j.t > p.t0 && j.t < t)
                    before = &j;
                if (j.t > t && j.t < p.t1 && !after)
                    after = &j;
            }
            if (before || after) {
                Piece middle = p;
                if (before) {
                    auto [first, rest] = parted(middle, before->t, before->x, before->y);
                    toSide(first);
                    middle = rest;
                }
                if (after) {
                    auto [rest, last] = parted(middle, after->t, after->x, after->y);
                    toSide(last);
                    middle = rest;
                }
                return cut(middle, axis, at, lowSide, highSide);
            }
        }
        auto [first, second] = axis == 1 ? parted(p, t, at, q) : parted(p, t, q, at);
        toSide(first);
        toSide(second);
    }

    // The score of a split from counts alone: walls wholly below (or on) the
    // line, wholly above (or on), along it, and so cut.
    struct Count {
        int below = 0, above = 0, along = 0, cut = 0;
        int64_t score() const { return int64_t(CUT_COST) * cut + std::abs(below - above) - ALONG_BONUS * along; }
    };

    Split chooseSplit(const std::vector<int> &walls) const
    {
        struct Candidate {
            int64_t score;
            uint8_t axis;
            int32_t at;
        };
        std::vector<Candidate> candidates;
        const int n = static_cast<int>(walls.size());
        for (uint8_t axis : {uint8_t(1), uint8_t(0)}) {
            std::vector<int32_t> lows, highs, alongs, ends;
            for (int i : walls) {
                const Piece &w = tree.pieces[i];
                lows.push_back(low(w, axis));
                highs.push_back(high(w, axis));
                if (lows.back() == highs.back())
                    alongs.push_back(lows.back());
                ends.push_back(lows.back());
                ends.push_back(highs.back());
            }
            for (auto *v : {&lows, &highs, &alongs, &ends})
                std::sort(v->begin(), v->end());
            ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
            for (int32_t at : ends) {
                if (at <= ends.front() || at >= ends.back())
                    continue; // would leave one side empty
                Count c;
                c.below = int(std::upper_bound(highs.begin(), highs.end(), at) - highs.begin());
                c.above = int(lows.end() - std::lower_bound(lows.begin(), lows.end(), at));
                auto [from, to] = std::equal_range(alongs.begin(), alongs.end(), at);
                c.along = int(to - from);
                c.cut = n - c.below - c.above + c.along;
                candidates.push_back({c.score(), axis, at});
            }
        }
        auto better = [](const Candidate &a, const Candidate &b) {
            return a.score != b.score ? a.score < b.score : a.axis != b.axis ? a.axis > b.axis : a.at < b.at;
        };
        size_t keep = n < COUNT_ALL_BELOW ? candidates.size()
                                          : std::min<size_t>(candidates.size(), EXACT_CANDIDATES);
        std::partial_sort(candidates.begin(), candidates.begin() + long(keep), candidates.end(), better);
        Split best;
        for (size_t k = 0; k < keep; k++) {
            const Candidate &c = candidates[k];
            int cuts = 0, bent = 0;
            for (int i : walls) {
                const Piece &w = tree.pieces[i];
                if (low(w, c.axis) >= c.at || high(w, c.axis) <= c.at)
                    continue;
                cuts++;
                int64_t pa = c.axis == 1 ? w.x1 : w.y1, qa = c.axis == 1 ? w.y1 : w.x1;
                int64_t pb = c.axis == 1 ? w.x2 : w.y2, qb = c.axis == 1 ? w.y2 : w.x2;
                bent += (c.at - pa) * (qb - qa) % (pb - pa) != 0;
            }
            int64_t score = c.score + int64_t(BENT_CUT_COST) * bent;
            if (!best.found || score < best.score)
                best = {true, c.axis, c.at, cuts, score};
        }
        return best;
    }

    // The walls in an order that draws each before those it may hide;
    // false when two cross or some hide one another in turn (`order` then
    // holds those that could be placed).
    bool orderLeaf(std::vector<int> walls, std::vector<int> *order) const
    {
        const size_t n = walls.size();
        std::sort(walls.begin(), walls.end(), [&](int a, int b) {
            const Piece &p = tree.pieces[a], &q = tree.pieces[b];
            return p.source != q.source ? p.source < q.source : p.t0 < q.t0;
        });
        std::vector<uint8_t> before(n * n);
        std::vector<int> waiting(n);
        for (size_t a = 0; a < n; a++)
            for (size_t b = a + 1; b < n; b++) {
                Precedence p = precedence(tree.pieces[walls[a]], tree.pieces[walls[b]]);
                if (p == Precedence::CROSSING)
                    return false;
                if (p == Precedence::FIRST_BEFORE) {
                    before[a * n + b] = 1;
                    waiting[b]++;
                } else if (p == Precedence::SECOND_BEFORE) {
                    before[b * n + a] = 1;
                    waiting[a]++;
                }
            }
        order->clear();
        std::vector<uint8_t> placed(n);
        for (bool progress = true; progress && order->size() < n;) {
            progress = false;
            for (size_t a = 0; a < n && !progress; a++) {
                if (placed[a] || waiting[a])
                    continue;
                placed[a] = 1;
                order->push_back(walls[a]);
                for (size_t b = 0; b < n; b++)
                    waiting[b] -= before[a * n + b];
                progress = true;
            }
        }
        return order->size() == n;
    }

    void fail(const std::vector<int> &walls)
    {
        std::vector<int> lines;
        for (int i : walls)
            lines.push_back(plan[tree.pieces[i].source].line);
        std::sort(lines.begin(), lines.end());
        lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
        std::string named;
        for (size_t k = 0; k < lines.size() && k < 12; k++)
            named += (k ? ", " : "") + std::to_string(lines[k]);
        if (lines.size() > 12)
            named += " and more";
        const Piece &w = tree.pieces[walls[0]];
        tree.fault = fmt("%s: the walls of lines %s, near (%d,%d), hide one another in turn and no split within %d "
                         "levels parts them",
                         planName.c_str(), named.c_str(), w.x1, w.y1, int(TREE_DEPTH_LIMIT));
    }

    int leaf(int id, std::vector<int> order)
    {
        TreeNode &node = tree.nodes[id];
        node.walls = std::move(order);
        tree.leaves++;
        tree.depth = std::max(tree.depth, node.depth);
        return id;
    }

    int build(const std::vector<int> &walls, int depth)
    {
        const int id = static_cast<int>(tree.nodes.size());
        if (id >= TREE_NODE_LIMIT) {
            tree.fault = fmt("%s: the tree would need more than %d nodes", planName.c_str(), int(TREE_NODE_LIMIT));
            return id;
        }
        tree.nodes.emplace_back();
        tree.nodes[id].depth = depth;
        std::vector<int> order;
        const bool small = walls.size() <= BIG_LEAF_WALLS;
        const bool ordered = small && orderLeaf(walls, &order);
        if (walls.empty() || (ordered && walls.size() <= LEAF_WALLS))
            return leaf(id, order);
        Split s = depth < TREE_DEPTH_LIMIT ? chooseSplit(walls) : Split{};
        if (ordered && (!s.found || s.cuts > 0))
            return leaf(id, order);
        if (!s.found) {
            if (!small && orderLeaf(walls, &order))
                return leaf(id, order);
            fail(walls);
            return id;
        }
        std::vector<Piece> lowSide, highSide;
        std::vector<int> lowWalls, highWalls;
        for (int i : walls) {
            const Piece &w = tree.pieces[i];
            int32_t lo = low(w, s.axis), hi = high(w, s.axis);
            if (lo == s.at && hi == s.at) {
                // Along the line: in the cell it is seen from.
                bool facesUp = s.axis == 1 ? w.y2 > w.y1 : w.x2 < w.x1;
                (facesUp ? highWalls : lowWalls).push_back(i);
            } else if (hi <= s.at) {
                lowWalls.push_back(i);
            } else if (lo >= s.at) {
                highWalls.push_back(i);
            } else {
                Piece whole = w;
                cut(whole, s.axis, s.at, &lowSide, &highSide);
            }
        }
        for (auto [made, into] : {std::pair{&lowSide, &lowWalls}, {&highSide, &highWalls}})
            for (const Piece &p : *made) {
                into->push_back(static_cast<int>(tree.pieces.size()));
                tree.pieces.push_back(p);
            }
        int highChild = build(highWalls, depth + 1);
        if (!tree.fault.empty())
            return id;
        int lowChild = build(lowWalls, depth + 1);
        TreeNode &node = tree.nodes[id];
        node.isSplit = true;
        node.axis = s.axis;
        node.split = s.at;
        node.high = highChild;
        node.low = lowChild;
        return id;
    }

    // wall.dat in the order the leaves draw, so that a leaf's walls are
    // neighbours in the file; the pieces cut away are dropped.
    void renumber()
    {
        std::vector<Piece> drawn;
        for (TreeNode &node : tree.nodes)
            for (int &i : node.walls) {
                drawn.push_back(tree.pieces[i]);
                i = static_cast<int>(drawn.size()) - 1;
            }
        tree.pieces = std::move(drawn);
        tree.cuts = static_cast<int>(tree.pieces.size() - plan.size());
        std::vector<int> pieces(plan.size());
        for (const Piece &p : tree.pieces)
            pieces[p.source]++;
        tree.cutWalls = static_cast<int>(std::count_if(pieces.begin(), pieces.end(), [](int n) { return n > 1; }));
    }
};

} // namespace

Precedence precedence(const Piece &a, const Piece &b)
{
    Side sa = sideOf(a, b), sb = sideOf(b, a);
    if (sa == Side::ON || sb == Side::ON)
        return Precedence::EITHER;
    if (sa == Side::FRONT) // a is the nearer wherever both show
        return sb == Side::FRONT ? Precedence::EITHER : Precedence::SECOND_BEFORE;
    if (sa == Side::BACK)
        return sb == Side::BACK ? Precedence::EITHER : Precedence::FIRST_BEFORE;
    if (sb == Side::FRONT)
        return Precedence::FIRST_BEFORE;
    if (sb == Side::BACK)
        return Precedence::SECOND_BEFORE;
    return Precedence::CROSSING;
}

BuiltTree buildTree(const std::vector<PlanWall> &walls, const std::string &planName)
{
    Builder b{walls, planName, {}, {}};
    b.findJoints();
    std::vector<int> all;
    for (size_t k = 0; k < walls.size(); k++) {
        const PlanWall &w = walls[k];
        b.tree.pieces.push_back(b.piece(static_cast<int>(k), 0, 1, w.x1, w.y1, w.x2, w.y2));
        all.push_back(static_cast<int>(k));
    }
    b.build(all, 0);
    if (b.tree.fault.empty())
        b.renumber();
    return std::move(b.tree);
}

std::string treeFileText(const BuiltTree &tree, const std::string &comment)
{
    std::string text = "render tree 1\n# " + comment + "\n";
    text += fmt("nodes %zu\n", tree.nodes.size());
    for (size_t id = 0; id < tree.nodes.size(); id++) {
        const TreeNode &n = tree.nodes[id];
        if (n.isSplit) {
            text += fmt("split %zu %c %d %d %d\n", id, n.axis == 1 ? 'x' : 'y', n.split, n.high, n.low);
            continue;
        }
        text += fmt("leaf %zu %zu", id, n.walls.size());
        for (int i : n.walls)
            text += " " + std::to_string(i);
        text += "\n";
    }
    for (size_t i = 0; i < tree.pieces.size(); i++)
        if (tree.pieces[i].texStart != 0)
            text += fmt("texstart %zu %d\n", i, tree.pieces[i].texStart);
    return text;
}
