// Makes the shipped data files from their sources:
//   mkdata trig OUT            trig.dat from the mathematics
//   mkdata walls SRC OUT       wall.dat from a readable wall list (tools/world.txt)
//   mkdata walk SRC OUT [DIR]  a recording (demo.fil) from a readable walk script
//                              (tools/demo.walk); with DIR, also walks it through
//                              the world in DIR and tells where each line ends
//   mkdata all TOP             all three into TOP/data from TOP/tools
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "../src/render.h"

namespace fs = std::filesystem;

[[noreturn]] static void die(const std::string &message)
{
    fprintf(stderr, "mkdata: %s\n", message.c_str());
    exit(1);
}

static std::string withoutComment(const std::string &line)
{
    size_t hash = line.find('#');
    return hash == std::string::npos ? line : line.substr(0, hash);
}

// ---- trig.dat ----

static long fixed(double v)
{
    return std::lround(v * 65536.0);
}

static void makeTrig(const std::string &out)
{
    FILE *fp = fopen(out.c_str(), "w");
    if (!fp)
        die("cannot write " + out);
    for (int i = 0; i < 360; i++) {
        double a = i * M_PI / 180.0;
        double c = std::cos(a);
        // Nothing reads Tan; where the tangent is infinite it gets the
        // largest value a table entry holds.
        long t = std::fabs(c) < 1e-12 ? LONG_MAX : fixed(std::tan(a));
        if (t > INT32_MAX)
            t = INT32_MAX;
        if (t < -INT32_MAX)
            t = -INT32_MAX;
        fprintf(fp, "%ld\n%ld\n%ld\n", fixed(std::sin(a)), fixed(c), t);
    }
    // Column 160 + i sees the ray x / z = i / 277 (column = x * 277 / z + 160);
    // its correction is the cosine of that ray's angle to the view axis.
    for (int i = 0; i < 160; i++)
        fprintf(fp, "%ld\n", fixed(277.0 / std::sqrt(277.0 * 277.0 + i * i)));
    if (fclose(fp) != 0)
        die("cannot write " + out);
}

// ---- wall.dat ----

static void makeWalls(const std::string &src, const std::string &out)
{
    std::ifstream in(src);
    if (!in)
        die("cannot read " + src);
    std::map<long, Wall> walls;
    std::string line;
    for (int lineNo = 1; std::getline(in, line); lineNo++) {
        std::istringstream fields(withoutComment(line));
        long index;
        Wall w{};
        if (!(fields >> index))
            continue;
        if (!(fields >> w.x1 >> w.y1 >> w.x2 >> w.y2 >> w.texSpan))
            die(src + ":" + std::to_string(lineNo) + ": want index x1 y1 x2 y2 texSpan");
        if (index < 0 || !walls.emplace(index, w).second)
            die(src + ":" + std::to_string(lineNo) + ": wall " + std::to_string(index) +
                " is given twice or is negative");
    }
    if (walls.empty() || walls.rbegin()->first != static_cast<long>(walls.size()) - 1)
        die(src + ": the walls must be numbered 0 to N-1, each once");
    FILE *fp = fopen(out.c_str(), "w");
    if (!fp)
        die("cannot write " + out);
    fprintf(fp, "%zu\n\n", walls.size());
    for (const auto &[index, w] : walls)
        fprintf(fp, "%d %d %d %d %d\n", w.x1, w.y1, w.x2, w.y2, w.texSpan);
    if (fclose(fp) != 0)
        die("cannot write " + out);
}

// ---- demo.fil ----

struct WalkLine {
    int lineNo;
    int frames;
    uint8_t flags;
    std::string text;
};

