// What a frame costs beside the bare cost of its pixels, in three worlds:
// the shipped one (its demo walk, and twelve views along it), the cloister
// of the tests (a long walk) and the abbey of worlds/ (its demo walk). Two
// kernels stand for the pixels: the column walk the wall strips do (a texel
// load and a byte store per pixel, down each column) and a fill that writes
// each pixel once with the widest stores the machine has; both end with the
// frame copy, as a frame does. Each frame of a walk is followed by both
// kernels, so that a noisy machine slows them alike; each figure is the
// median of the rounds. The slowest frame of a walk (each at its median
// over the rounds) is set against the walk's median frame.
// Outside the timed rounds, each pixel's writes are counted pass by pass
// (each wall on its own): the share of the frame's pixels written more than
// once. For each world besides, the parts of a frame, the leaves a frame
// visits, and its wall pass with every leaf walked, with only those in view
// and with the walls hidden by those before them left out.
// Last, the path of a shown frame to a window: the hand-off and the
// machine's take.
//
//     render_bench [ROUNDS] [--only shipped|cloister|abbey] [--walls SECONDS]
//
// --only: that world alone; --walls: nothing but its wall pass over its
// walk, again and again for that long (for a profiler), and the pass's mean.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "../pc/core/frames.h"
#include "../pc/core/present.h"
#include "../pc/core/runner.h"
#include "../pc/core/window.h"
#include "../pc/machine.h"
#include "../pc/pc.h"
#include "../src/render.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

struct View {
    int32_t xPos, yPos, viewAngle;
};

struct World {
    const char *name;
    fs::path dir;     // loaded from here, as the program loads its own
    const char *walk; // the recording in dir
    std::vector<View> views;
};

double nsSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::nano>(Clock::now() - t).count();
}

// The recording replayed without drawing: where each frame is drawn from.
std::vector<View> walkOf(const char *recording)
{
    FILE *fp = dos_fopen(recording, "r");
    if (!fp) {
        fprintf(stderr, "render_bench: no %s in %s\n", recording, fs::current_path().c_str());
        exit(1);
    }
    loadRecording(fp);
    fclose(fp);
    std::vector<View> views;
    bool stop = false;
    for (frames = 0; !stop && frames < MAX_FRAMES; frames++) {
        inputStep(true, &stop);
        moveStep();
        views.push_back({xPos, yPos, viewAngle});
    }
    return views;
}

// The world's start, walls and tree (its tree.dat's, when it has one).
void load(World &w)
{
    fs::current_path(w.dir);
    Setup();
    CreateWallList();
    TreeSetup();
    boundBSPTree(BSPTree);
    animate.store(0);
    w.views = walkOf(w.walk);
}

