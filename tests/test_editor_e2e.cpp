// The page's editor in headless Chromium, driven by real mouse, touch and
// key events (tests/editor_page.py): a room with a pillar and a wall seen
// from both sides drawn, the start placed, pictures of its own made its
// textures, and the world walked with the scripted keys from its start and
// from a point picked on the map; its saved files built again by mkworld
// and walked by render frame for frame as on the page; a fault drawn on
// purpose on the map with its text; every step undone and redone; the copy
// the browser keeps, a shared link opened by a browser of its own, and a
// built world's files read back into a plan. The editor's rebuild
// benchmark (bench/editor_bench.py) prints its figures for the plans it
// builds as mkworld builds them. Skipped, saying so, when emscripten or
// chromium is not installed. And the editor's plan model under node.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "e2e.h"
#include "page_e2e.h"

namespace fs = std::filesystem;

namespace {

// What the scenario's mouse, finger and keys draw (a grid of 16 units).
const char *const DRAWN = "start -144 0 90\nroom -192 -160 208 160\npillar -48 -48 48 48\nboth 96 -96 160 -32 128";
// Then the room's east wall turned to face out.
const char *const TURNED = "start -144 0 90\npath 208 -160 -192 -160 -192 160 208 160\nwall 208 -160 208 160\n"
                           "pillar -48 -48 48 48\nboth 96 -96 160 -32 128";

// What the scenario left in its directory: each part reads its own.
std::string page(const TempDir &dir, const std::string &name)
{
    return dir.read("page/" + name);
}

void walkedAsItsSavedFiles(const TempDir &dir)
{
    EXPECT_EQ(page(dir, "drawn/plan.txt"), DRAWN) << "a finger drew the pillar";
    EXPECT_NE(page(dir, "drawn/status.txt").find("worldcheck --step 16: all holds: "), std::string::npos)
        << page(dir, "drawn/status.txt") << page(dir, "drawn/findings.txt");
    // The download holds a world directory: the plan, the built files, the tables and the textures.
    const fs::path saved = dir.path() / "saved";
    RunResult unzip = runProgram("/usr/bin/python3", {"-m", "zipfile", "-e", (dir.path() / "page" / "world.zip").string(),
                                                      saved.string()},
                                 dir.path());
    ASSERT_EQ(unzip.status, 0) << unzip.err;
    EXPECT_EQ(readFile(saved / "plan.txt"), DRAWN);
    // The native builder makes the same files of the saved plan.
    RunResult rebuilt = runProgram(toolBinary("mkworld"), {"saved/plan.txt", "rebuilt"}, dir.path());
    ASSERT_EQ(rebuilt.status, 0) << rebuilt.err;
    for (const char *name : {"wall.dat", "tree.dat", "render.cfg"}) {
        EXPECT_EQ(readFile(saved / name), readFile(dir.path() / "rebuilt" / name)) << name;
        EXPECT_EQ(readFile(saved / name), page(dir, std::string("drawn/") + name)) << name << " as the editor built it";
    }
    for (const char *name : {"trig.dat", "ceiling.pcx"})
        EXPECT_EQ(readFile(saved / name), readFile(sourceDir() / "data" / name)) << name;

    for (const char *name : {"wall.pcx", "floor.pcx"})
        EXPECT_EQ(readFile(saved / name), page(dir, std::string("textured/own-") + name)) << name << ", the page's own";

    // render on the saved files with the page's scripted keys, from the
    // start and from the point picked on the map.
    EXPECT_EQ(page(dir, "walk-from/render.cfg"), "-96\n96\n90\n");
    for (const char *walk : {"walk", "walk-from"}) {
        SCOPED_TRACE(walk);
        fs::copy_file(dir.path() / "page" / walk / "render.cfg", saved / "render.cfg",
                      fs::copy_options::overwrite_existing);
        const fs::path cap = saved / (std::string("cap-") + walk);
        fs::create_directory(cap);
        RunResult native = runProgram(renderBinary(), {}, saved,
                                      {{"RENDER_KEYS", WALK}, {"RENDER_TIMER", "1"}, {"RENDER_CAPTURE", cap.string()}},
                                      120);
        ASSERT_EQ(native.status, 0) << native.out << native.err;
        const std::string frames = captureLines(cap);
        ASSERT_GT(lines(frames).size(), 80u);
        const std::string in = std::string(walk) + "/";
        expectSameFrames(page(dir, in + "frames.txt"), frames, "the page's walk against render on the saved files");
        EXPECT_EQ(timedFrames(page(dir, in + "stderr.txt")), timedFrames(native.err)) << page(dir, in + "stderr.txt");
        EXPECT_EQ(lines(page(dir, in + "stdout.txt")), lines(native.out)) << "start-up lines, end position, statistics";
        EXPECT_EQ(page(dir, in + "shadow.fil"), readFile(saved / "shadow.fil")) << "the walk is recorded as any walk is";
        EXPECT_EQ(page(dir, in + "status.txt"), "walk ended");
    }
}

// A PNG made the wall texture as the recipe of docs/worlds.md makes it; a
// PCX of a palette of its own taken as it is, and the checker's word on it.
void texturesTaken(const TempDir &dir)
{
    const std::string recipe = R"(
import sys
from PIL import Image
palette = Image.open(sys.argv[1])
picture = Image.open(sys.argv[2]).convert('RGB').transpose(Image.Transpose.TRANSPOSE)
made = picture.quantize(palette=palette, dither=Image.Dither.NONE)
page = Image.open(sys.argv[3])
print(page.size, list(page.getdata()) == list(made.getdata()))
)";
    dir.write("recipe.py", recipe);
    RunResult same = runProgram("/usr/bin/python3", {"recipe.py", (sourceDir() / "data" / "ceiling.pcx").string(),
                                                     "page/pictures/my-wall.png", "page/textured/own-wall.pcx"},
                                dir.path());
    EXPECT_EQ(same.out, "(40, 63) True\n") << same.err;
    EXPECT_EQ(page(dir, "textured/own-floor.pcx"), page(dir, "pictures/my-floor.pcx"));
    EXPECT_EQ(page(dir, "textured/notes.txt"),
              "wall.pcx: 8-bit PCX, 40 x 63, resampled to 64 x 64: each column 1 or 2 times, each row 1 or 2 times\n"
              "floor.pcx: 8-bit PCX, 64 x 64, used as it is\n"
              "ceiling.pcx: 8-bit PCX, 64 x 64, used as it is\n"
              "wall.pcx: its palette is that of ceiling.pcx, the one in force\n");
    EXPECT_EQ(page(dir, "textured/findings.txt"),
              "floor.pcx: its palette differs from that of ceiling.pcx, the one in force, in 256 of 256 colours, 256 "
              "of the 256 it uses: it shows in the colours of ceiling.pcx\n");
}

