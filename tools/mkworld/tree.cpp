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
#include <numeric>
#include <unordered_set>

namespace {

// A leaf this small is kept once its walls have an order; one up to
// BIG_LEAF_WALLS is kept too when every split would cut a wall.
enum { LEAF_WALLS = 6, BIG_LEAF_WALLS = 16 };
// What a split costs: each wall it cuts, more where the cut falls between
// whole coordinates (the piece bends to the nearest), each wall of one
// side more than the other, each wall a side still has in a cycle; a wall
// lying along the split line earns it.
enum { CUT_COST = 8, BENT_CUT_COST = 8, ALONG_BONUS = 2, UNORDERED_COST = 100 };
// Splits scored exactly, the best of those a quick count ranks first.
enum { EXACT_CANDIDATES = 16, COUNT_ALL_BELOW = 64 };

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

// n / d to the nearest whole number, halves up: the same point whichever
// end it is measured from, so that the two faces of a wall seen from both
// sides are cut alike.
int64_t roundedDiv(int64_t n, int64_t d)
{
    if (d < 0) {
        n = -n;
        d = -d;
    }
    int64_t twice = 2 * n + d, under = 2 * d;
    return twice >= 0 ? twice / under : -((-twice + under - 1) / under);
}

// An end of another wall that lies inside a slanted wall, where the two
// must keep meeting however the slanted one is cut.
struct Joint {
    double t;
    int32_t x, y;
};

using Walls = std::vector<Piece>;

bool orderLeaf(Walls walls, Walls *order, Walls *cycle);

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
    void cut(const Piece &p, uint8_t axis, int32_t at, Walls *lowSide, Walls *highSide) const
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

    // The walls of each side of a split; those crossing it cut, and those
    // along it in the cell they are seen from.
    void part(const Walls &walls, uint8_t axis, int32_t at, Walls *lowSide, Walls *highSide) const
    {
        for (const Piece &w : walls) {
            int32_t lo = low(w, axis), hi = high(w, axis);
            if (lo == at && hi == at) {
                bool facesUp = axis == 1 ? w.y2 > w.y1 : w.x2 < w.x1;
                (facesUp ? highSide : lowSide)->push_back(w);
            } else if (hi <= at) {
                lowSide->push_back(w);
            } else if (lo >= at) {
                highSide->push_back(w);
            } else {
                cut(w, axis, at, lowSide, highSide);
            }
        }
    }

    // The score of a split from counts alone: walls wholly below (or on) the
    // line, wholly above (or on), along it, and so cut.
    struct Count {
        int below = 0, above = 0, along = 0, cut = 0;
        int64_t score() const { return int64_t(CUT_COST) * cut + std::abs(below - above) - ALONG_BONUS * along; }
    };

