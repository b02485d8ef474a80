// render's command line on the real binary: the usage and the version, a
// replay of a recording named, the world's directory named, the message
// where no world is, and the word when nothing can steer a headless walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "e2e.h"

namespace fs = std::filesystem;

namespace {

// Runs the real render binary in fresh temporary directories and judges it from outside, by exit
// status, both output streams and the files left behind. Small helpers build the environment for a
// run and reduce its result to something comparable: the end position printed, or a sorted listing
// of a directory. Most checks set one run against another, such as a live walk against its replay,
// so the order of runs inside a test matters. Tests share no directory, only constants and the
// built program.
const std::map<std::string, std::string> VIRTUAL_TIMER = {{"RENDER_TIMER", "1"}};

// Works on a copy of the timer settings, so the shared constant stays as it is. In the script, a
// number before each colon says when the bytes after it arrive: "0:e0,48 9:01" presses the up
// arrow at 0 and Esc at 9. A live walk needs that last 01 to end by itself.
std::map<std::string, std::string> walkKeys(const char *keys)
{
    std::map<std::string, std::string> env = VIRTUAL_TIMER;
    env["RENDER_KEYS"] = keys;
    return env;
}

std::string endPosition(const RunResult &r)
{
    size_t at = r.out.find("End position = ");
    // The result stops before the newline. If the line is the last and has no newline, find gives
    // npos and substr clamps the huge length to the end of the text.
    return at == std::string::npos ? "" : r.out.substr(at, r.out.find('\n', at) - at);
}

// The version the CMake project gives itself.
std::string projectVersion()
{
    std::ifstream in(sourceDir() / "CMakeLists.txt");
    // The extra parentheses round the first argument keep this from being parsed as the
    // declaration of a function.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::smatch m;
    // A file that could not be opened leaves the text empty, so it ends here too, with an empty
    // version.
    if (!std::regex_search(text, m, std::regex(R"(project\(render VERSION ([0-9.]+))")))
        return "";
    // The match only points into text; converting it to the returned string copies the characters
    // while text still exists.
    return m[1];
}

// Directories are listed as well as files, so even an empty walks directory would show. Names are
// relative to dir, and sorted because the iterator promises no order; contents are not compared.
std::vector<std::string> filesIn(const fs::path &dir)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::recursive_directory_iterator(dir))
        names.push_back(fs::relative(entry.path(), dir).string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(CommandLine, HelpAndVersionNeedNoWorldAndEndWell)
{
    // An empty directory: nothing to read, and nothing may be written.
    TempDir dir;
    for (const char *arg : {"--help", "-h"}) {
        SCOPED_TRACE(arg);
        RunResult r = runProgram(renderBinary(), {arg}, dir.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // rfind with position 0 can match only at the very start, so this tests for a prefix.
        EXPECT_EQ(r.out.rfind("usage: render ", 0), 0u) << r.out;
        // The arguments, the keys, the files read and written, the settings.
        for (const char *word : {"-r [FILE]", "--world DIR", "--version", "Esc", "dump.out", "render.cfg",
                                 "wall.pcx", "shadow.fil", "shadow.bak", "walks/walk_NNNN.fil", "RENDER_VIDEO",
                                 "RENDER_FPS", "RENDER_CAPTURE", "RENDER_TIMER", "RENDER_KEYS"})
            EXPECT_NE(r.out.find(word), std::string::npos) << word << " is not in\n" << r.out;
    }
    RunResult v = runProgram(renderBinary(), {"--version"}, dir.path());
    EXPECT_EQ(v.status, 0);
    // Without this, an unreadable version would turn the next check into a comparison with "render
    // " and nothing after it.
    ASSERT_NE(projectVersion(), "");
    EXPECT_EQ(v.out, "render " + projectVersion() + "\n");
    // Checked after all three runs, so a file left by any of them fails here.
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{});
}

TEST(CommandLine, AnythingElseIsRefusedWithTheProgramsOwnMessage)
{
    struct Case {
        std::vector<std::string> args;
        const char *refused;
    };
    // The third case lacks the directory its option needs, and the option itself is named as
    // refused. In the fourth, "--world ." is accepted and the blame falls on "-x".
    const Case cases[] = {
        {{"--versoin"}, "--versoin"},
        {{"-w"}, "-w"},
        {{"--world"}, "--world"},
        {{"--world", ".", "-x"}, "-x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.back());
        TempDir dir;
        dir.copyShippedData();
        RunResult r = runProgram(renderBinary(), c.args, dir.path());
        EXPECT_EQ(r.status, 255);
        // The whole output is compared: the program's own spelling counts, and no newline follows
        // the argument.
        EXPECT_EQ(r.out, std::string("setting up misc info\ninvallid command line arg ") + c.refused);
        EXPECT_FALSE(dir.exists("shadow.fil"));
        EXPECT_FALSE(dir.exists("walks"));
    }
}

TEST(CommandLine, ReplayOfARecordingNamedWritesNothing)
{
    TempDir dir;
    dir.copyShippedData();
    // Two different live walks come first, so that the latest recording, its backup and the
    // numbered copies all exist before any replay. A replay that wrote one of them would then
    // change a name or a content compared below.
    RunResult first = runProgram(renderBinary(), {}, dir.path(), walkKeys("0:e0,48 12:e0,4b 20:01"));
    ASSERT_EQ(first.status, 0) << first.err;
    std::string kept = dir.read("walks/walk_0001.fil");
    ASSERT_EQ(kept, dir.read("shadow.fil"));
    RunResult second = runProgram(renderBinary(), {}, dir.path(), walkKeys("0:e0,50 9:01"));
    ASSERT_EQ(second.status, 0) << second.err;
    std::string last = dir.read("shadow.fil");
    std::string backup = dir.read("shadow.bak");
    std::vector<std::string> before = filesIn(dir.path());

    for (const char *name : {"walks/walk_0001.fil", "demo.fil"}) {
        SCOPED_TRACE(name);
        RunResult r = runProgram(renderBinary(), {"-r", name}, dir.path(), VIRTUAL_TIMER);
        ASSERT_EQ(r.status, 0) << r.err;
        // Only this recording has a live run here to be compared with; the demo is compared
        // further down with a plain -r.
        if (std::string(name) == "walks/walk_0001.fil") {
            EXPECT_EQ(endPosition(r), endPosition(first));
        }
        EXPECT_EQ(lines(r.err).size(), 1u) << "the timing line alone:\n" << r.err;
        EXPECT_EQ(filesIn(dir.path()), before);
        EXPECT_EQ(dir.read("walks/walk_0001.fil"), kept);
        EXPECT_EQ(dir.read("shadow.fil"), last);
        EXPECT_EQ(dir.read("shadow.bak"), backup);
    }
    // And the demo replayed by name is the demo walk.
    dir.write("shadow.fil", dir.read("demo.fil"));
    // A bare -r replays shadow.fil, which now holds the demo's bytes, so both runs must end at the
    // same place.
    EXPECT_EQ(endPosition(runProgram(renderBinary(), {"-r", "demo.fil"}, dir.path(), VIRTUAL_TIMER)),
              endPosition(runProgram(renderBinary(), {"-r"}, dir.path(), VIRTUAL_TIMER)));

    RunResult missing = runProgram(renderBinary(), {"-r", "none.fil"}, dir.path());
    EXPECT_EQ(missing.status, 255);
    EXPECT_EQ(missing.out, "setting up misc info\ncannot open none.fil file\n");
    EXPECT_EQ(missing.err, "render: cannot read none.fil: No such file or directory\n");
}

// The world read from the directory named, while what the run writes goes
// where it was started: the installed world may be read-only.
TEST(CommandLine, TheWorldNamedIsWalkedFromWhereverRenderStarts)
{
    TempDir world, here, there;
    world.copyShippedData();
    // The reference walk, made inside the world itself. Its recordings are then removed, so that
    // the listing taken afterwards can show whether later runs write there.
    RunResult inside = runProgram(renderBinary(), {}, world.path(), walkKeys("0:e0,48 30:01"));
    ASSERT_EQ(inside.status, 0) << inside.err;
    std::string recording = world.read("shadow.fil");
    fs::remove_all(world.path() / "walks");
    fs::remove(world.path() / "shadow.fil");
    std::vector<std::string> shipped = filesIn(world.path());
    for (const char *option : {"--world", "-w"}) {
        SCOPED_TRACE(option);
        // Clears the numbered walks of the previous option, so each pass must create walk_0001.fil
        // itself.
        fs::remove_all(here.path() / "walks");
        RunResult r = runProgram(renderBinary(), {option, world.path().string()}, here.path(),
                                 walkKeys("0:e0,48 30:01"));
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out, inside.out);
        EXPECT_EQ(here.read("shadow.fil"), recording);
        EXPECT_TRUE(here.exists("walks/walk_0001.fil"));
        EXPECT_EQ(filesIn(world.path()), shipped) << "nothing is written in the world's directory";
    }
    // Its replay, the world named after -r, in a third directory.
    RunResult replay = runProgram(renderBinary(), {"-r", (here.path() / "shadow.fil").string(), "-w",
                                                   world.path().string()},
                                  there.path(), VIRTUAL_TIMER);
    ASSERT_EQ(replay.status, 0) << replay.err;
    EXPECT_EQ(endPosition(replay), endPosition(inside));
    EXPECT_EQ(filesIn(there.path()), std::vector<std::string>{});
}

TEST(CommandLine, WhereNoWorldIsTheMessageSaysHowToNameOne)
{
    TempDir empty;
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::string said;
    };
    const Case cases[] = {
        {"here", {}, "render: no world here: render.cfg cannot be opened (No such file or directory); "
                     "start render in a world's directory, or name one with --world DIR"},
        {"a directory that is not there", {"--world", "/nonexistent"},
         "render: no world in /nonexistent: render.cfg cannot be opened (No such file or directory); "
         "name a world's directory with --world DIR"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = runProgram(renderBinary(), c.args, empty.path());
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, "setting up misc info\nfatal error: SetupTables: Cannot open 'render.cfg' file\n");
        ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
        // Only the beginning is compared, since the line goes on to tell of the installed world,
        // whose path is left unchecked.
        EXPECT_EQ(r.err.rfind(c.said, 0), 0u) << r.err;
        EXPECT_NE(r.err.find("(the world installed with render: "), std::string::npos) << r.err;
    }
}

