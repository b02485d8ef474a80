// Building worlds as a world builder does: ./run and its run directory, and
// every command of the guide docs/worlds.md, run as it stands there.
#include <gtest/gtest.h>

#include <png.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "e2e.h"

namespace fs = std::filesystem;

namespace {

// The top of a source tree with the shipped data and the tools' sources,
// the binaries built for the tests as its build/, and a cmake that only
// notes what it was asked to do (everything is built already).
class Tree : public testing::Test {
protected:
    void SetUp() override
    {
        fs::path top = dir.path();
        for (const char *sub : {"scripts", "docs", "bin"})
            fs::create_directories(top / sub);
        fs::copy(sourceDir() / "data", top / "data");
        fs::copy(sourceDir() / "tools", top / "tools", fs::copy_options::recursive);
        fs::copy(sourceDir() / "worlds", top / "worlds", fs::copy_options::recursive);
        fs::copy_file(sourceDir() / "run", top / "run");
        fs::create_directory_symlink(fs::path(toolBinary("")).parent_path(), top / "build");
        script("scripts/deps", "exit 0\n");
        script("bin/cmake", "echo \"$@\" >>\"" + (top / "cmake.log").string() + "\"\n");
    }

    void script(const std::string &name, const std::string &body) const
    {
        dir.write(name, "#!/bin/sh\n" + body);
        fs::permissions(dir.path() / name, fs::perms::owner_all);
    }

    // Runs shell commands at the top of the tree, with a walk of 30 frames
    // for render to record.
    RunResult shell(const std::string &commands) const
    {
        return runProgram("/bin/bash", {"-euo", "pipefail", "-c", commands}, dir.path(),
                          {{"PATH", (dir.path() / "bin").string() + ":/usr/bin:/bin"},
                           {"RENDER_TIMER", "1"},
                           {"RENDER_KEYS", "0:e0,48 30:01"}},
                          240);
    }

    TempDir dir;
};

TEST_F(Tree, RunBuildsTheToolsAndKeepsWhatYouChangedInTheRunDirectory)
{
    // One replay of the recording in run-dir/; what ./run said of it.
    auto run = [&] {
        RunResult r = shell("./run -r");
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("End position = "), std::string::npos) << r.out;
        return r.err;
    };
    auto kept = [](const std::string &name) {
        return "run: kept run-dir/" + name + ", changed there since it was copied from data/\n";
    };
    std::string said = run();
    EXPECT_NE(dir.read("cmake.log").find("--target programs\n"),
              std::string::npos)
        << dir.read("cmake.log");
    for (const auto &entry : fs::directory_iterator(dir.path() / "data")) {
        std::string name = entry.path().filename().string();
        EXPECT_EQ(dir.read("run-dir/" + name), dir.read("data/" + name)) << name;
    }
    EXPECT_FALSE(dir.exists("run-dir/shadow.fil")) << "./run -r replays the demo, kept apart from the walks";
    EXPECT_EQ(said.find("run: kept"), std::string::npos) << said;

    // A start of your own in run-dir/, a wall list remade in data/.
    dir.write("run-dir/render.cfg", "200\n600\n0\n");
    std::string walls = dir.read("data/wall.dat");
    walls.replace(walls.find(" 400\n"), 5, " 200\n");
    dir.write("data/wall.dat", walls);
    said = run();
    EXPECT_NE(said.find(kept("render.cfg")), std::string::npos) << said;
    EXPECT_EQ(said.find(kept("wall.dat")), std::string::npos) << said;
    EXPECT_EQ(dir.read("run-dir/render.cfg"), "200\n600\n0\n");
    EXPECT_EQ(dir.read("run-dir/wall.dat"), walls);

    // A run directory made before the copies were noted: what differs is yours.
    fs::remove(dir.path() / "run-dir/.copied");
    dir.write("run-dir/floor.pcx", dir.read("data/wall.pcx"));
    said = run();
    EXPECT_NE(said.find(kept("floor.pcx")), std::string::npos) << said;
    EXPECT_NE(said.find(kept("render.cfg")), std::string::npos) << said;
    EXPECT_EQ(dir.read("run-dir/floor.pcx"), dir.read("data/wall.pcx"));

    // Once taken back, a file follows data/ again.
    fs::remove(dir.path() / "run-dir/render.cfg");
    said = run();
    EXPECT_EQ(said.find(kept("render.cfg")), std::string::npos) << said;
    dir.write("data/render.cfg", "280\n430\n0\n");
    said = run();
    EXPECT_EQ(said.find(kept("render.cfg")), std::string::npos) << said;
    EXPECT_EQ(dir.read("run-dir/render.cfg"), "280\n430\n0\n");
}

struct Block {
    int line;                          // where it starts in the guide
    std::string commands;              // a ```sh block
    std::vector<std::string> expected; // the ```text block after it, lines to be found in order
};

std::vector<Block> guideBlocks(const fs::path &file)
{
    std::ifstream in(file);
    std::vector<Block> blocks;
    enum { OUTSIDE, COMMANDS, EXPECTED, OTHER } fence = OUTSIDE;
    bool afterCommands = false;
    std::string line;
    for (int n = 1; std::getline(in, line); n++) {
        if (fence != OUTSIDE) {
            if (line == "```") {
                afterCommands = fence == COMMANDS;
                fence = OUTSIDE;
            } else if (fence == COMMANDS) {
                blocks.back().commands += line + "\n";
            } else if (fence == EXPECTED) {
                blocks.back().expected.push_back(line);
            }
        } else if (line == "```sh") {
            blocks.push_back({n, "", {}});
            fence = COMMANDS;
        } else if (line.rfind("```", 0) == 0) {
            fence = line == "```text" && afterCommands ? EXPECTED : OTHER;
        } else if (!line.empty()) {
            afterCommands = false;
        }
    }
    return blocks;
}