    // Among the lines through the ends of the walls of `among` (all of them
    // when empty), strictly inside their extent so that they part or cut
    // them. Walls that have no order (`among` then their cycle) are parted
    // by the split whose sides each have one, if any does.
    Split chooseSplit(const Walls &walls, const Walls &among) const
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
            for (const Piece &w : walls) {
                lows.push_back(low(w, axis));
                highs.push_back(high(w, axis));
                if (lows.back() == highs.back())
                    alongs.push_back(lows.back());
            }
            for (const Piece &w : among.empty() ? walls : among) {
                ends.push_back(low(w, axis));
                ends.push_back(high(w, axis));
            }
            for (auto *v : {&lows, &highs, &alongs, &ends})
                std::sort(v->begin(), v->end());
            ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
            for (int32_t at : ends) {
                if (at <= ends.front() || at >= ends.back())
                    continue; // would part none of them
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
            for (const Piece &w : walls) {
                if (low(w, c.axis) >= c.at || high(w, c.axis) <= c.at)
                    continue;
                cuts++;
                int64_t pa = c.axis == 1 ? w.x1 : w.y1, qa = c.axis == 1 ? w.y1 : w.x1;
                int64_t pb = c.axis == 1 ? w.x2 : w.y2, qb = c.axis == 1 ? w.y2 : w.x2;
                bent += (c.at - pa) * (qb - qa) % (pb - pa) != 0;
            }
            int64_t score = c.score + int64_t(BENT_CUT_COST) * bent;
            if (!among.empty()) {
                Walls lowSide, highSide, order, cycle;
                part(walls, c.axis, c.at, &lowSide, &highSide);
                for (const Walls *side : {&lowSide, &highSide})
                    if (side->size() <= BIG_LEAF_WALLS && !orderLeaf(*side, &order, &cycle))
                        score += int64_t(UNORDERED_COST) * long(cycle.size());
            }
            if (!best.found || score < best.score)
                best = {true, c.axis, c.at, cuts, score};
        }
        return best;
    }

    void fail(const Walls &walls)
    {
        std::vector<int> lines;
        for (const Piece &w : walls)
            lines.push_back(plan[w.source].line);
        std::sort(lines.begin(), lines.end());
        lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
        std::string named;
        for (size_t k = 0; k < lines.size() && k < 12; k++)
            named += (k ? ", " : "") + std::to_string(lines[k]);
        if (lines.size() > 12)
            named += " and more";
        tree.fault = fmt("%s: the walls of lines %s, near (%d,%d), hide one another in turn and no split within %d "
                         "levels parts them",
                         planName.c_str(), named.c_str(), walls[0].x1, walls[0].y1, int(TREE_DEPTH_LIMIT));
    }

    int leaf(int id, Walls order)
    {
        TreeNode &node = tree.nodes[id];
        for (Piece &w : order) {
            node.walls.push_back(static_cast<int>(tree.pieces.size()));
            tree.pieces.push_back(w);
        }
        tree.leaves++;
        tree.depth = std::max(tree.depth, node.depth);
        return id;
    }

    // Nodes are numbered as made: a split, its high side's nodes, its low side's.
    int build(const Walls &walls, int depth)
    {
        const int id = static_cast<int>(tree.nodes.size());
        if (id >= TREE_NODE_LIMIT) {
            tree.fault = fmt("%s: the tree would need more than %d nodes", planName.c_str(), int(TREE_NODE_LIMIT));
            return id;
        }
        tree.nodes.emplace_back();
        tree.nodes[id].depth = depth;
        Walls order, cycle;
        const bool small = walls.size() <= BIG_LEAF_WALLS;
        const bool ordered = small && orderLeaf(walls, &order, &cycle);
        if (walls.empty() || (ordered && walls.size() <= LEAF_WALLS))
            return leaf(id, order);
        Split s = depth < TREE_DEPTH_LIMIT ? chooseSplit(walls, cycle) : Split{};
        if (ordered && (!s.found || s.cuts > 0))
            return leaf(id, order);
        if (!s.found) {
            if (!small && orderLeaf(walls, &order, &cycle))
                return leaf(id, order);
            fail(cycle.empty() ? walls : cycle);
            return id;
        }
        Walls lowSide, highSide;
        part(walls, s.axis, s.at, &lowSide, &highSide);
        int highChild = build(highSide, depth + 1);
        if (!tree.fault.empty())
            return id;
        int lowChild = build(lowSide, depth + 1);
        TreeNode &node = tree.nodes[id];
        node.isSplit = true;
        node.axis = s.axis;
        node.split = s.at;
        node.high = highChild;
        node.low = lowChild;
        return id;
    }

    void count()
    {
        tree.cuts = static_cast<int>(tree.pieces.size() - plan.size());
        std::vector<int> pieces(plan.size());
        for (const Piece &p : tree.pieces)
            pieces[p.source]++;
        tree.cutWalls = static_cast<int>(std::count_if(pieces.begin(), pieces.end(), [](int n) { return n > 1; }));
    }
};

// The walls in an order that draws each before those it may hide; false
// when two cross or some hide one another in turn, `cycle` then holding
// the walls that do (or the two that cross).
bool orderLeaf(Walls walls, Walls *order, Walls *cycle)
{
    const size_t n = walls.size();
    std::sort(walls.begin(), walls.end(), [](const Piece &p, const Piece &q) {
        return p.source != q.source ? p.source < q.source : p.t0 < q.t0;
    });
    std::vector<uint8_t> before(n * n);
    std::vector<int> waiting(n);
    order->clear();
    cycle->clear();
    for (size_t a = 0; a < n; a++)
        for (size_t b = a + 1; b < n; b++) {
            Precedence p = precedence(walls[a], walls[b]);
            if (p == Precedence::CROSSING) {
                *cycle = {walls[a], walls[b]};
                return false;
            }
            if (p == Precedence::FIRST_BEFORE) {
                before[a * n + b] = 1;
                waiting[b]++;
            } else if (p == Precedence::SECOND_BEFORE) {
                before[b * n + a] = 1;
                waiting[a]++;
            }
        }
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
    if (order->size() == n)
        return true;
    // Of those left, the walls on a cycle: each reaches itself.
    std::vector<size_t> left;
    for (size_t a = 0; a < n; a++)
        if (!placed[a])
            left.push_back(a);
    const size_t m = left.size();
    std::vector<uint8_t> reach(m * m);
    for (size_t i = 0; i < m; i++)
        for (size_t j = 0; j < m; j++)
            reach[i * m + j] = before[left[i] * n + left[j]];
    for (size_t k = 0; k < m; k++)
        for (size_t i = 0; i < m; i++)
            if (reach[i * m + k])
                for (size_t j = 0; j < m; j++)
                    reach[i * m + j] |= reach[k * m + j];
    for (size_t i = 0; i < m; i++)
        if (reach[i * m + i])
            cycle->push_back(walls[left[i]]);
    return false;
}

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
    Walls all;
    for (size_t k = 0; k < walls.size(); k++) {
        const PlanWall &w = walls[k];
        all.push_back(b.piece(static_cast<int>(k), 0, 1, w.x1, w.y1, w.x2, w.y2));
    }
    b.build(all, 0);
    b.count();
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
