// The page (scripts/web) in headless Chromium beside the native program:
// the same scripted keys and virtual timer give the same frames, standard
// output and recording; a recording dropped on the page replays them; the
// preloaded demo walk replays as the kept checksums say; and real key
// presses on the page reach the program; served cross-origin isolated,
// its clock has fine steps. Skipped, saying so, when
// emscripten or chromium is not installed.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e.h"
#include "page_e2e.h"

namespace fs = std::filesystem;

namespace {

// The page at index.html?query, its walks' elements and recordings in dir/page/N/.
RunResult loadPage(const TempDir &dir, const std::string &query, std::vector<std::string> extra = {})
{
    std::vector<std::string> args = {"python3", (sourceDir() / "tests" / "webpage.py").string(),
                                     (sourceDir() / "build-web").string(), query,
                                     (dir.path() / "page").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    fs::create_directories(dir.path() / "page");
    return runProgram("/usr/bin/env", args, dir.path(), {}, 120);
}

std::string pageWalk(const TempDir &dir, int walk, const std::string &name)
{
    return dir.read("page/" + std::to_string(walk) + "/" + name);
}


} // namespace

TEST_F(WebPage, ScriptedWalkDrawsTheNativeFramesAndADroppedRecordingReplaysThem)
{
    TempDir dir;
    dir.copyShippedData();
    fs::create_directory(dir.path() / "cap");
    RunResult native = runProgram(renderBinary(), {}, dir.path(),
                                  {{"RENDER_KEYS", WALK},
                                   {"RENDER_TIMER", "1"},
                                   {"RENDER_CAPTURE", (dir.path() / "cap").string()}},
                                  120);
    ASSERT_EQ(native.status, 0) << native.out << native.err;
    std::string frames = captureLines(dir.path() / "cap");
    ASSERT_GT(lines(frames).size(), 80u);
    ASSERT_EQ(timedFrames(native.err), std::to_string(lines(frames).size())) << native.err;

    RunResult page = loadPage(dir, "keys=" + urlEncoded(WALK) + "&timer=1&checksums=1&fps=0",
                              {"--drop", (dir.path() / "shadow.fil").string()});
    ASSERT_EQ(page.status, 0) << page.out << page.err << dir.read("page/console.txt");
    for (int walk : {1, 2}) {
        SCOPED_TRACE(walk == 1 ? "the scripted walk" : "the dropped recording replayed");
        EXPECT_EQ(timedFrames(pageWalk(dir, walk, "stderr.txt")), timedFrames(native.err))
            << pageWalk(dir, walk, "stderr.txt") << native.err;
        expectSameFrames(pageWalk(dir, walk, "frames.txt"), frames, "page against native");
        EXPECT_EQ(lines(pageWalk(dir, walk, "stdout.txt")), lines(native.out))
            << "start-up lines, end position and statistics";
        EXPECT_EQ(pageWalk(dir, walk, "shadow.fil"), dir.read("shadow.fil")) << "the recording offered";
    }
}

TEST_F(WebPage, PreloadedDemoReplaysAsTheKeptChecksumsSay)
{
    TempDir dir;
    RunResult page = loadPage(dir, "replay&timer=1&checksums=1&fps=0");
    ASSERT_EQ(page.status, 0) << page.out << page.err << dir.read("page/console.txt");
    // The kept lines also hold each frame's palette checksum; the page gives none.
    std::ifstream kept(sourceDir() / "tests" / "data" / "demo.crc");
    std::ostringstream want;
    std::string number, indices, palette;
    while (kept >> number >> indices >> palette)
        want << number << " " << indices << "\n";
    expectSameFrames(pageWalk(dir, 1, "frames.txt"), want.str(), "page against demo.crc");
    std::ifstream demo(sourceDir() / "data" / "demo.fil", std::ios::binary);
    std::ostringstream demoBytes;
    demoBytes << demo.rdbuf();
    EXPECT_EQ(pageWalk(dir, 1, "shadow.fil"), demoBytes.str()) << "a replay writes back the walk it replayed";
}

// The canvas paints the picture through the palette: after the demo walk
// it holds the walk's last frame, each pixel its palette entry's colour.
TEST_F(WebPage, TheCanvasShowsTheLastFrameInItsPalettesColours)
{
    TempDir dir;
    dir.copyShippedData();
    fs::create_directory(dir.path() / "cap");
    RunResult native = runProgram(renderBinary(), {"-r", "demo.fil"}, dir.path(),
                                  {{"RENDER_TIMER", "1"}, {"RENDER_CAPTURE", (dir.path() / "cap").string()}},
                                  120);
    ASSERT_EQ(native.status, 0) << native.out << native.err;
    std::vector<Capture> frames = readCaptures(dir.path() / "cap");
    ASSERT_FALSE(frames.empty());
    const Capture &last = frames.back();
    ASSERT_TRUE(last.ok);

    RunResult page = loadPage(dir, "replay&timer=1&fps=0");
    ASSERT_EQ(page.status, 0) << page.out << page.err << dir.read("page/console.txt");
    std::string canvas = pageWalk(dir, 1, "canvas.rgba");
    ASSERT_EQ(canvas.size(), 4u * 64000);
    for (int i = 0; i < 64000; i++) {
        const uint8_t *rgb = &last.rgb[3 * last.index[i]];
        const uint8_t want[4] = {rgb[0], rgb[1], rgb[2], 255};
        ASSERT_EQ(0, memcmp(canvas.data() + 4 * i, want, 4))
            << "pixel (" << i % 320 << ", " << i / 320 << "), palette entry " << int(last.index[i]);
    }
}

// Walk after walk on one page, each a new module: none may keep the ones
// before it alive (after some hundred the browser has no room left for
// another's memory), and each drop's recording must land whenever the
// module's own preloaded files arrive.
TEST_F(WebPage, RecordingsDroppedOneAfterAnotherEachReplay)
{
    TempDir dir;
    const int drops = 150;
    const std::string demo = readFile(sourceDir() / "data" / "demo.fil");
    dir.write("demo.fil", demo);
    RunResult page = loadPage(dir, "replay&fps=0",
                              {"--drop", (dir.path() / "demo.fil").string(), "--drops",
                               std::to_string(drops), "--timeout", "110"});
    EXPECT_EQ(page.status, 0) << page.out << page.err << dir.read("page/console.txt");
    for (int walk = 2; walk <= 1 + drops; walk++) {
        SCOPED_TRACE("walk " + std::to_string(walk));
        ASSERT_EQ(pageWalk(dir, walk, "status.txt"), "walk ended") << pageWalk(dir, walk, "stderr.txt");
        ASSERT_EQ(pageWalk(dir, walk, "shadow.fil"), demo) << "the recording replayed, written back";
    }
}

TEST_F(WebPage, KeysPressedOnThePageReachTheProgram)
{
    TempDir dir;
    // Paced and on the real timer, as a person walks: the left arrow held
    // for a while turns the viewer on the spot, then D ends the walk.
    RunResult page = loadPage(dir, "", {"--press", "ArrowLeft:400,KeyD"});
    ASSERT_EQ(page.status, 0) << page.out << page.err << dir.read("page/console.txt");
    std::vector<std::string> out = lines(pageWalk(dir, 1, "stdout.txt"));
    ASSERT_GE(out.size(), 2u) << pageWalk(dir, 1, "stdout.txt");
    EXPECT_EQ(out[out.size() - 2], "End position = (280,430)") << "turning only";
    std::string recording = pageWalk(dir, 1, "shadow.fil");
    ASSERT_GE(recording.size(), 2u);
    EXPECT_EQ(static_cast<uint8_t>(recording.back()), 255);
    int turned = 0;
    for (size_t i = 0; i + 1 < recording.size(); i++) {
        uint8_t flags = static_cast<uint8_t>(recording[i]);
        EXPECT_TRUE(flags == 0 || flags == 0x04) << "frame " << i << ": " << int(flags);
        turned += flags == 0x04;
    }
    // 400 ms at 35 frames a second; at least a few, however busy the machine.
    EXPECT_GE(turned, 3);
}

TEST_F(WebPage, ALibraryExampleRunsOnThePageAsOnTheDesktop)
{
    TempDir dir;
    fs::create_directory(dir.path() / "cap");
    RunResult native = runProgram(exampleBinary("bounce"), {"80"}, dir.path(),
                                  {{"RENDER_CAPTURE", (dir.path() / "cap").string()}}, 60);
    ASSERT_EQ(native.status, 0) << native.err;
    std::string frames = captureLines(dir.path() / "cap");
    ASSERT_EQ(lines(frames).size(), 80u);

    RunResult page = loadPage(dir, "program=bounce&args=80&checksums=1&fps=0");
    ASSERT_EQ(page.status, 0) << page.out << page.err << dir.read("page/console.txt");
    expectSameFrames(pageWalk(dir, 1, "frames.txt"), frames, "bounce on the page against the desktop");
    EXPECT_EQ(pageWalk(dir, 1, "status.txt"), "walk ended");
    EXPECT_EQ(pageWalk(dir, 1, "stderr.txt"), "") << "no timing line: bounce never reads its clock";
}

// A page being served holds no lock: a build and a second server go ahead
// beside it (each bounded in time, so that a held lock fails rather than hangs).
TEST_F(WebPage, ABuildAndASecondServerRunWhileAPageIsServed)
{
    const std::string web = (sourceDir() / "scripts" / "web").string();
    // Serves on a free port; once it says so, runs whileServed and stops the server.
    auto serve = [&](const std::function<void()> &whileServed) {
        bool served = false;
        RunHooks hooks;
        hooks.onOutput = [&](int pid, const RunResult &sofar) {
            if (served || sofar.err.find("on http://127.0.0.1:") == std::string::npos)
                return;
            served = true;
            whileServed();
            kill(pid, SIGTERM);
        };
        RunResult server = runWatched(web, {"serve", "0"}, sourceDir(), {}, hooks, 90);
        return served ? std::string() : "never served: " + server.out + server.err;
    };
    RunResult built;
    std::string second = "not started";
    std::string first = serve([&] {
        built = runProgram(web, {"build"}, sourceDir(), {}, 60);
        second = serve([] {});
    });
    ASSERT_EQ(first, "");
    EXPECT_EQ(built.status, 0) << "a build while a page is served:\n" << built.out << built.err;
    EXPECT_EQ(second, "") << "a second server while a page is served";
}

// Served cross-origin isolated, the page's clock has fine steps. A coarse
// clock (100 us) would make each time of the timing line a multiple of 100
// us (99 where the difference of two readings is truncated).
TEST_F(WebPage, ServedCrossOriginIsolatedTheTimingLineHasFineSteps)
{
    TempDir dir;
    RunResult page = loadPage(dir, "keys=" + urlEncoded(WALK) + "&timer=1&fps=0");
    ASSERT_EQ(page.status, 0) << page.out << page.err << dir.read("page/console.txt");
    EXPECT_EQ(dir.read("page/isolated.txt"), "true");
    std::string timing;
    for (const std::string &line : lines(pageWalk(dir, 1, "stderr.txt")))
        if (line.rfind("render: timing ", 0) == 0)
            timing = line;
    ASSERT_NE(timing, "") << pageWalk(dir, 1, "stderr.txt");
    int fine = 0;
    for (const char *name : {" us=", " shortest_us=", " median_us=", " longest_us="}) {
        size_t at = timing.find(name);
        ASSERT_NE(at, std::string::npos) << name << " in " << timing;
        long us = std::stol(timing.substr(at + strlen(name)));
        fine += us % 100 != 0 && us % 100 != 99;
    }
    EXPECT_GT(fine, 0) << "every time in 100 us steps: " << timing;
}
