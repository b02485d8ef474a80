// The host's settings: what each RENDER_* value reads into the configuration
// or is refused with, and README.md's table kept as the code renders it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../pc/machine.h"
#include "e2e.h"

namespace {

// The two display variables stand beside the RENDER_* ones because the configuration's headless
// field depends on them too. A variable that a case sets but this list lacks would be neither
// cleared beforehand nor put back afterwards.
const char *const VARIABLES[] = {"RENDER_VIDEO", "RENDER_FPS", "RENDER_SCALE", "RENDER_CAPTURE",
                                 "RENDER_TIMER", "RENDER_KEYS", "RENDER_PCLOG", "RENDER_FAULT",
                                 "DISPLAY", "WAYLAND_DISPLAY"};

// Every variable the settings read unset, and put back as it was after.
class Settings : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char *name : VARIABLES) {
            // Only variables that were set get an entry, so one set to the empty string stays
            // distinct from one that was unset. The text is copied into the map before unsetenv,
            // after which the pointer from getenv can no longer be relied on.
            if (const char *value = getenv(name))
                saved[name] = value;
            unsetenv(name);
        }
    }
    // Runs after a failed assertion too, so values a case left behind don't reach the next test. A
    // name without an entry in saved is unset again rather than set to empty.
    void TearDown() override
    {
        for (const char *name : VARIABLES) {
            auto it = saved.find(name);
            if (it == saved.end())
                unsetenv(name);
            else
                setenv(name, it->second.c_str(), 1);
        }
    }
    std::map<std::string, std::string> saved;
};

// Flattens a configuration to one line, so that a single comparison covers these fields and a
// failure prints both sides in full. A field left out here goes uncompared. The quotes make an
// empty string visible.
std::string describe(const PcConfig &c)
{
    std::ostringstream out;
    out << "headless=" << c.headless << " fps=" << c.fps << " virtualTicks=" << c.virtualTicks
        << " scale=" << c.scale << " capture=\"" << c.capture << "\" keyScript=\"" << c.keyScript
        << "\" logPath=\"" << c.logPath << "\" faultAfterFrames=" << c.faultAfterFrames;
    return out.str();
}

// The table under "## Host settings": its lines from the header row to the
// first line that is no row.
std::optional<std::vector<std::string>> readmeTable()
{
    // Both searches advance the same stream, so the header row is looked for only below the
    // heading.
    std::ifstream in(sourceDir() / "README.md");
    std::string line;
    while (std::getline(in, line) && line != "## Host settings") {
    }
    while (std::getline(in, line) && line.rfind("| variable |", 0) != 0) {
    }
    // One check covers a file that didn't open, a missing heading and a missing header row: each
    // ends with a failed getline, and once the first loop has failed the second fails at once.
    if (!in)
        return std::nullopt;
    // The line still holds the header row that stopped the search, so it becomes row 1.
    std::vector<std::string> table{line};
    while (std::getline(in, line) && line.rfind("|", 0) == 0)
        table.push_back(line);
    return table;
}

} // namespace