// The map as a person sees it, colour by colour.
std::vector<uint8_t> pictureOf(const fs::path &file)
{
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    std::vector<uint8_t> rgb;
    if (png_image_begin_read_from_file(&image, file.c_str())) {
        image.format = PNG_FORMAT_RGB;
        rgb.resize(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr))
            rgb.clear();
    }
    png_image_free(&image);
    return rgb;
}

TEST_F(Tree, EveryCommandOfTheGuideDoesWhatItSays)
{
    std::vector<Block> blocks = guideBlocks(sourceDir() / "docs" / "worlds.md");
    ASSERT_GE(blocks.size(), 5u) << "the guide's commands are in ```sh blocks";
    for (const Block &b : blocks) {
        SCOPED_TRACE("docs/worlds.md:" + std::to_string(b.line) + "\n" + b.commands);
        RunResult r = shell(b.commands);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        size_t at = 0;
        for (const std::string &want : b.expected) {
            size_t found = r.out.find(want, at);
            ASSERT_NE(found, std::string::npos) << "'" << want << "' not in\n" << r.out.substr(at);
            at = found + want.size();
        }
    }
    // The guide's picture is the map of the shipped world as it is.
    std::vector<uint8_t> shown = pictureOf(sourceDir() / "docs" / "world.png");
    ASSERT_FALSE(shown.empty()) << "docs/world.png";
    EXPECT_TRUE(shown == pictureOf(dir.path() / "docs" / "world.png"))
        << "docs/world.png is not the map worldcheck draws of the shipped world";
}

// ./run -r replays the shipped demo however many walks ./run took; the
// last walk and every kept one replay by name.
TEST_F(Tree, RunReplaysTheShippedDemoAfterAnyNumberOfWalks)
{
    auto endOf = [](const RunResult &r) {
        size_t at = r.out.find("End position = ");
        return at == std::string::npos ? "" : r.out.substr(at, r.out.find('\n', at) - at);
    };
    std::string demo = endOf(shell("./run -r"));
    ASSERT_NE(demo, "");
    std::vector<std::string> walks;
    for (const char *keys : {"0:e0,4b 11:01", "0:e0,4d,e0,48 30:01", "0:e0,48 20:01"})
        walks.push_back(endOf(shell(std::string("RENDER_KEYS='") + keys + "' ./run")));
    EXPECT_NE(walks[0], walks[1]);
    EXPECT_EQ(endOf(shell("./run -r")), demo);
    EXPECT_EQ(dir.read("run-dir/demo.fil"), dir.read("data/demo.fil"));
    EXPECT_EQ(endOf(shell("./run -r shadow.fil")), walks[2]);
    EXPECT_EQ(endOf(shell("./run -r walks/walk_0001.fil")), walks[0]);
    EXPECT_EQ(endOf(shell("./run -r walks/walk_0002.fil")), walks[1]);
}

// ./run --world NAME walks a world of worlds/ in run-dir/NAME/, over a copy
// of data/: -r replays its demo walk (no keys to end it early), a walk there leaves the shipped
// world's run directory as it was, and a file changed there is kept.
TEST_F(Tree, RunWalksEachBuiltWorldInItsOwnDirectory)
{
    auto endOf = [](const RunResult &r) {
        size_t at = r.out.find("End position = ");
        return at == std::string::npos ? "" : r.out.substr(at, r.out.find('\n', at) - at);
    };
    std::string shipped = endOf(shell("./run -r"));
    ASSERT_NE(shipped, "");
    std::string runDir = dir.read("run-dir/shadow.fil");
    struct Case {
        const char *name, *end; // the end of the demo walk, as render replays it
    } cases[] = {{"abbey", "End position = (853,810)"}, {"gallery", "End position = (33,182)"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string world = std::string("run-dir/") + c.name + "/";
        RunResult demo = shell(std::string("RENDER_KEYS= ./run --world ") + c.name + " -r");
        ASSERT_EQ(demo.status, 0) << demo.out << demo.err;
        EXPECT_EQ(endOf(demo), c.end);
        for (const char *file : {"wall.dat", "tree.dat", "render.cfg", "demo.fil"})
            EXPECT_EQ(dir.read(world + file), dir.read(std::string("worlds/") + c.name + "/" + file)) << file;
        EXPECT_EQ(dir.read(world + "wall.pcx"), dir.read("data/wall.pcx"));
        // A walk of its own there, then the demo again; the path form names it too.
        RunResult walk = shell(std::string("./run --world worlds/") + c.name);
        ASSERT_EQ(walk.status, 0) << walk.out << walk.err;
        EXPECT_NE(endOf(walk), "");
        EXPECT_EQ(endOf(shell(std::string("RENDER_KEYS= ./run --world ") + c.name + " -r")), c.end);
        dir.write(world + "render.cfg", "40\n40\n0\n");
        RunResult kept = shell(std::string("./run --world ") + c.name + " -r");
        EXPECT_NE(kept.err.find("run: kept " + world + "render.cfg, changed there since it was copied from worlds/" +
                                c.name + "/"),
                  std::string::npos)
            << kept.err;
        EXPECT_EQ(dir.read(world + "render.cfg"), "40\n40\n0\n");
    }
    EXPECT_EQ(dir.read("run-dir/shadow.fil"), runDir) << "the shipped world's run directory";
    EXPECT_EQ(endOf(shell("./run -r")), shipped);
}

} // namespace