// The installed render, pointed at the installed world, walks it.
TEST(CommandLine, TheInstalledRenderWalksTheInstalledWorld)
{
    TempDir prefix, here;
    // cmake --install copies what is already built and builds nothing, so TOOLS_DIR must be a
    // finished build directory.
    RunResult installed = runProgram(CMAKE_PROGRAM, {"--install", TOOLS_DIR, "--prefix", prefix.path().string()},
                                     prefix.path(), {}, 120);
    ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
    fs::path render = prefix.path() / "bin" / "render";
    fs::path world = prefix.path() / "share" / "render";
    ASSERT_TRUE(fs::exists(render));
    ASSERT_TRUE(fs::exists(world / "render.cfg"));

    TempDir reference;
    reference.copyShippedData();
    // The reference comes from the built binary and the shipped data; the installed pair must end
    // the same demo at the same position.
    RunResult expected = runProgram(renderBinary(), {"-r", "demo.fil"}, reference.path(), VIRTUAL_TIMER);
    RunResult r = runProgram(render.string(), {"--world", world.string(), "-r", (world / "demo.fil").string()},
                             here.path(), VIRTUAL_TIMER);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(endPosition(r), endPosition(expected));
    // Two runs that both lacked the line would compare equal as empty strings, so the position
    // must also be there.
    EXPECT_NE(endPosition(r), "");

    RunResult walk = runProgram(render.string(), {"-w", world.string()}, here.path(), walkKeys("0:e0,48 9:01"));
    ASSERT_EQ(walk.status, 0) << walk.out << walk.err;
    EXPECT_EQ(here.read("shadow.fil").size(), 11u);
}

