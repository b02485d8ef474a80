// The real binary's start-up, headless: the command line, a world refused
// before anything is hooked, and the hooks made and undone in order.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e.h"

namespace {

const char *const STARTUP = STARTUP_LINES;

} // namespace

TEST(Startup, RefusesAnyOtherArgumentBeforeLoadingAnything)
{
    for (const char *arg : {"-R", "r", "x", "--hlep"}) {
        SCOPED_TRACE(arg);
        TempDir dir;
        dir.copyShippedData();
        RunResult r = runLogged(dir, {arg});
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, std::string("setting up misc info\ninvallid command line arg ") + arg);
        // No vector was hooked and the display never left text mode.
        EXPECT_EQ(dir.read("pc.log"), "");
        EXPECT_FALSE(dir.exists("shadow.fil"));
    }
}

TEST(Startup, ReplayWithoutRecordingIsRefused)
{
    TempDir dir;
    dir.copyShippedData();
    std::remove((dir.path() / "shadow.fil").c_str());
    RunResult r = runProgram(renderBinary(), {"-r"}, dir.path());
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "setting up misc info\ncannot open shadow.fil file\n");
}

TEST(Startup, RunsHooksAndRestoresInOrder)
{
    TempDir dir;
    dir.copyShippedData();
    // Esc held from the start: one frame. A virtual timer that never ticks gives 0 seconds.
    RunResult r = runLogged(dir, {}, {{"RENDER_TIMER", "0"}, {"RENDER_KEYS", "0:01"}});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<std::string> out = lines(r.out);
    ASSERT_EQ(out.size(), 12u) << r.out;
    EXPECT_EQ(r.out.substr(0, std::string(STARTUP).size()), STARTUP);
    EXPECT_EQ(out[11], "1 frames in 0.00 seconds--");
    EXPECT_EQ(r.out.back(), '-'); // no fps part and no line end
    EXPECT_EQ(lines(dir.read("pc.log")),
              (std::vector<std::string>{"setvect 09 program", "setvect 00 program",
                                        "setvect 1C program", "mode 13", "setvect 1C machine",
                                        "setvect 09 machine", "mode 03", "setvect 00 machine"}));
    // The recording: Esc in frame 0, then the end marker.
    EXPECT_EQ(dir.read("shadow.fil"), std::string("\x10\xFF", 2));
}

TEST(Startup, AfterReplayAnOptionIsNoFileAndOtherArgumentsAreIgnored)
{
    const std::vector<std::vector<std::string>> cases = {
        {"-r", "--world", "."}, {"-r", "shadow.fil", "whatever"}, {"-r", "shadow.fil", "--world", ".", "more"}};
    for (const auto &args : cases) {
        SCOPED_TRACE(args.size() == 3 ? args[1] + " " + args[2] : "with the world and more");
        TempDir dir;
        dir.copyShippedData();
        dir.write("shadow.fil", std::string("\x00\x00\x10\xFF", 4));
        RunResult r = runProgram(renderBinary(), args, dir.path(), {{"RENDER_TIMER", "1"}});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("3 frames in "), std::string::npos) << r.out;
    }
}

TEST(ShippedWorld, ARefusedWorldStopsBeforeAnythingIsHooked)
{
    TempDir dir;
    dir.copyShippedData();
    std::string walls = "48\n\n";
    for (int i = 0; i < 48; i++)
        walls += "0 0 10 10 64\n";
    dir.write("wall.dat", walls);
    RunResult r = runLogged(dir, {});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "setting up misc info\nsetting up tables\n"
                     "fatal error: CreateWallList: 'wall.dat' holds 48 walls; the map draws walls 0 to 48\n");
    EXPECT_EQ(dir.read("pc.log"), "");
    EXPECT_FALSE(dir.exists("shadow.fil"));
}