void placeAt(const View &v)
{
    xPos = v.xPos;
    yPos = v.yPos;
    viewAngle = v.viewAngle;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Frames in the order of the walk, so that each floor pass starts from the
// band its previous frame left, as in a replay.
double walkFrames(const std::vector<View> &views)
{
    floorStart = 99;
    auto t = Clock::now();
    for (const View &v : views) {
        placeAt(v);
        drawFrame();
    }
    return nsSince(t) / static_cast<double>(views.size());
}

// Out of line, so that its code is the same whatever calls it, and its
// loops each at the start of a 64-byte line: where one fell across two it
// ran a sixth slower, binary by binary.
__attribute__((noinline, optimize("align-loops=64"))) void columnKernel()
{
    const uint8_t *texture = wall_image.pixels;
    uint8_t *const screen = ScreenBuffer;
    const int32_t step = (64 << 16) / 200;
    for (int32_t x = 0; x < 320; x++) {
        const uint8_t *src = texture + 64 * (x & 63);
        uint8_t *dst = screen + x;
        int32_t pos = 0;
        for (int32_t y = 0; y < 200; y++) {
            *dst = src[pos >> 16];
            pos += step;
            dst += 320;
        }
    }
    pc_frame_copy(RowsY[0], screen, 64000);
}

__attribute__((target_clones("avx2", "default"))) void widestKernel()
{
    const uint8_t *texture = wall_image.pixels;
    uint8_t *const screen = ScreenBuffer;
    for (int32_t y = 0; y < 200; y++)
        for (int32_t k = 0; k < 5; k++)
            __builtin_memcpy(screen + 320 * y + 64 * k, texture + 64 * (y & 63), 64);
    pc_frame_copy(RowsY[0], screen, 64000);
}

double kernelFrames(void (*kernel)(), size_t count)
{
    auto t = Clock::now();
    for (size_t i = 0; i < count; i++)
        kernel();
    return nsSince(t) / static_cast<double>(count);
}

struct Ratios {
    double frame, column, widest;    // medians of the rounds' means
    double ratio, fewest, most;      // frame / column walk: median, least and most of the rounds
    double medianFrame, slowest;     // each frame at its median over the rounds
    size_t slowestAt;
};

// Each frame of the walk in its order, and after each the two kernels.
Ratios interleaved(const std::vector<View> &views, int rounds)
{
    const size_t n = views.size();
    std::vector<double> frame, column, widest, ratio;
    std::vector<std::vector<double>> each(n, std::vector<double>(static_cast<size_t>(rounds)));
    for (int i = 0; i < rounds; i++) {
        double sum[3] = {};
        floorStart = 99;
        for (size_t k = 0; k < n; k++) {
            const auto t0 = Clock::now();
            placeAt(views[k]);
            drawFrame();
            const auto t1 = Clock::now();
            columnKernel();
            const auto t2 = Clock::now();
            widestKernel();
            const auto t3 = Clock::now();
            const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count();
            each[k][static_cast<size_t>(i)] = ns;
            sum[0] += ns;
            sum[1] += std::chrono::duration<double, std::nano>(t2 - t1).count();
            sum[2] += std::chrono::duration<double, std::nano>(t3 - t2).count();
        }
        frame.push_back(sum[0] / static_cast<double>(n));
        column.push_back(sum[1] / static_cast<double>(n));
        widest.push_back(sum[2] / static_cast<double>(n));
        ratio.push_back(sum[0] / sum[1]);
    }
    Ratios r;
    r.frame = median(frame);
    r.column = median(column);
    r.widest = median(widest);
    r.ratio = median(ratio);
    r.fewest = *std::min_element(ratio.begin(), ratio.end());
    r.most = *std::max_element(ratio.begin(), ratio.end());
    std::vector<double> perFrame(n);
    for (size_t k = 0; k < n; k++)
        perFrame[k] = median(each[k]);
    r.slowestAt = static_cast<size_t>(std::max_element(perFrame.begin(), perFrame.end()) - perFrame.begin());
    r.slowest = perFrame[r.slowestAt];
    r.medianFrame = median(perFrame);
    return r;
}

// The passes of drawFrame, in its order, and the machine's part: announcing
// a frame without the copy.
struct Pass {
    const char *name;
    void (*run)();
    bool inFrame;
};

const Pass PASSES[] = {
    {"walls",
     [] {
         clearWallCover();
         floorStart = 99;
         traverseBSP(BSPTree, renderWalls, LEAVES_IN_SIGHT, NEAR_TO_FAR);
     },
     true},
    {"floor", [] { RenderFloorCeiling(&floor_image, &ceiling_image); }, true},
    {"frame copy", [] { pc_frame_copy(RowsY[0], ScreenBuffer, 64000); }, true},
    {"machine", [] { pc_present(); }, false},
};
const size_t PASS_COUNT = sizeof PASSES / sizeof PASSES[0];

// Each pass on its own, at its median round.
void parts(const std::vector<View> &views, int rounds)
{
    std::vector<std::vector<double>> perRound(PASS_COUNT);
    for (int round = 0; round < rounds; round++) {
        std::vector<double> sum(PASS_COUNT);
        floorStart = 99;
        for (const View &v : views) {
            placeAt(v);
            for (size_t p = 0; p < PASS_COUNT; p++) {
                const auto t = Clock::now();
                PASSES[p].run();
                sum[p] += nsSince(t);
            }
        }
        for (size_t p = 0; p < PASS_COUNT; p++)
            perRound[p].push_back(sum[p] / static_cast<double>(views.size()));
    }
    std::vector<double> part(PASS_COUNT);
    double frame = 0;
    for (size_t p = 0; p < PASS_COUNT; p++) {
        part[p] = median(perRound[p]);
        frame += PASSES[p].inFrame ? part[p] : 0;
    }
    printf("  parts per frame:");
    for (size_t p = 0; p < PASS_COUNT; p++)
        printf(" %s %.2f us (%.0f%%)%s", PASSES[p].name, part[p] / 1000, 100 * part[p] / frame,
               p + 1 < PASS_COUNT ? "," : "\n");
}

// ---- pixels written more than once ----

// Each wall, and each pass beside the walls, draws on a cleared buffer with
// textures of one colour that is not 0: what it leaves non-zero it wrote.
// Then the buffer is cleared again for the next. A pass that writes a pixel
// twice over on its own is not seen.
struct WriteCounts {
    uint8_t floor[64000];
    uint8_t walls[64000];
};

WriteCounts *counting;

void noteWrites(uint8_t *counts)
{
    uint8_t *const screen = ScreenBuffer;
    for (int i = 0; i < 64000; i++)
        if (screen[i]) {
            counts[i]++;
            screen[i] = 0;
        }
}

// The frame's visitor, one wall at a time in the order it draws them: the
// leaf's last listed first.
void countWalls(BSPNode *leaf)
{
    std::vector<WallRef *> refs;
    for (WallRef *r = leaf->wallRefs; r; r = r->next)
        refs.push_back(r);
    for (auto r = refs.rbegin(); r != refs.rend(); ++r) {
        WallRef one = {(*r)->wall, nullptr};
        BSPNode single = *leaf;
        single.wallRefs = &one;
        renderWalls(&single);
        noteWrites(counting->walls);
    }
}

struct Overdraw {
    double twice = 0;     // pixels written more than once, of all
    double wallWall = 0;  // of them, by two walls or more
    double underWall = 0; // by the floor or ceiling and a wall
    double extra = 0;     // writes beyond one a pixel, over all pixels
};

Overdraw overdraw(const std::vector<View> &views)
{
    blitbuf *const textures[] = {&wall_image, &floor_image, &ceiling_image};
    uint8_t *kept[3];
    std::vector<uint8_t> plain(4096, 1);
    for (int i = 0; i < 3; i++) {
        kept[i] = textures[i]->pixels;
        textures[i]->pixels = plain.data();
    }
    static WriteCounts counts;
    counting = &counts;
    memset(ScreenBuffer, 0, 64000);
    floorStart = 99;
    int64_t twice = 0, wallWall = 0, underWall = 0, extra = 0;
    for (const View &v : views) {
        placeAt(v);
        memset(&counts, 0, sizeof counts);
        clearWallCover();
        floorStart = 99;
        traverseBSP(BSPTree, countWalls, LEAVES_IN_SIGHT, NEAR_TO_FAR);
        RenderFloorCeiling(&floor_image, &ceiling_image);
        noteWrites(counts.floor);
        for (int i = 0; i < 64000; i++) {
            const int f = counts.floor[i], w = counts.walls[i];
            twice += f + w > 1;
            wallWall += w > 1;
            underWall += f > 0 && w > 0;
            extra += f + w > 1 ? f + w - 1 : 0;
        }
    }
    counting = nullptr;
    for (int i = 0; i < 3; i++)
        textures[i]->pixels = kept[i];
    const double all = 64000.0 * static_cast<double>(views.size());
    return {twice / all, wallWall / all, underWall / all, extra / all};
}

struct LeafCount {
    int64_t leaves = 0, walls = 0;
};

LeafCount counted;

void countLeaf(BSPNode *leaf)
{
    counted.leaves++;
    for (const WallRef *r = leaf->wallRefs; r; r = r->next)
        counted.walls++;
}

// The wall pass alone, frame by frame, near to far as the frame's.
double wallPasses(BSPNode *tree, const std::vector<View> &views, TreeWalk walk)
{
    auto t = Clock::now();
    for (const View &v : views) {
        placeAt(v);
        clearWallCover();
        floorStart = 99;
        traverseBSP(tree, renderWalls, walk, NEAR_TO_FAR);
    }
    return nsSince(t) / static_cast<double>(views.size());
}

// What the frame's walk leaves out, for any world's tree (drawn as the
// program's own while timed): the leaves (and the walls they list) a frame
// visits of those in view, and the wall pass with every leaf walked, with
// only the leaves in view, and in sight (those, less the walls that the
// walls drawn before them hide), taking turns in every round; and the
// frame with the tree's boxes forgotten (every leaf walked, as before the
// walk in view) and with them.
void culling(BSPNode *tree, const std::vector<View> &views, int rounds)
{
    BSPNode *kept = BSPTree;
    BSPTree = tree;
    boundBSPTree(tree);
    LeafCount every, inView;
    int64_t mostInView = 0;
    for (const View &v : views) {
        placeAt(v);
        counted = {};
        traverseBSP(tree, countLeaf);
        every.leaves += counted.leaves, every.walls += counted.walls;
        counted = {};
        traverseBSP(tree, countLeaf, LEAVES_IN_VIEW);
        inView.leaves += counted.leaves, inView.walls += counted.walls;
        mostInView = std::max(mostInView, counted.leaves);
    }
    const TreeWalk walks[] = {EVERY_LEAF, LEAVES_IN_VIEW, LEAVES_IN_SIGHT};
    std::vector<double> walls[3], frames[2];
    for (int round = 0; round < rounds; round++) {
        for (int k = 0; k < 3; k++)
            walls[k].push_back(wallPasses(tree, views, walks[k]));
        for (int k = 0; k < 2; k++) {
            boundBSPTree(k == 0 ? nullptr : tree);
            frames[k].push_back(walkFrames(views));
        }
    }
    BSPTree = kept;
    boundBSPTree(kept);
    const double n = static_cast<double>(views.size());
    printf("  leaves in view: %.1f of %.1f leaves per frame (at most %lld), listing %.1f of %.1f walls; "
           "wall pass %.2f us with every leaf, %.2f us with those in view, %.2f us in sight; "
           "frame %.2f us without the tree's boxes, %.2f us with them\n",
           inView.leaves / n, every.leaves / n, static_cast<long long>(mostInView), inView.walls / n,
           every.walls / n, median(walls[0]) / 1000, median(walls[1]) / 1000, median(walls[2]) / 1000,
           median(frames[0]) / 1000, median(frames[1]) / 1000);
}

void report(const World &w, int rounds)
{
    Ratios r = interleaved(w.views, rounds);
    printf("%s, %zu frames: frame %.2f us, column walk %.2f us, widest stores %.2f us\n", w.name,
           w.views.size(), r.frame / 1000, r.column / 1000, r.widest / 1000);
    printf("  frame / column walk %.3f (rounds %.3f to %.3f), / widest stores %.3f\n", r.ratio, r.fewest,
           r.most, r.frame / r.widest);
    printf("  slowest frame: frame %zu, %.2f us, %.2fx the median frame (%.2f us)\n", r.slowestAt,
           r.slowest / 1000, r.slowest / r.medianFrame, r.medianFrame / 1000);
    Overdraw o = overdraw(w.views);
    printf("  pixels written more than once: %.2f%% (by two walls or more %.2f%%, by the floor or "
           "ceiling and a wall %.2f%%); writes beyond one a pixel %.2f%%\n",
           100 * o.twice, 100 * o.wallWall, 100 * o.underWall, 100 * o.extra);
    parts(w.views, rounds);
    culling(BSPTree, w.views, rounds);
}

// Twelve evenly spaced views of the demo walk, each drawn after one frame
// of its own so that it follows a frame of the same view.
void twelveViews(const std::vector<View> &walk, int rounds)
{
    printf("twelve views of the demo walk (us, medians of %d rounds):", rounds);
    double sum = 0;
    std::vector<double> column;
    for (int i = 0; i < 12; i++) {
        const View &v = walk[(walk.size() - 1) * static_cast<size_t>(i) / 11];
        std::vector<double> view;
        for (int round = 0; round < rounds; round++) {
            placeAt(v);
            floorStart = 99;
            drawFrame();
            auto t = Clock::now();
            for (int k = 0; k < 20; k++)
                drawFrame();
            view.push_back(nsSince(t) / 20);
            column.push_back(kernelFrames(columnKernel, 20));
        }
        sum += median(view);
        printf(" %.1f", median(view) / 1000);
    }
    printf("\n  ratio of their mean to the column walk %.3f\n", sum / 12 / median(column));
}

// The machine's runner plays no part: this thread polls as it would,
// while another sets the mode (which waits for the window) as the program does.
void setModeWithWindow(uint16_t mode)
{
    std::atomic<bool> set{false};
    std::thread program([&] {
        Regs regs = {};
        regs.ax = mode;
        int86(0x10, &regs);
        set = true;
    });
    while (!set.load())
        present_poll();
    program.join();
}

// A shown frame's way to a window of SDL's dummy driver at factor 1, both
// halves on this thread: the hand-off (the program thread's part) and the
// take (the machine thread's, which draws the window). The drawing alone,
// timed beside them, is taken off to leave the path's own cost; its noise
// outweighs that cost, and medians over every frame of every round stand
// firm where a fastest round would not.
void windowPath(int rounds)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    pc_boot(pc_config_watched_window());
    machine_stop(); // this thread is the machine's from here
    setModeWithWindow(0x13);
    if (!window_is_open()) {
        fprintf(stderr, "render_bench: no window from SDL's dummy driver\n");
        exit(1);
    }
    enum { HAND_OFF, TAKE, DRAW, PATH, STEPS };
    const size_t frames = 200 * static_cast<size_t>(rounds);
    std::vector<double> ns[STEPS];
    for (std::vector<double> &v : ns)
        v.reserve(frames);
    uint8_t *video = pc_flat(0xA0000);
    uint8_t dac[768];
    pc_dac_read(dac);
    for (uint32_t count = 1; count <= frames; count++) {
        memset(video, static_cast<int>(count & 0xFF), 64000);
        auto t = Clock::now();
        present_hand_off(FrameStamp{count, t});
        ns[HAND_OFF].push_back(nsSince(t));
        t = Clock::now();
        present_poll();
        ns[TAKE].push_back(nsSince(t));
        t = Clock::now();
        window_show(video, dac);
        ns[DRAW].push_back(nsSince(t));
        ns[PATH].push_back(ns[HAND_OFF].back() + ns[TAKE].back() - ns[DRAW].back());
    }
    double median[STEPS];
    for (int p = 0; p < STEPS; p++) {
        std::sort(ns[p].begin(), ns[p].end());
        median[p] = ns[p][frames / 2] / 1000;
    }
    printf("window path per frame (dummy SDL window, medians of %zu frames): hand-off %.2f us, "
           "take %.2f us, the window's drawing alone %.2f us; the path beside the drawing %.2f us\n",
           frames, median[HAND_OFF], median[TAKE], median[DRAW], median[PATH]);
    setModeWithWindow(0x03);
    machine_start();
}

