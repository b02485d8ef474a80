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

#include "world.h"

namespace fs = std::filesystem;

static bool writeFile(const fs::path &file, const std::string &text)
{
    FILE *fp = fopen(file.c_str(), "wb");
    if (!fp)
        return false;
    bool ok = fwrite(text.data(), 1, text.size(), fp) == text.size();
    return fclose(fp) == 0 && ok;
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

    BuiltWorld world = buildWorld(plan, planName);
    if (!world.fault.empty()) {
        fprintf(stderr, "%s\n", world.fault.c_str());
        return 1;
    }

    std::error_code error;
    fs::create_directories(dir, error);
    for (auto [name, body] : {std::pair<const char *, const std::string &>{"wall.dat", world.wallDat},
                              {"tree.dat", world.treeDat},
                              {"render.cfg", world.renderCfg}})
        if (!writeFile(dir / name, body)) {
            fprintf(stderr, "mkworld: cannot write %s\n", (dir / name).c_str());
            return 2;
        }
    printf("mkworld: %s: %s\n", planName.c_str(), world.summary.c_str());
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