void faultShown(const TempDir &dir)
{
    EXPECT_EQ(page(dir, "fault/plan.txt"), TURNED);
    const std::string shows = "wall 9 (208,-160)-(208,160) shows its back to ";
    EXPECT_EQ(page(dir, "fault/findings.txt").rfind(shows, 0), 0u) << page(dir, "fault/findings.txt");
    EXPECT_NE(page(dir, "fault/status.txt").find("worldcheck --step 16: 2 problems"), std::string::npos)
        << page(dir, "fault/status.txt");
    // Red on the map where the wall is, and its text under the pointer there.
    const std::string marked = page(dir, "fault/marked.json");
    EXPECT_EQ(marked.rfind("{\"red\":true,\"tip\":\"" + shows, 0), 0u) << marked;
    // The world with a fault is built all the same, to be walked.
    RunResult rebuilt = runProgram(toolBinary("mkworld"), {"page/fault/plan.txt", "turned"}, dir.path());
    ASSERT_EQ(rebuilt.status, 0) << rebuilt.err;
    EXPECT_EQ(page(dir, "fault/wall.dat"), readFile(dir.path() / "turned" / "wall.dat"));
}

void undoneAndRedone(const TempDir &dir)
{
    // The room, the pillar, two walls, an end moved, a wall deleted, both
    // sides, a span, the start, a face turned.
    EXPECT_EQ(page(dir, "undone/steps.txt"), "10\n");
    EXPECT_EQ(page(dir, "undone/plan.txt"), "");
    EXPECT_EQ(page(dir, "undone/findings.txt"),
              "plan.txt: no start (start X Y HEADING: where the viewer stands and faces)\nplan.txt: no wall to draw\n");
    EXPECT_EQ(page(dir, "redone/plan.txt"), TURNED);
}

void keptAndLinked(const TempDir &dir)
{
    EXPECT_EQ(page(dir, "kept/plan.txt"), TURNED) << "a new tab after the first one closed";
    // The link was made before the fault: the world as walked, in a browser
    // that keeps nothing, its textures with it.
    EXPECT_EQ(page(dir, "linked/plan.txt"), DRAWN);
    for (const char *name : {"wall.dat", "tree.dat", "render.cfg"})
        EXPECT_EQ(page(dir, std::string("linked/") + name), page(dir, std::string("drawn/") + name)) << name;
    for (const char *name : {"own-wall.pcx", "own-floor.pcx"})
        EXPECT_EQ(page(dir, std::string("linked/") + name), page(dir, std::string("textured/") + name)) << name;
    EXPECT_NE(page(dir, "link.txt").find("index.html?edit#"), std::string::npos) << page(dir, "link.txt");
}

