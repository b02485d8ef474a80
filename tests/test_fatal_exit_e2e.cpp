// The real binary's fatal exits, headless: the machine restored as it was
// found, and no statistics.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e.h"

namespace fs = std::filesystem;

namespace {

const char *const STARTUP = STARTUP_LINES;

} // namespace

TEST(FatalExits, DivideFaultRestoresTheMachineWithoutStatistics)
{
    TempDir dir;
    dir.copyShippedData();
    RunResult r = runLogged(dir, {}, {{"RENDER_TIMER", "1"}, {"RENDER_FAULT", "3"}});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, STARTUP);
    EXPECT_FALSE(dir.exists("shadow.fil"));
    std::vector<std::string> log = lines(dir.read("pc.log"));
    ASSERT_GE(log.size(), 4u);
    std::vector<std::string> tail(log.end() - 4, log.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"setvect 09 machine", "setvect 00 machine",
                                              "setvect 1C machine", "mode 03"}));
}

// Nothing is drawn from a texture the loader refuses: the run ends with
// the fatal message for the file, and standard error says why.
TEST(Graphinit, AnUnreadableTextureEndsTheRun)
{
    struct Case {
        const char *name;
        const char *file;
        int headerByte; // -1: the file is missing, 0: cut short, else the byte changed
        uint8_t value;
        const char *why;
    };
    const Case cases[] = {
        {"wall missing", "wall.pcx", -1, 0, "cannot be opened"},
        {"floor missing", "floor.pcx", -1, 0, "cannot be opened"},
        {"ceiling missing", "ceiling.pcx", -1, 0, "cannot be opened"},
        {"wall too short", "wall.pcx", 0, 0, "is too short for a PCX picture with a palette"},
        {"ceiling of 24 bits", "ceiling.pcx", 3, 24, "has 24 bits per pixel in 1 plane, not 8 bits in one plane"},
        {"floor in two planes", "floor.pcx", 65, 2, "has 8 bits per pixel in 2 planes, not 8 bits in one plane"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        TempDir dir;
        dir.copyShippedData();
        std::string bytes = dir.read(k.file);
        std::remove((dir.path() / k.file).c_str());
        if (k.headerByte == 0)
            dir.write(k.file, bytes.substr(0, 4));
        else if (k.headerByte > 0)
            dir.write(k.file, bytes.replace(static_cast<size_t>(k.headerByte), 1, 1, static_cast<char>(k.value)));
        fs::create_directory(dir.path() / "cap");
        RunResult r = runLogged(dir, {},
                                {{"RENDER_CAPTURE", (dir.path() / "cap").string()},
                                 {"RENDER_TIMER", "0"},
                                 {"RENDER_KEYS", "0:01"}});
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, std::string(STARTUP) + "fatal error: graphinit: Cannot load '" + k.file + "' file\n")
            << "no statistics after the message";
        EXPECT_NE(r.err.find(std::string("graphinit: '") + k.file + "' " + k.why + "\n"), std::string::npos)
            << r.err;
        EXPECT_FALSE(dir.exists("shadow.fil"));
        EXPECT_TRUE(fs::is_empty(dir.path() / "cap")) << "a frame was drawn";
        // Into mode 13h for the textures, back to text mode for the message.
        std::vector<std::string> log = lines(dir.read("pc.log"));
        ASSERT_GE(log.size(), 4u);
        EXPECT_EQ(std::vector<std::string>(log.end() - 4, log.end()),
                  (std::vector<std::string>{"setvect 09 machine", "setvect 00 machine", "setvect 1C machine",
                                            "mode 03"}));
        EXPECT_NE(std::find(log.begin(), log.end(), "mode 13"), log.end());
    }
}
