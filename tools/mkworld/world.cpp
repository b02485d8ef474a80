// The world's files from a plan and its tree: the drawn pieces in the
// order the leaves draw them, then the walls that only block.
#include "world.h"

#include <filesystem>

static std::string wallLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t span)
{
    return std::to_string(x1) + " " + std::to_string(y1) + " " + std::to_string(x2) + " " + std::to_string(y2) +
           " " + std::to_string(span) + "\n";
}

// The singular goes with exactly 1, so zero reads "0 walls".
static std::string many(size_t n, const char *one, const char *more)
{
    return std::to_string(n) + " " + (n == 1 ? one : more);
}

// On a fault it returns early: the three file texts, lineOfWall and summary stay empty, while
// tree, drawn and blocks are already filled in. Check world.fault rather than tree.fault, which
// stays empty when only the wall limit is exceeded.
BuiltWorld buildWorld(const Plan &plan, const std::string &planName)
{
    BuiltWorld world;
    std::vector<PlanWall> drawn;
    for (const PlanWall &w : plan.walls) {
        if (w.blocks)
            world.blocks++;
        else
            drawn.push_back(w);
    }
    world.drawn = drawn.size();
    world.tree = buildTree(drawn, planName);
    const BuiltTree &tree = world.tree;
    if (!tree.fault.empty()) {
        world.fault = tree.fault;
        return world;
    }
    // Blocking walls take places in wall.dat too, so they count towards the limit along with the
    // cut pieces.
    const size_t count = tree.pieces.size() + world.blocks;
    if (count > BUILT_WALL_LIMIT) {
        world.fault = fmt("%s: with %d walls cut where splits cross them, the world would hold %zu walls, more "
                          "than the %d render takes",
                          planName.c_str(), tree.cutWalls, count, int(BUILT_WALL_LIMIT));
        return world;
    }
    std::string walls;
    for (const Piece &p : tree.pieces) {
        walls += wallLine(p.x1, p.y1, p.x2, p.y2, p.span);
        // Pushed in step with the text, so that entry i belongs to wall i of wall.dat. The source
        // index counts drawn walls only: with a blocking wall second of three, the third has
        // source 1, which in plan.walls would be the blocking one.
        world.lineOfWall.push_back(drawn[p.source].line);
    }
    for (const PlanWall &w : plan.walls)
        if (w.blocks) {
            walls += wallLine(w.x1, w.y1, w.x2, w.y2, w.span);
            world.lineOfWall.push_back(w.line);
        }
    world.wallDat = std::to_string(count) + "\n\n" + walls;
    world.treeDat =
        treeFileText(tree, "built by mkworld from " + std::filesystem::path(planName).filename().string());
    world.renderCfg = std::to_string(plan.startX) + "\n" + std::to_string(plan.startY) + "\n" +
                      std::to_string(plan.heading) + "\n";
    // Each cut adds one piece to those the cut walls started as: 2 walls with 3 cuts give 5
    // pieces.
    std::string cut = tree.cuts == 0 ? "none cut"
                                     : std::to_string(tree.cutWalls) + " of them cut into " +
                                           std::to_string(tree.cutWalls + tree.cuts) + " pieces (" +
                                           many(tree.cuts, "cut", "cuts") + ")";
    world.summary = many(drawn.size(), "wall", "walls") + " drawn, " + cut + ", " + std::to_string(world.blocks) +
                    " blocking only; " + many(tree.nodes.size(), "node", "nodes") + ", " +
                    many(tree.leaves, "leaf", "leaves") + ", depth " + std::to_string(tree.depth);
    return world;
}
