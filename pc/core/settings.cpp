// The host's settings: one table of the RENDER_* variables. The configuration
// is read by walking it, and README.md's table of host settings is its
// rendering (pc_settings_table); tests/test_settings.cpp fails when the two
// part, and prints the table to put in the README.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/keyscript.h"
#include "core/settings.h"
#include "core/window.h"
#include "machine.h"

namespace {

// How a value is read into the configuration: the default put in place
// first, then a value that is set read over it; false refuses the value and
// leaves the default.
struct Parser {
    std::function<void(PcConfig &c)> byDefault;
    std::function<bool(const char *value, PcConfig &c)> read;
};

// A row of the README's table: the value as written after NAME=, what it
// does, and a word that may stand for the whole value instead.
struct Usage {
    const char *value;
    const char *effect;
    const char *orValue = nullptr;
};

struct Setting {
    const char *name;
    Parser parser;
    const char *accepted; // a refusal's "expected ..."; null where nothing is refused here
    const char *fallback; // a refusal's "using ...": the default in words
    std::vector<Usage> usage;
};

// A whole number from low to high, or a word standing for wordValue.
Parser wholeNumber(int PcConfig::*field, int fallback, int low, int high, const char *word = nullptr,
                   int wordValue = 0)
{
    return {[=](PcConfig &c) { c.*field = fallback; },
            [=](const char *value, PcConfig &c) {
                if (word && strcmp(value, word) == 0) {
                    c.*field = wordValue;
                    return true;
                }
                char *end = nullptr;
                errno = 0;
                long parsed = strtol(value, &end, 10);
                if (*end != '\0' || errno != 0 || parsed < low || parsed > high)
                    return false;
                c.*field = static_cast<int>(parsed);
                return true;
            }};
}

// Text taken as it is, or only when valid says it can be used.
Parser text(std::string PcConfig::*field, bool (*valid)(const std::string &) = nullptr)
{
    return {[=](PcConfig &c) { (c.*field).clear(); },
            [=](const char *value, PcConfig &c) {
                if (valid && !valid(value))
                    return false;
                c.*field = value;
                return true;
            }};
}

// Headless by default only where no window could be shown.
Parser video()
{
    return {[](PcConfig &c) { c.headless = !window_display_present(); },
            [](const char *value, PcConfig &c) {
                if (strcmp(value, "none") != 0)
                    return false;
                c.headless = true;
                return true;
            }};
}

// In the README's order.
const std::vector<Setting> &settings()
{
    static const std::vector<Setting> table = {
        {"RENDER_VIDEO", video(), "none", "a window when there is a display",
         {{"none", "no window, even with a display (without `DISPLAY`/`WAYLAND_DISPLAY` it is always "
                   "headless; a window that cannot be opened is said, and the run goes on headless and "
                   "unpaced)"}}},
        {"RENDER_FPS", wholeNumber(&PcConfig::fps, 35, 0, 100000),
         "a whole number of frames a second, 0 (unpaced) to 100000", "35",
         {{"N", "pace the window at N frames a second (default 35; 0: unpaced; headless runs are never "
                "paced)"}}},
        {"RENDER_SCALE", wholeNumber(&PcConfig::scale, 3, 1, 16, "fit", 0), "a whole factor from 1 to 16, or fit",
         "3",
         {{"N", "starting window factor (default 3; resizing keeps whole factors), or free scaling", "fit"}}},
        {"RENDER_CAPTURE", text(&PcConfig::capture), nullptr, nullptr,
         {{"DIR", "write every frame as `DIR/frame_NNNNN.png`, 320 x 200 indexed, palette indices kept"},
          {"FILE.gif", "write the run as one looping animated GIF, lossless (indices and palette kept): each "
                       "frame only the rectangle that changed, unchanged frames lengthen the one before, "
                       "delays at the pacing in force (35 a second headless or unpaced), rounded so that the "
                       "GIF lasts the run's time and never under 2 hundredths (above 50 frames a second a "
                       "frame too short gives way to the next). A capture that cannot be written, or gets "
                       "no frame, says so once on standard error and leaves nothing half written (a "
                       "directory keeps the frames before the cut); the run goes on"}}},
        {"RENDER_TIMER", wholeNumber(&PcConfig::virtualTicks, -1, 0, 100000),
         "a whole number of ticks after each frame, 0 to 100000", "the real timer",
         {{"N", "a virtual timer: exactly N timer ticks after each frame, none otherwise (reproducible runs; "
                "the clock follows it)"}}},
        {"RENDER_KEYS", text(&PcConfig::keyScript, keyscript_valid),
         "\"F:hh,hh ...\" (a frame, a colon, hex scan codes)", "none",
         {{"\"F:hh,hh ...\"", "scan codes (hex) fed to the keyboard after frame F (F = 0: before the first "
                              "frame)"}}},
        // A log that cannot be written is said at boot, where it is opened (pc_boot).
        {"RENDER_PCLOG", text(&PcConfig::logPath), nullptr, nullptr,
         {{"FILE", "log mode switches and interrupt-vector changes, one per line"}}},
        {"RENDER_FAULT", wholeNumber(&PcConfig::faultAfterFrames, -1, 0, 100000),
         "a whole number of frames, 0 to 100000", "no fault",
         {{"N", "raise a divide error in the program after N frames (to test the fault exit)"}}},
    };
    return table;
}

} // namespace

void settings_refuse(const char *name, const char *value, const char *accepted, const char *fallback)
{
    fprintf(stderr, "render: %s=%s ignored: expected %s; using %s\n", name, value, accepted, fallback);
}

PcConfig pc_config_from_env()
{
    PcConfig c;
    for (const Setting &setting : settings()) {
        setting.parser.byDefault(c);
        // Set but empty is unset.
        const char *value = getenv(setting.name);
        if (value && *value && !setting.parser.read(value, c))
            settings_refuse(setting.name, value, setting.accepted, setting.fallback);
    }
    return c;
}

std::string pc_settings_table()
{
    std::string table = "| variable | effect |\n|---|---|\n";
    for (const Setting &setting : settings())
        for (const Usage &usage : setting.usage) {
            table += std::string("| `") + setting.name + "=" + usage.value + "`";
            if (usage.orValue)
                table += std::string(" / `") + usage.orValue + "`";
            table += std::string(" | ") + usage.effect + " |\n";
        }
    return table;
}