TEST(CommandLine, AHeadlessLiveWalkWithoutKeysSaysOnceThatNothingCanSteerIt)
{
    const std::string said = "render: no window and no scripted keys: nothing can steer this walk";
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        int count;
    };
    const Case cases[] = {
        {"live, no keys", {}, VIRTUAL_TIMER, 1},
        {"live, scripted keys", {}, walkKeys("0:e0,48 5:01"), 0},
        {"replay", {"-r", "demo.fil"}, VIRTUAL_TIMER, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.copyShippedData();
        // A walk nothing steers is ended from outside, as a person would end it.
        RunHooks hooks;
        // An ignored signal stays ignored across exec. Restoring the default in the child keeps a
        // test runner that ignores SIGTERM from passing that on to render.
        hooks.inChild = [] { signal(SIGTERM, SIG_DFL); };
        // The hook is called repeatedly and may be copied; a shared flag stays one flag for all
        // copies, and can be set from a lambda whose own captures are const.
        auto sent = std::make_shared<bool>(false);
        hooks.onOutput = [sent](int pid, const RunResult &sofar) {
            // The output grows from call to call, so the text would be found again each time; the
            // flag limits the run to one SIGTERM. The signal waits until graphics setup is
            // announced, and goes to the scripted walk and the replay too.
            if (!*sent && sofar.out.find("initing graphics\n") != std::string::npos) {
                *sent = true;
                kill(pid, SIGTERM);
            }
        };
        RunResult r = runWatched(renderBinary(), c.args, dir.path(), c.env, hooks, 120);
        EXPECT_EQ(r.status, 0) << r.err;
        int found = 0;
        // A line counts only if it equals the message entirely, each match adding 1, so a message
        // printed twice fails the case that expects 1.
        for (const std::string &line : lines(r.err))
            found += line == said;
        EXPECT_EQ(found, c.count) << r.err;
    }
}

} // namespace
