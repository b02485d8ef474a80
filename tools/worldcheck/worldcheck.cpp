// Checks a world for people who build them:
//   worldcheck DIR [--step N] [--rays N] [--map FILE.png] [--walk RECORDING]
//
// First reads wall.dat line by line, as its walls are meant: a line that
// holds no whole wall is named and ends the check. Then loads render.cfg,
// trig.dat and wall.dat from DIR with the program's own loaders (which
// refuse coordinates out of the supported range) and the program's tree
// (tree.dat's, when DIR holds one, else the built-in one), and reports wall
// by wall:
//   - lines of wall.dat past the walls its count names, never read;
//   - walls the tree never draws, which only block (not a fault): 49 and up
//     for the built-in tree, those no leaf lists for a tree.dat;
//   - the three textures as graphinit loads them: what render refuses, how
//     each is resampled, and whether wall.pcx and floor.pcx were drawn in the
//     palette in force (ceiling.pcx's, the last loaded);
//   - a drawn wall outside the cell of the leaf that lists it, with the
//     cells its ends lie in and the indices free there;
//   - a start position outside the world;
//   - from every point the viewer can reach from the start (a grid of N units,
//     8 by default, stepping only where the collision test lets it), N rays
//     in all directions (360): a ray that leaves the world without meeting a
//     drawn wall (a gap), one whose first drawn wall shows its back (a wrong
//     face), and one along which the drawing order puts a farther wall over
//     a nearer one, with how to mend it: the walls of one leaf to swap or
//     the order to give them, or the cell a wall belongs in.
// --map draws the world from above into a PNG, with the path of a recorded
// walk (--walk) replayed through the program's own steps.
// Exit status 0 only when all of it holds, 1 with problems, 2 for a wrong
// command line or a map that cannot be written; a world the loaders refuse
// ends with their message and 255.
// This file is the command line and the report; the checks are in
// checks.cpp, the map in worldmap.cpp.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "../../pc/machine.h"
#include "checks.h"
#include "worldmap.h"

// Where a recorded walk takes the viewer, frame by frame, through the
// program's own input and move steps.
static Points walkPath(const std::string &file)
{
    Points path;
    FILE *fp = dos_fopen(file.c_str(), "r");
    if (!fp)
        return path;
    shadowBuffer = static_cast<uint8_t *>(calloc(SHADOW_SIZE, 1));
    if (!shadowBuffer) {
        fclose(fp);
        return path;
    }
    loadRecording(fp);
    fclose(fp);
    int32_t x = xPos, y = yPos, angle = viewAngle;
    path.push_back({xPos >> 16, yPos >> 16});
    bool stop = false;
    for (frames = 0, speed = 0; !stop && frames < MAX_FRAMES; frames++) {
        inputStep(true, &stop);
        moveStep();
        path.push_back({xPos >> 16, yPos >> 16});
    }
    xPos = x;
    yPos = y;
    viewAngle = angle;
    free(shadowBuffer);
    shadowBuffer = nullptr;
    return path;
}

// wall.dat line by line. Once a line holds no whole wall, the program's
// stream of numbers takes the walls after it from the wrong numbers, or
// runs out at the last one: what the checks would find in them only hides
// the line, so nothing else is checked. A file the program cannot open is
// left to its own message.
static bool checkLines(WallLines *found)
{
    FILE *fp = dos_fopen("wall.dat", "r");
    if (!fp)
        return true;
    std::string text;
    char chunk[4096];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, fp)) > 0;)
        text.append(chunk, n);
    fclose(fp);
    *found = checkWallLines(text);
    if (found->wrong.empty())
        return true;
    for (const std::string &line : found->wrong)
        printf("%s\n", line.c_str());
    printf("worldcheck: %zu problem%s; render reads wall.dat as one stream of numbers, so the walls after such a "
           "line are not those of their lines: nothing else is checked\n",
           found->wrong.size(), found->wrong.size() == 1 ? "" : "s");
    return false;
}

struct Options {
    int32_t step = 8;
    int rays = 360;
    std::string map, mapPath;   // a PNG to draw the world into, as named and from here
    std::string walk, walkPath; // a recording whose path the map shows
};

static bool positive(const char *text, long *value)
{
    char *end = nullptr;
    *value = strtol(text, &end, 10);
    return end != text && *end == 0 && *value > 0 && *value <= 100000;
}