// The wall pass over the walk until seconds have gone by.
void wallsFor(const World &w, double seconds)
{
    const auto t = Clock::now();
    int64_t passes = 0;
    while (nsSince(t) < seconds * 1e9) {
        for (int k = 0; k < 20; k++)
            wallPasses(BSPTree, w.views, LEAVES_IN_SIGHT);
        passes += 20;
    }
    printf("%s: wall pass %.2f us a frame over %lld passes of its walk\n", w.name,
           nsSince(t) / 1000 / static_cast<double>(passes) / static_cast<double>(w.views.size()),
           static_cast<long long>(passes));
}

} // namespace

int main(int argc, char **argv)
{
    int rounds = 15;
    const char *only = nullptr;
    double wallSeconds = 0;
    bool usage = false;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--only") && i + 1 < argc)
            only = argv[++i];
        else if (!strcmp(argv[i], "--walls") && i + 1 < argc)
            usage |= (wallSeconds = atof(argv[++i])) <= 0;
        else if (argv[i][0] != '-')
            usage |= (rounds = atoi(argv[i])) < 1;
        else
            usage = true;
    }
    const char *const names[] = {"shipped", "cloister", "abbey"};
    if (only && std::none_of(std::begin(names), std::end(names), [&](const char *n) { return !strcmp(n, only); }))
        usage = true;
    if (usage) {
        fprintf(stderr, "usage: render_bench [ROUNDS] [--only shipped|cloister|abbey] [--walls SECONDS]\n");
        return 255;
    }
    const fs::path source = SOURCE_DIR;
    // The cloister's and the abbey's own files, each over a copy of the shipped world's.
    const fs::path scratch = fs::temp_directory_path() / ("render_bench_" + std::to_string(getpid()));
    auto over = [&](const char *name, const fs::path &own) {
        fs::path dir = scratch / name;
        fs::create_directories(dir);
        for (const fs::path &from : {source / "data", own})
            fs::copy(from, dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        return dir;
    };
    fs::path cloister = over("cloister", source / "tests" / "data" / "cloister");
    fs::path abbey = over("abbey", source / "worlds" / "abbey");

    PcConfig config;
    config.virtualTicks = 0;
    pc_boot(config);
    fs::current_path(source / "data");
    startUp(nullptr, nullptr, false);

    World worlds[] = {{"shipped world, demo walk", source / "data", "demo.fil", {}},
                      {"cloister, long walk", cloister, "walk.fil", {}},
                      {"abbey (built by mkworld, 1047 walls), its demo walk", abbey, "demo.fil", {}}};
    for (World &w : worlds) {
        if (only && strcmp(only, names[&w - worlds]))
            continue;
        load(w);
        if (wallSeconds > 0) {
            wallsFor(w, wallSeconds);
            continue;
        }
        report(w, rounds);
        if (&w == &worlds[0])
            twelveViews(w.views, rounds);
    }
    set80x25();
    fs::remove_all(scratch);
    if (!only && wallSeconds <= 0)
        windowPath(rounds);
    return 0;
}
