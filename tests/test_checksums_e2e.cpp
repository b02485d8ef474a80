// Every frame of three walks, checked against the checksums recorded when
// their pictures were last known good: the demo replayed, a live walk
// through the shipped world that turns, runs into a wall, backs off and
// turns again, and a long walk replayed in a second world (tests/data/cloister). Work on the renderer or the machine that is not meant to
// change a picture must keep every line of these files.
//
// After a change that is meant to alter pictures, run the test with
// FRAME_CHECKSUMS_UPDATE=1 to write the files anew, and look at the frames.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e.h"

namespace fs = std::filesystem;

namespace {

// Turns left 45 degrees, walks into the Great Hall's west side (the walk
// stops at the wall for most of the frames held), backs off, turns right.
const char *const COLLIDE_KEYS = "0:e0,4b 9:e0,cb,e0,48 70:e0,c8,e0,50 90:e0,d0,e0,4d 102:e0,cd 110:01";

// One line a frame: its number, the CRC-32 of its palette indices and of
// its palette (8-bit, as captured).
std::string checksumLines(const fs::path &captures)
{
    std::ostringstream out;
    std::vector<Capture> frames = readCaptures(captures);
    for (size_t i = 0; i < frames.size(); i++) {
        EXPECT_TRUE(frames[i].ok) << "frame " << i;
        if (!frames[i].ok)
            break;
        char line[64];
        snprintf(line, sizeof line, "%zu %08x %08x\n", i, crc32Of(frames[i].index), crc32Of(frames[i].rgb));
        out << line;
    }
    return out.str();
}

fs::path checksumFile(const std::string &name)
{
    return sourceDir() / "tests" / "data" / name;
}

// Compares with the kept file, or writes it when asked to.
void expectKept(const std::string &name, const std::string &got)
{
    fs::path kept = checksumFile(name);
    if (getenv("FRAME_CHECKSUMS_UPDATE")) {
        std::ofstream(kept, std::ios::binary) << got;
        return;
    }
    ASSERT_TRUE(fs::exists(kept)) << kept;
    std::vector<std::string> want = lines(readFile(kept));
    std::vector<std::string> have = lines(got);
    for (size_t i = 0; i < want.size() && i < have.size(); i++)
        ASSERT_EQ(have[i], want[i]) << name << ": first frame that differs";
    ASSERT_EQ(have.size(), want.size()) << name << ": frames";
}

RunResult captureRun(const TempDir &dir, const std::vector<std::string> &args,
                     std::map<std::string, std::string> env)
{
    fs::remove_all(dir.path() / "cap");
    fs::create_directory(dir.path() / "cap");
    env["RENDER_TIMER"] = "1";
    env["RENDER_CAPTURE"] = (dir.path() / "cap").string();
    return runProgram(renderBinary(), args, dir.path(), env, 240);
}

} // namespace

TEST(FrameChecksums, DemoReplay)
{
    TempDir dir;
    dir.copyShippedData();
    dir.write("shadow.fil", dir.read("demo.fil"));
    RunResult r = captureRun(dir, {"-r"}, {});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expectKept("demo.crc", checksumLines(dir.path() / "cap"));
    // A replay writes back the walk it replayed.
    EXPECT_EQ(dir.read("shadow.fil"), dir.read("demo.fil"));
}

TEST(FrameChecksums, LiveWalkIntoAWallAndItsReplay)
{
    TempDir dir;
    dir.copyShippedData();
    RunResult live = captureRun(dir, {}, {{"RENDER_KEYS", COLLIDE_KEYS}});
    ASSERT_EQ(live.status, 0) << live.out << live.err;
    std::string frames = checksumLines(dir.path() / "cap");
    expectKept("collide.crc", frames);
    std::string recording = dir.read("shadow.fil");
    if (getenv("FRAME_CHECKSUMS_UPDATE"))
        std::ofstream(checksumFile("collide.fil"), std::ios::binary) << recording;
    EXPECT_EQ(recording, readFile(checksumFile("collide.fil"))) << "the recorded flag bytes";

    RunResult replay = captureRun(dir, {"-r"}, {});
    ASSERT_EQ(replay.status, 0) << replay.out << replay.err;
    EXPECT_EQ(checksumLines(dir.path() / "cap"), frames) << "the replay draws what the walk showed";
    EXPECT_EQ(lines(replay.out), lines(live.out)) << "same end position and frame count";
}

// The second world: its own walls, start and walk, the shipped textures.
TEST(FrameChecksums, CloisterWalkReplay)
{
    TempDir dir;
    dir.copyShippedData();
    fs::path world = sourceDir() / "tests" / "data" / "cloister";
    for (const char *name : {"wall.dat", "render.cfg"})
        dir.write(name, readFile(world / name));
    std::string walk = readFile(world / "walk.fil");
    ASSERT_GT(walk.size(), 500u);
    dir.write("shadow.fil", walk);
    RunResult r = captureRun(dir, {"-r"}, {});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expectKept("cloister.crc", checksumLines(dir.path() / "cap"));
}

// The worlds built by mkworld from their plans in worlds/: each demo walk
// replayed over the shipped tables and textures.
TEST(FrameChecksums, BuiltWorldDemoReplays)
{
    for (const char *name : {"abbey", "gallery"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        dir.copyShippedData();
        fs::path world = sourceDir() / "worlds" / name;
        for (const char *file : {"wall.dat", "tree.dat", "render.cfg", "demo.fil"})
            dir.write(file, readFile(world / file));
        ASSERT_GT(dir.read("demo.fil").size(), 300u);
        dir.write("shadow.fil", dir.read("demo.fil"));
        RunResult r = captureRun(dir, {"-r"}, {});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        expectKept(std::string(name) + ".crc", checksumLines(dir.path() / "cap"));
    }
}