static std::vector<WalkLine> readWalk(const std::string &src)
{
    static const std::map<std::string, uint8_t> keys = {
        {"up", FLAG_UP},       {"down", FLAG_DOWN}, {"left", FLAG_LEFT},
        {"right", FLAG_RIGHT}, {"esc", FLAG_ESC},   {"-", 0},
    };
    std::ifstream in(src);
    if (!in)
        die("cannot read " + src);
    std::vector<WalkLine> walk;
    std::string line;
    int total = 0;
    for (int lineNo = 1; std::getline(in, line); lineNo++) {
        std::string body = withoutComment(line);
        std::istringstream fields(body);
        WalkLine w{lineNo, 0, 0, line};
        if (!(fields >> w.frames))
            continue;
        std::string key;
        while (fields >> key) {
            auto k = keys.find(key);
            if (k == keys.end())
                die(src + ":" + std::to_string(lineNo) + ": unknown key '" + key +
                    "' (up, down, left, right, esc or -)");
            w.flags |= k->second;
        }
        if (w.frames <= 0)
            die(src + ":" + std::to_string(lineNo) + ": the frame count must be positive");
        total += w.frames;
        if (total > MAX_FRAMES)
            die(src + ": the walk is longer than " + std::to_string(MAX_FRAMES) + " frames");
        walk.push_back(w);
    }
    if (walk.empty())
        die(src + ": no frames");
    return walk;
}

// Replays the walk through the program's own frame steps on the world in
// dir, one report line per script line, so that its author sees where it goes.
static void traceWalk(const std::vector<WalkLine> &walk, const std::string &dir)
{
    if (chdir(dir.c_str()) != 0)
        die("cannot enter " + dir);
    Setup();
    SetupTables();
    frames = 0;
    speed = 0;
    bool stop = false;
    for (const WalkLine &w : walk) {
        int bumps = 0;
        for (int k = 0; k < w.frames && !stop; k++) {
            inputStep(true, &stop);
            int32_t before = speed;
            moveStep();
            if (before != 0 && speed == 0)
                bumps++;
            frames++;
        }
        printf("line %3d: frame %4d  at (%d,%d) angle %3d speed %3d%s\n", w.lineNo, frames,
               xPos >> 16, yPos >> 16, viewAngle, speed,
               bumps ? ("  bumped into a wall " + std::to_string(bumps) + " times").c_str() : "");
        if (stop)
            break;
    }
    printf("%d frames\n", frames);
}

static void makeWalk(const std::string &src, const std::string &out, const std::string &dir)
{
    std::vector<WalkLine> walk = readWalk(src);
    shadowBuffer = static_cast<uint8_t *>(calloc(SHADOW_SIZE, 1));
    if (!shadowBuffer)
        die("out of memory");
    frames = 0;
    for (const WalkLine &w : walk)
        for (int k = 0; k < w.frames; k++)
            shadowBuffer[frames++] = w.flags;
    if (!(shadowBuffer[frames - 1] & FLAG_ESC))
        die(src + ": a walk ends with esc");
    // The program's own writer: the recording as the program leaves it.
    if (!writeRecording(fs::absolute(out).c_str()))
        die("cannot write " + out);
    if (!dir.empty())
        traceWalk(walk, dir);
}

int main(int argc, char **argv)
{
    std::string what = argc > 1 ? argv[1] : "";
    if (what == "trig" && argc == 3) {
        makeTrig(argv[2]);
    } else if (what == "walls" && argc == 4) {
        makeWalls(argv[2], argv[3]);
    } else if (what == "walk" && (argc == 4 || argc == 5)) {
        makeWalk(argv[2], argv[3], argc == 5 ? argv[4] : "");
    } else if (what == "all" && argc == 3) {
        fs::path top = argv[2];
        makeTrig(top / "data/trig.dat");
        makeWalls(top / "tools/world.txt", top / "data/wall.dat");
        makeWalk(top / "tools/demo.walk", top / "data/demo.fil", "");
    } else {
        fprintf(stderr, "usage: mkdata trig OUT | walls SRC OUT | walk SRC OUT [DIR] | all TOP\n");
        return 2;
    }
    return 0;
}