// Paths are taken before the checker enters the world's directory.
static bool parseOptions(int argc, char **argv, Options *o)
{
    if (argc < 2)
        return false;
    for (int i = 2; i < argc; i += 2) {
        std::string opt = argv[i];
        if (i + 1 >= argc)
            return false;
        long n = 0;
        if (opt == "--step" && positive(argv[i + 1], &n))
            o->step = static_cast<int32_t>(n);
        else if (opt == "--rays" && positive(argv[i + 1], &n))
            o->rays = static_cast<int>(n);
        else if (opt == "--map")
            o->mapPath = std::filesystem::absolute(o->map = argv[i + 1]).string();
        else if (opt == "--walk")
            o->walkPath = std::filesystem::absolute(o->walk = argv[i + 1]).string();
        else
            return false;
    }
    return true;
}

// Worst first; gaps come as many nearby places, of which the main ones tell.
static void printProblems(const Findings &findings)
{
    std::vector<std::pair<std::string, Problem>> sorted(findings.problems.begin(), findings.problems.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto &a, const auto &b) { return a.second.more > b.second.more; });
    int gaps = 0, gapsUntold = 0;
    for (const auto &[key, p] : sorted) {
        if (key.compare(0, 3, "gap") == 0 && ++gaps > 8) {
            gapsUntold++;
            continue;
        }
        if (p.more > 0)
            printf("%s (and %d more)\n", p.first.c_str(), p.more);
        else
            printf("%s\n", p.first.c_str());
        if (!p.mend.empty())
            printf("  %s\n", p.mend.c_str());
    }
    if (gapsUntold > 0)
        printf("and rays leave the world near %d more places\n", gapsUntold);
}

int main(int argc, char **argv)
{
    Options o;
    if (!parseOptions(argc, argv, &o)) {
        fprintf(stderr, "usage: worldcheck DIR [--step N] [--rays N] [--map FILE.png] [--walk RECORDING]\n");
        return 2;
    }
    if (chdir(argv[1]) != 0) {
        fprintf(stderr, "worldcheck: cannot enter %s\n", argv[1]);
        return 2;
    }
    // The loaders' refusals wait for a key for a person watching the DOS
    // screen; a checker has nobody to press one.
    if (!freopen("/dev/null", "r", stdin))
        return 2;
    // A machine of its own, headless whatever the environment asks of render.
    pc_boot(PcConfig{});
    // Before the program reads wall.dat, which a wrong line shifts or ends.
    WallLines wallLines;
    if (!checkLines(&wallLines))
        return 1;
    Setup();
    SetupTables();
    TreeSetup();
    // Before the long look round, so that a wrong name is told at once.
    Points walk;
    if (!o.walk.empty()) {
        walk = walkPath(o.walkPath);
        if (walk.empty()) {
            fprintf(stderr, "worldcheck: cannot read the recording %s\n", o.walk.c_str());
            return 2;
        }
    }
    CheckedWorld world = loadedWorld();
    printf("worldcheck: %s: %d walls, start (%d,%d) facing %d\n", argv[1], world.wallCount, world.startX,
           world.startY, world.startAngle);
    if (!walk.empty())
        printf("walk: %zu frames from (%d,%d) to (%d,%d)\n", walk.size() - 1, walk.front().first,
               walk.front().second, walk.back().first, walk.back().second);
    if (!wallLines.unread.empty())
        world.findings.problems["unread lines"].first = wallLines.unread;
    checkWorld(world, o.step, o.rays);
    const Findings &found = world.findings;
    for (const std::string &line : found.notes)
        printf("%s\n", line.c_str());
    printProblems(found);

    if (!o.map.empty()) {
        WorldMap map = writeMap(world, walk, o.mapPath);
        if (!map.lettered)
            fprintf(stderr, "worldcheck: font8x8.fnt not found; the map has no words\n");
        if (!map.written) {
            fprintf(stderr, "worldcheck: cannot write the map %s\n", o.map.c_str());
            return 2;
        }
        printf("map: %s, %u x %u pixels, %d for every %d units; its top left pixels show (%d,%d)\n", o.map.c_str(),
               unsigned(MAP_WIDTH), unsigned(MAP_HEIGHT), MAP_ZOOM, map.view.units, map.view.left, map.view.top);
    }
    int32_t undrawn = world.wallCount - static_cast<int32_t>(world.drawnWalls.size());
    std::string blocks =
        undrawn ? "; " + std::to_string(undrawn) + (undrawn == 1 ? " wall" : " walls") + " never drawn" : "";
    if (found.problems.empty()) {
        printf("worldcheck: all holds: %zu reachable points, %d rays from each%s\n", found.reachablePoints, o.rays,
               blocks.c_str());
        return 0;
    }
    printf("worldcheck: %zu problem%s%s\n", found.problems.size(), found.problems.size() == 1 ? "" : "s",
           blocks.c_str());
    return 1;
}