// The gallery's built files without their plan, read back into one: the
// walls mkworld built it from, its pieces joined up again.
void worldOpened(const TempDir &dir)
{
    RunResult native = runProgram(toolBinary("mkworld"), {(sourceDir() / "worlds" / "gallery" / "plan.txt").string(),
                                                          (dir.path() / "gallery").string()},
                                  dir.path());
    ASSERT_EQ(native.status, 0) << native.err;
    const std::string said = lines(native.out).at(0);
    const std::string summary = said.substr(said.find("plan.txt: ") + 10);
    EXPECT_NE(page(dir, "opened/status.txt").find("mkworld: plan.txt: " + summary + "\n"), std::string::npos)
        << page(dir, "opened/status.txt") << "\nnative: " << summary;
    EXPECT_NE(page(dir, "opened/status.txt").find("worldcheck --step 16: all holds: "), std::string::npos)
        << page(dir, "opened/status.txt");
}

class WebEditor : public PageBuilt {};

} // namespace

// One browser session for all of it (the page's tests are kept few).
TEST_F(WebEditor, EveryStepOfTheEditorOnOneDrawnWorld)
{
    TempDir dir;
    RunResult scenario = runProgram("/usr/bin/python3",
                                    {(sourceDir() / "tests" / "editor_page.py").string(),
                                     (sourceDir() / "build-web").string(), (dir.path() / "page").string(), "--keys",
                                     urlEncoded(WALK), "--world", (sourceDir() / "worlds" / "gallery").string()},
                                    dir.path(), {}, 180);
    ASSERT_EQ(scenario.status, 0) << scenario.out << scenario.err << page(dir, "failed.txt")
                                  << page(dir, "console1.txt") << page(dir, "console2.txt");
    const std::pair<const char *, void (*)(const TempDir &)> parts[] = {
        {"the drawn world walked, saved, built and walked again natively", walkedAsItsSavedFiles},
        {"pictures of its own as textures", texturesTaken},
        {"a fault drawn on purpose", faultShown},
        {"every step undone and redone", undoneAndRedone},
        {"the copy kept and the shared link", keptAndLinked},
        {"a world directory opened", worldOpened},
    };
    for (auto [what, part] : parts) {
        SCOPED_TRACE(what);
        part(dir);
    }
}

TEST_F(WebEditor, TheRebuildBenchmarkBuildsItsPlansAsMkworldDoes)
{
    TempDir dir;
    RunResult bench = runProgram("/usr/bin/python3", {(sourceDir() / "bench" / "editor_bench.py").string(),
                                                      (sourceDir() / "build-web").string(), "--rounds", "1",
                                                      "--out", (dir.path() / "bench").string()},
                                 dir.path(), {}, 180);
    ASSERT_EQ(bench.status, 0) << bench.out << bench.err;
    EXPECT_EQ(linesWith(bench.out, "  build ").size(), 3u) << bench.out;
    EXPECT_EQ(linesWith(bench.out, "  check on a grid of 16: ").size(), 3u) << bench.out;
    EXPECT_EQ(linesWith(bench.out, "a hall of 1000 walls (249 pillars in a room): 1000 walls drawn, ").size(), 1u)
        << bench.out;
    for (const char *plan : {"shipped", "abbey", "hall"}) {
        SCOPED_TRACE(plan);
        const fs::path built = dir.path() / "bench" / plan;
        RunResult rebuilt = runProgram(toolBinary("mkworld"), {(built / "plan.txt").string(), "native"}, built);
        ASSERT_EQ(rebuilt.status, 0) << rebuilt.err;
        for (const char *name : {"wall.dat", "tree.dat", "render.cfg"})
            EXPECT_EQ(readFile(built / name), readFile(built / "native" / name)) << name;
    }
    // The shipped world read back as a plan: its start, and its walls built
    // again (the drawing order the builder's own).
    const std::string shipped = readFile(dir.path() / "bench" / "shipped" / "plan.txt");
    EXPECT_EQ(lines(shipped)[0], "start 280 430 340");
    auto wallsOf = [](const std::string &wallDat) {
        std::vector<std::string> walls = lines(wallDat);
        walls.erase(walls.begin(), walls.begin() + 2); // the count, a blank line
        std::sort(walls.begin(), walls.end());
        return walls;
    };
    EXPECT_EQ(wallsOf(readFile(dir.path() / "bench" / "shipped" / "wall.dat")),
              wallsOf(readFile(sourceDir() / "data" / "wall.dat")));
}

// The plan model's edits under node (tests/editor_plan_test.mjs): each wall
// of every kind of statement deleted, turned, made two-sided, given a span,
// and every other wall kept. node comes with emscripten; without it the
// test says so.
TEST(EditorPlan, EachEditChangesItsWallAndKeepsEveryOther)
{
    RunResult found = runProgram("/bin/sh", {"-c", "command -v node"}, sourceDir());
    if (found.status != 0)
        GTEST_SKIP() << "no node here: the editor's plan model is not tested";
    RunResult r = runProgram("/usr/bin/env", {"node", (sourceDir() / "tests" / "editor_plan_test.mjs").string()},
                             sourceDir());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "ok\n");
}
