// What a frame costs beside the bare cost of its pixels, in two worlds: the
// shipped one (its demo walk, and twelve views along it) and the cloister
// of the tests (a long walk). Two kernels stand for the pixels: the column
// walk the wall strips do (a texel load and a byte store per pixel, down
// each column) and a fill that writes each pixel once with the widest
// stores the machine has; both end with the frame copy, as a frame does.
// Frames and kernels take turns in every round, so that a noisy machine
// slows them alike; each is counted at its fastest round. Last, the path
// of a shown frame to a window: the hand-off and the machine's take.
//
//     render_bench [ROUNDS]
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
    animate.store(0);
    w.views = walkOf(w.walk);
}

void placeAt(const View &v)
{
    xPos = v.xPos;
    yPos = v.yPos;
    viewAngle = v.viewAngle;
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

void columnKernel()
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
    double frame = 1e300, column = 1e300, widest = 1e300;
    std::vector<double> perRound; // frame / column walk, round by round
};

Ratios interleaved(const std::vector<View> &views, int rounds)
{
    Ratios r;
    for (int i = 0; i < rounds; i++) {
        double f = walkFrames(views);
        double c = kernelFrames(columnKernel, views.size());
        double w = kernelFrames(widestKernel, views.size());
        r.frame = std::min(r.frame, f);
        r.column = std::min(r.column, c);
        r.widest = std::min(r.widest, w);
        r.perRound.push_back(f / c);
    }
    std::sort(r.perRound.begin(), r.perRound.end());
    return r;
}

// The frame's passes one by one (each at its fastest round), and the
// machine's part: announcing a frame without the copy.
void parts(const std::vector<View> &views, int rounds)
{
    enum { FLOOR, WALLS, GAPS, COPY, MACHINE, PARTS };
    const char *const names[PARTS] = {"floor", "walls", "gap fill", "frame copy", "machine"};
    double best[PARTS];
    std::fill(best, best + PARTS, 1e300);
    for (int round = 0; round < rounds; round++) {
        double sum[PARTS] = {};
        floorStart = 99;
        for (const View &v : views) {
            placeAt(v);
            auto t = Clock::now();
            RenderFloorCeiling(&floor_image, &ceiling_image);
            floorStart = 99;
            sum[FLOOR] += nsSince(t);
            t = Clock::now();
            traverseBSP(BSPTree, renderWalls);
            sum[WALLS] += nsSince(t);
            t = Clock::now();
            fillFloorGaps();
            sum[GAPS] += nsSince(t);
            t = Clock::now();
            pc_frame_copy(RowsY[0], ScreenBuffer, 64000);
            sum[COPY] += nsSince(t);
            t = Clock::now();
            pc_present();
            sum[MACHINE] += nsSince(t);
        }
        for (int p = 0; p < PARTS; p++)
            best[p] = std::min(best[p], sum[p] / static_cast<double>(views.size()));
    }
    double frame = best[FLOOR] + best[WALLS] + best[GAPS] + best[COPY];
    printf("  parts per frame:");
    for (int p = 0; p < PARTS; p++)
        printf(" %s %.2f us (%.0f%%)%s", names[p], best[p] / 1000, 100 * best[p] / frame,
               p + 1 < PARTS ? "," : "\n");
}

void report(const World &w, int rounds)
{
    Ratios r = interleaved(w.views, rounds);
    printf("%s, %zu frames: frame %.2f us, column walk %.2f us, widest stores %.2f us\n", w.name,
           w.views.size(), r.frame / 1000, r.column / 1000, r.widest / 1000);
    printf("  ratio to the column walk %.3f (rounds: best %.3f, median %.3f, worst %.3f), "
           "to the widest stores %.3f\n",
           r.frame / r.column, r.perRound.front(), r.perRound[r.perRound.size() / 2], r.perRound.back(),
           r.frame / r.widest);
    parts(w.views, rounds);
}

// Twelve evenly spaced views of the demo walk, each drawn after one frame
// of its own so that the floor pass starts from its own band.
void twelveViews(const std::vector<View> &walk, int rounds)
{
    printf("twelve views of the demo walk (us, fastest of %d rounds):", rounds);
    double sum = 0;
    double column = 1e300;
    for (int i = 0; i < 12; i++) {
        const View &v = walk[(walk.size() - 1) * static_cast<size_t>(i) / 11];
        double best = 1e300;
        for (int round = 0; round < rounds; round++) {
            placeAt(v);
            floorStart = 99;
            drawFrame();
            auto t = Clock::now();
            for (int k = 0; k < 20; k++)
                drawFrame();
            best = std::min(best, nsSince(t) / 20);
            column = std::min(column, kernelFrames(columnKernel, 20));
        }
        sum += best;
        printf(" %.1f", best / 1000);
    }
    printf("\n  ratio of their mean to the column walk %.3f\n", sum / 12 / column);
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

} // namespace

int main(int argc, char **argv)
{
    int rounds = argc > 1 ? atoi(argv[1]) : 15;
    if (rounds < 1) {
        fprintf(stderr, "usage: render_bench [ROUNDS]\n");
        return 255;
    }
    const fs::path source = SOURCE_DIR;
    // The cloister's own files over a copy of the shipped world's.
    fs::path cloister = fs::temp_directory_path() / ("render_bench_" + std::to_string(getpid()));
    fs::create_directories(cloister);
    fs::copy(source / "data", cloister, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::copy(source / "tests" / "data" / "cloister", cloister, fs::copy_options::recursive | fs::copy_options::overwrite_existing);

    PcConfig config;
    config.virtualTicks = 0;
    pc_boot(config);
    fs::current_path(source / "data");
    startUp(nullptr, nullptr, false);

    World worlds[] = {{"shipped world, demo walk", source / "data", "demo.fil", {}},
                      {"cloister, long walk", cloister, "walk.fil", {}}};
    for (World &w : worlds) {
        load(w);
        report(w, rounds);
        if (&w == &worlds[0])
            twelveViews(w.views, rounds);
    }
    set80x25();
    fs::remove_all(cloister);
    windowPath(rounds);
    return 0;
}
