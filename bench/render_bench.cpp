// Frame cost at a dozen points of the demo walk through the shipped world,
// beside a bare limit kernel: 64000 texel loads and byte stores from a
// 64 x 64 texture and the 64000-byte copy to video memory, nothing else.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../pc/machine.h"
#include "../pc/pc.h"
#include "../src/render.h"

namespace {

struct Viewpoint {
    int32_t frame;
    int32_t xPos, yPos, viewAngle;
};

std::vector<Viewpoint> viewpoints;

// Replays the demo walk without drawing and keeps twelve evenly spaced views.
void walkTheDemo()
{
    FILE *fp = dos_fopen("demo.fil", "r");
    if (!fp) {
        fprintf(stderr, "render_bench: no demo.fil in %s\n", std::filesystem::current_path().c_str());
        exit(1);
    }
    loadRecording(fp);
    fclose(fp);
    std::vector<Viewpoint> all;
    bool stop = false;
    for (frames = 0; !stop && frames < MAX_FRAMES; frames++) {
        inputStep(true, &stop);
        moveStep();
        all.push_back({frames, xPos, yPos, viewAngle});
    }
    for (int i = 0; i < 12; i++)
        viewpoints.push_back(all[(all.size() - 1) * i / 11]);
}

void placeAt(const Viewpoint &v)
{
    xPos = v.xPos;
    yPos = v.yPos;
    viewAngle = v.viewAngle;
    // One frame first, so that floorStart is this view's own.
    floorStart = 99;
    drawFrame();
}

void Frame(benchmark::State &state)
{
    const Viewpoint &v = viewpoints[static_cast<size_t>(state.range(0))];
    placeAt(v);
    for (auto _ : state) {
        drawFrame();
        benchmark::ClobberMemory();
    }
    state.SetLabel("frame " + std::to_string(v.frame) + " at (" + std::to_string(v.xPos >> 16) + "," +
                   std::to_string(v.yPos >> 16) + ") angle " + std::to_string(v.viewAngle) +
                   ", floor from " + std::to_string(floorStart));
}

// The passes on their own, cycling through all twelve views.
void FloorPass(benchmark::State &state)
{
    std::vector<int32_t> starts;
    for (const Viewpoint &v : viewpoints) {
        placeAt(v);
        starts.push_back(floorStart);
    }
    size_t i = 0;
    for (auto _ : state) {
        const Viewpoint &v = viewpoints[i];
        xPos = v.xPos, yPos = v.yPos, viewAngle = v.viewAngle, floorStart = starts[i];
        RenderFloorCeiling(&floor_image, &ceiling_image);
        benchmark::ClobberMemory();
        i = (i + 1) % viewpoints.size();
    }
}

void WallPass(benchmark::State &state)
{
    size_t i = 0;
    for (auto _ : state) {
        const Viewpoint &v = viewpoints[i];
        xPos = v.xPos, yPos = v.yPos, viewAngle = v.viewAngle, floorStart = 99;
        traverseBSP(BSPTree, renderWalls);
        benchmark::ClobberMemory();
        i = (i + 1) % viewpoints.size();
    }
}

// Every pixel one texel: a 16.16 position stepped along each row, one add,
// shift, load and store per pixel, then the frame copy.
void LimitKernel(benchmark::State &state)
{
    const uint8_t *texture = wall_image.pixels;
    uint8_t *screen = ScreenBuffer;
    const int32_t step = (64 << 16) / 320;
    for (auto _ : state) {
        for (int32_t y = 0; y < 200; y++) {
            const uint8_t *row = texture + 64 * (y & 63);
            uint8_t *dst = screen + 320 * y;
            int32_t u = 0;
            for (int32_t x = 0; x < 320; x++) {
                dst[x] = row[u >> 16];
                u += step;
            }
        }
        benchmark::ClobberMemory();
        pc_frame_copy(RowsY[0], screen, 64000);
    }
}

// The machine's share of both: the copy into video memory alone.
void FrameCopy(benchmark::State &state)
{
    for (auto _ : state)
        pc_frame_copy(RowsY[0], ScreenBuffer, 64000);
}

// Prints the frames' cost against the kernel's at the end, each benchmark
// taken at its fastest repetition.
class Summary : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            if (r.run_type != Run::RT_Iteration)
                continue;
            double ns = r.GetAdjustedRealTime() * scale(r.time_unit);
            double &best = fastest[r.benchmark_name()];
            if (best == 0 || ns < best)
                best = ns;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void print() const
    {
        std::vector<double> frame;
        double kernel = 0, copy = 0;
        for (const auto &[name, ns] : fastest) {
            if (name.rfind("Frame/", 0) == 0)
                frame.push_back(ns);
            else if (name == "LimitKernel")
                kernel = ns;
            else if (name == "FrameCopy")
                copy = ns;
        }
        if (frame.empty() || kernel <= 0)
            return;
        double sum = 0, worst = 0;
        for (double f : frame) {
            sum += f;
            worst = std::max(worst, f);
        }
        double mean = sum / static_cast<double>(frame.size());
        printf("\nframe: mean %.1f us, worst %.1f us over %zu views; limit kernel %.1f us; "
               "ratio mean %.2f, worst %.2f\n",
               mean / 1000, worst / 1000, frame.size(), kernel / 1000, mean / kernel, worst / kernel);
        if (copy > 0 && copy < kernel)
            printf("without the copy (%.1f us): frame mean %.1f us, worst %.1f us; kernel %.1f us; "
                   "ratio mean %.2f, worst %.2f\n",
                   copy / 1000, (mean - copy) / 1000, (worst - copy) / 1000, (kernel - copy) / 1000,
                   (mean - copy) / (kernel - copy), (worst - copy) / (kernel - copy));
    }

private:
    static double scale(benchmark::TimeUnit unit)
    {
        switch (unit) {
        case benchmark::kSecond: return 1e9;
        case benchmark::kMillisecond: return 1e6;
        case benchmark::kMicrosecond: return 1e3;
        default: return 1;
        }
    }

    std::map<std::string, double> fastest;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    // The world loads from the current directory, as the program does.
    std::filesystem::current_path(std::filesystem::path(SOURCE_DIR) / "data");
    PcConfig config;
    config.virtualTicks = 0;
    pc_boot(config);
    startUp(nullptr, nullptr, false);
    walkTheDemo();

    benchmark::RegisterBenchmark("Frame", Frame)
        ->DenseRange(0, static_cast<int>(viewpoints.size()) - 1)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("FloorPass", FloorPass)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("WallPass", WallPass)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("LimitKernel", LimitKernel)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("FrameCopy", FrameCopy)->Unit(benchmark::kMicrosecond);

    Summary summary;
    benchmark::RunSpecifiedBenchmarks(&summary);
    summary.print();
    set80x25();
    benchmark::Shutdown();
    return 0;
}
