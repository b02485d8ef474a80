// Builds a world from a floor plan (the language is in docs/worlds.md):
//   mkworld PLAN DIR
// writes DIR/wall.dat (the drawn walls and their pieces in the order the
// leaves draw them, then the walls that only block), DIR/tree.dat and
// DIR/render.cfg, and says how many walls, cuts, leaves and how deep.
// Exit status 0 when the world was written, 1 for a plan it cannot build
// (each fault on a line of its own, naming the plan's line), 2 for a wrong
// command line or a file it cannot read or write.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "plan.h"
#include "tree.h"

namespace fs = std::filesystem;

static bool writeFile(const fs::path &file, const std::string &text)
{
    FILE *fp = fopen(file.c_str(), "wb");
    if (!fp)
        return false;
    bool ok = fwrite(text.data(), 1, text.size(), fp) == text.size();
    return fclose(fp) == 0 && ok;
}

static std::string wallFileText(const BuiltTree &tree, const Plan &plan)
{
    std::string walls;
    size_t count = tree.pieces.size();
    for (const Piece &p : tree.pieces)
        walls += std::to_string(p.x1) + " " + std::to_string(p.y1) + " " + std::to_string(p.x2) + " " +
                 std::to_string(p.y2) + " " + std::to_string(p.span) + "\n";
    for (const PlanWall &w : plan.walls)
        if (w.blocks) {
            walls += std::to_string(w.x1) + " " + std::to_string(w.y1) + " " + std::to_string(w.x2) + " " +
                     std::to_string(w.y2) + " " + std::to_string(w.span) + "\n";
            count++;
        }
    return std::to_string(count) + "\n\n" + walls;
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: mkworld PLAN DIR\n");
        return 2;
    }
    const std::string planName = argv[1];
    const fs::path dir = argv[2];
    std::ifstream in(planName, std::ios::binary);
    if (!in) {
        fprintf(stderr, "mkworld: cannot read %s\n", planName.c_str());
        return 2;
    }
    std::ostringstream text;
    text << in.rdbuf();
    Plan plan = readPlan(text.str(), planName);
    for (const std::string &fault : plan.faults)
        fprintf(stderr, "%s\n", fault.c_str());
    if (!plan.faults.empty())
        return 1;

    std::vector<PlanWall> drawn;
    int blocks = 0;
    for (const PlanWall &w : plan.walls) {
        if (w.blocks)
            blocks++;
        else
            drawn.push_back(w);
    }
    BuiltTree tree = buildTree(drawn, planName);
    if (!tree.fault.empty()) {
        fprintf(stderr, "%s\n", tree.fault.c_str());
        return 1;
    }
    if (tree.pieces.size() + blocks > BUILT_WALL_LIMIT) {
        fprintf(stderr, "%s: with %d walls cut where splits cross them, the world would hold %zu walls, more than the "
                "%d render takes\n",
                planName.c_str(), tree.cutWalls, tree.pieces.size() + blocks, int(BUILT_WALL_LIMIT));
        return 1;
    }

    std::error_code error;
    fs::create_directories(dir, error);
    const std::string cfg = std::to_string(plan.startX) + "\n" + std::to_string(plan.startY) + "\n" +
                            std::to_string(plan.heading) + "\n";
    const std::string comment = "built by mkworld from " + fs::path(planName).filename().string();
    for (auto [name, body] : {std::pair<const char *, std::string>{"wall.dat", wallFileText(tree, plan)},
                              {"tree.dat", treeFileText(tree, comment)},
                              {"render.cfg", cfg}})
        if (!writeFile(dir / name, body)) {
            fprintf(stderr, "mkworld: cannot write %s\n", (dir / name).c_str());
            return 2;
        }
    auto many = [](size_t n, const char *one, const char *more) {
        return std::to_string(n) + " " + (n == 1 ? one : more);
    };
    std::string cut = tree.cuts == 0 ? "none cut"
                                     : std::to_string(tree.cutWalls) + " of them cut into " +
                                           std::to_string(tree.cutWalls + tree.cuts) + " pieces (" +
                                           many(tree.cuts, "cut", "cuts") + ")";
    printf("mkworld: %s: %s drawn, %s, %d blocking only; %s, %s, depth %d\n", planName.c_str(),
           many(drawn.size(), "wall", "walls").c_str(), cut.c_str(), blocks,
           many(tree.nodes.size(), "node", "nodes").c_str(), many(tree.leaves, "leaf", "leaves").c_str(),
           tree.depth);
    // What render loads beside the built files.
    std::string missing;
    for (const char *name : {"trig.dat", "wall.pcx", "floor.pcx", "ceiling.pcx"})
        if (!fs::exists(dir / name))
            missing += std::string(missing.empty() ? "" : ", ") + name;
    if (!missing.empty())
        printf("mkworld: %s has no %s yet: render loads them from there too (copy them from data/)\n",
               dir.c_str(), missing.c_str());
    return 0;
}