TEST_F(Settings, EachValueIsReadOrRefusedWithItsDefaultKept)
{
    struct Case {
        std::map<std::string, std::string> env;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*expect)(PcConfig &c); // what changes from PcConfig's own defaults
        // Compared as a whole, so an empty string demands silence and a refusal must match to the
        // last character, newline included.
        const char *said;            // the one line on standard error, or nothing
    };
    auto none = [](PcConfig &) {};
    // Numeric limits are tried from both sides where it matters: 100000 is taken and 100001
    // refused. For the scale, the word fit is stored as 0, yet the text 0 is refused.
    const Case cases[] = {
        {{}, none, ""},
        // Empty is unset, for every setting.
        {{{"RENDER_VIDEO", ""}, {"RENDER_FPS", ""}, {"RENDER_SCALE", ""}, {"RENDER_CAPTURE", ""},
          {"RENDER_TIMER", ""}, {"RENDER_KEYS", ""}, {"RENDER_PCLOG", ""}, {"RENDER_FAULT", ""}},
         none, ""},

        {{{"DISPLAY", ":0"}}, [](PcConfig &c) { c.headless = false; }, ""},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, [](PcConfig &c) { c.headless = false; }, ""},
        {{{"DISPLAY", ":0"}, {"RENDER_VIDEO", "none"}}, none, ""},
        {{{"RENDER_VIDEO", "none"}}, none, ""},
        {{{"DISPLAY", ":0"}, {"RENDER_VIDEO", "sdl"}}, [](PcConfig &c) { c.headless = false; },
         "render: RENDER_VIDEO=sdl ignored: expected none; using a window when there is a display\n"},

        {{{"RENDER_FPS", "0"}}, [](PcConfig &c) { c.fps = 0; }, ""},
        {{{"RENDER_FPS", "100000"}}, [](PcConfig &c) { c.fps = 100000; }, ""},
        {{{"RENDER_FPS", "100001"}}, none,
         "render: RENDER_FPS=100001 ignored: expected a whole number of frames a second, 0 (unpaced) to 100000; "
         "using 35\n"},

        {{{"RENDER_SCALE", "fit"}}, [](PcConfig &c) { c.scale = 0; }, ""},
        {{{"RENDER_SCALE", "1"}}, [](PcConfig &c) { c.scale = 1; }, ""},
        {{{"RENDER_SCALE", "16"}}, [](PcConfig &c) { c.scale = 16; }, ""},
        {{{"RENDER_SCALE", "0"}}, none,
         "render: RENDER_SCALE=0 ignored: expected a whole factor from 1 to 16, or fit; using 3\n"},
        {{{"RENDER_SCALE", "fit2"}}, none,
         "render: RENDER_SCALE=fit2 ignored: expected a whole factor from 1 to 16, or fit; using 3\n"},

        {{{"RENDER_TIMER", "0"}}, [](PcConfig &c) { c.virtualTicks = 0; }, ""},
        {{{"RENDER_TIMER", "100000"}}, [](PcConfig &c) { c.virtualTicks = 100000; }, ""},
        {{{"RENDER_TIMER", "-1"}}, none,
         "render: RENDER_TIMER=-1 ignored: expected a whole number of ticks after each frame, 0 to 100000; "
         "using the real timer\n"},

        {{{"RENDER_FAULT", "0"}}, [](PcConfig &c) { c.faultAfterFrames = 0; }, ""},
        {{{"RENDER_FAULT", "100001"}}, none,
         "render: RENDER_FAULT=100001 ignored: expected a whole number of frames, 0 to 100000; using no fault\n"},

        {{{"RENDER_KEYS", "0:01 5:1c,9c"}}, [](PcConfig &c) { c.keyScript = "0:01 5:1c,9c"; }, ""},
        {{{"RENDER_KEYS", "5:"}}, none,
         "render: RENDER_KEYS=5: ignored: expected \"F:hh,hh ...\" (a frame, a colon, hex scan codes); "
         "using none\n"},

        {{{"RENDER_CAPTURE", "walk.gif"}}, [](PcConfig &c) { c.capture = "walk.gif"; }, ""},
        // Whether the log can be written is found out at boot, not here.
        {{{"RENDER_PCLOG", "missing/pc.log"}}, [](PcConfig &c) { c.logPath = "missing/pc.log"; }, ""},

        // Each setting is read on its own: one refused leaves the others as set.
        {{{"RENDER_FPS", "x"}, {"RENDER_TIMER", "7"}, {"RENDER_FAULT", "9"}},
         [](PcConfig &c) {
             c.virtualTicks = 7;
             c.faultAfterFrames = 9;
         },
         "render: RENDER_FPS=x ignored: expected a whole number of frames a second, 0 (unpaced) to 100000; "
         "using 35\n"},
    };
    for (const Case &c : cases) {
        // The label follows the map's sorted order, not the order written in the case: the last
        // one reads "RENDER_FAULT=9 RENDER_FPS=x RENDER_TIMER=7 ".
        std::string what;
        for (const auto &[name, value] : c.env) {
            what += name + "=" + value + " ";
            setenv(name.c_str(), value.c_str(), 1);
        }
        SCOPED_TRACE(what.empty() ? "nothing set" : what);
        PcConfig expected;
        c.expect(expected);
        // Capturing has to begin before the environment is read, since refusals are printed during
        // that call.
        testing::internal::CaptureStderr();
        PcConfig read = pc_config_from_env();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
        EXPECT_EQ(describe(read), describe(expected));
        // SetUp runs once for the whole test, not for each case, so a case must clear its own
        // variables. A DISPLAY left over would turn headless off in the cases after it.
        for (const auto &entry : c.env)
            unsetenv(entry.first.c_str());
    }
}

// The README's table is the code's: after a change to the settings, this
// test prints the table to paste over the README's (render_tests
// --gtest_filter=Settings.ReadmeTableIsTheCodes shows it alone).
TEST_F(Settings, ReadmeTableIsTheCodes)
{
    std::optional<std::vector<std::string>> readme = readmeTable();
    // Must be an ASSERT: the code below dereferences the optional.
    ASSERT_TRUE(readme) << "README.md has no table under \"## Host settings\"";
    std::string rendered = pc_settings_table();
    std::vector<std::string> expected = lines(rendered);
    std::ostringstream differences;
    // Runs to the longer of the two tables, so a row missing from either side is reported. With 9
    // rows in the README and 10 from the code, row 10 shows "(no line)" for the README.
    for (size_t i = 0; i < std::max(readme->size(), expected.size()); i++) {
        std::string has = i < readme->size() ? (*readme)[i] : "(no line)";
        std::string wants = i < expected.size() ? expected[i] : "(no line)";
        if (has != wants)
            differences << "row " << i + 1 << ":\n  README: " << has << "\n  code:   " << wants << "\n";
    }
    EXPECT_TRUE(differences.str().empty())
        << "README.md's host settings differ from pc/core/settings.cpp's table:\n"
        << differences.str() << "\nThe table to put under \"## Host settings\" in README.md:\n\n"
        << rendered;
}
