// The window's host keys through a real X server with its default keyboard
// map, pressed as a person presses them (XTEST events from xdotool, never
// sent events, which would pass the server's own key actions by): the
// recording and pause keys reach the program, Ctrl+Alt+F5 never does, and
// in fullscreen the window marks paused and recording where no capture,
// screenshot or recording sees it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e.h"

namespace fs = std::filesystem;

namespace {

// A timer that never ticks: the pictures then follow the keys alone, and
// every frame of a walk standing still is the same, so that a picture can
// be compared with any of them.
const std::map<std::string, std::string> STILL = {{"RENDER_TIMER", "0"}};

bool waitFor(const std::function<bool()> &done, int seconds = 15)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

size_t filesIn(const fs::path &dir)
{
    size_t n = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        n++;
    return n;
}

// The window's pixels as the X server holds them, 8-bit RGB.
struct Grab {
    int width = 0, height = 0;
    std::string rgb;
    bool ok() const { return width > 0 && rgb.size() == static_cast<size_t>(width) * height * 3; }
};

// Where a grab differs from another and how many of those pixels have the
// mark's colours.
struct Difference {
    int left = 0, top = 0, right = -1, bottom = -1, red = 0, white = 0;
    bool any() const { return right >= 0; }
};

Difference difference(const Grab &a, const Grab &b)
{
    Difference d{a.width, a.height};
    if (!a.ok() || a.width != b.width || a.rgb.size() != b.rgb.size())
        return d;
    for (int y = 0; y < a.height; y++)
        for (int x = 0; x < a.width; x++) {
            size_t at = 3 * (static_cast<size_t>(y) * a.width + x);
            if (memcmp(&a.rgb[at], &b.rgb[at], 3) == 0)
                continue;
            d.left = std::min(d.left, x), d.right = std::max(d.right, x);
            d.top = std::min(d.top, y), d.bottom = std::max(d.bottom, y);
            auto u = [&](int i) { return static_cast<uint8_t>(a.rgb[at + i]); };
            d.red += u(0) == 224 && u(1) == 0 && u(2) == 0;
            d.white += u(0) == 255 && u(1) == 255 && u(2) == 255;
        }
    return d;
}

class WindowKeys : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char *tool : {"xev", "xkbcomp", "import"})
            if (system(("command -v " + std::string(tool) + " > /dev/null").c_str()) != 0)
                GTEST_SKIP() << "needs " << tool;
        // As large as the window at the default factor: fullscreen then keeps
        // the picture where it was, and the server (with no window manager
        // to resize the window) shows all that the program draws.
        display = std::make_unique<PrivateDisplay>("960x720x24");
        if (display->name().empty())
            GTEST_SKIP() << "needs Xvfb and xdotool, and an Xvfb that starts within 30 seconds";
        dir.copyShippedData();
    }

    // A command on the display, by the shell, in the walk's directory.
    RunResult sh(const std::string &command) const
    {
        return runProgram("/bin/sh", {"-c", command}, dir.path(), {{"DISPLAY", display->name()}}, 60);
    }
    void press(const std::string &combo) const
    {
        EXPECT_EQ(sh("xdotool key --delay 40 " + combo).status, 0) << combo;
    }
    std::string title() const { return sh("xdotool getwindowname " + window).out; }
    bool titleSays(const std::string &word) const { return title().find(word) != std::string::npos; }
    Grab grab() const
    {
        Grab g;
        std::string shell = sh("xdotool getwindowgeometry --shell " + window).out;
        for (const std::string &line : lines(shell)) {
            sscanf(line.c_str(), "WIDTH=%d", &g.width);
            sscanf(line.c_str(), "HEIGHT=%d", &g.height);
        }
        sh("import -window " + window + " -depth 8 rgb:grab.rgb");
        g.rgb = dir.read("grab.rgb");
        return g;
    }

    // A live walk in a window on the display, ended with SIGTERM (as Esc,
    // paused or not) once drive() has done its steps with the keyboard.
    RunResult walk(const std::function<void()> &drive, std::map<std::string, std::string> env = STILL)
    {
        RunHooks hooks;
        hooks.inChild = [] {
            unsetenv("SDL_VIDEODRIVER");
            unsetenv("WAYLAND_DISPLAY");
            signal(SIGTERM, SIG_DFL);
        };
        auto started = std::make_shared<bool>(false);
        hooks.onOutput = [this, started, drive](int pid, const RunResult &sofar) {
            if (*started || sofar.out.find("initing graphics\n") == std::string::npos)
                return;
            *started = true;
            RunResult search = sh("timeout 30 xdotool search --sync --name '^render'");
            std::vector<std::string> found = lines(search.out);
            window = found.empty() ? "" : found[0];
            RunResult focus = window.empty() ? search : sh("xdotool windowfocus --sync " + window);
            if (!window.empty() && focus.status == 0)
                drive();
            else
                ADD_FAILURE() << "no window of render to give the keyboard to: " << focus.err << "\n" << sofar.err;
            kill(pid, SIGTERM);
        };
        env["DISPLAY"] = display->name();
        env["RENDER_VIDEO"] = "";
        env["XDG_RUNTIME_DIR"] = dir.path().string();
        // The X libraries SDL loads and unloads leave buffers of their own
        // behind; the walk's own are checked elsewhere.
        env["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=1";
        return runWatched(renderBinary(), {}, dir.path(), env, hooks, 120);
    }

    // Every frame of a GIF as Pillow reads it, against one picture:
    // "width height frames frames-equal-to-it".
    std::string gifAgainst(const std::string &gif, const std::string &png) const
    {
        dir.write("gif.py", "import sys\n"
                            "from PIL import Image\n"
                            "ref = Image.open(sys.argv[2]).convert('RGB').tobytes()\n"
                            "im = Image.open(sys.argv[1])\n"
                            "same = 0\n"
                            "for i in range(im.n_frames):\n"
                            "    im.seek(i)\n"
                            "    same += im.convert('RGB').tobytes() == ref\n"
                            "print(im.size[0], im.size[1], im.n_frames, same)\n");
        RunResult r = runProgram("/usr/bin/python3", {"gif.py", gif, png}, dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }

    TempDir dir;
    std::unique_ptr<PrivateDisplay> display;
    std::string window;
};

TEST_F(WindowKeys, CtrlShiftF5StartsAndStopsARecording)
{
    RunResult r = walk(
        [this] {
            press("ctrl+shift+F5");
            ASSERT_TRUE(waitFor([this] { return titleSays("recording"); })) << title();
            ASSERT_TRUE(dir.exists("render_0000.gif"));
            press("Right"); // frames of their own while it records
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            press("ctrl+shift+F5");
            EXPECT_TRUE(waitFor([this] { return !titleSays("recording"); })) << title();
        },
        {{"RENDER_TIMER", "1"}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(linesWith(r.err, "record"),
              (std::vector<std::string>{"render: recording render_0000.gif (Ctrl+Shift+F5 stops)",
                                        "render: recorded render_0000.gif (Ctrl+Shift+F5 records another)"}));
    EXPECT_TRUE(linesWith(r.err, "screenshot").empty()) << r.err;
    dir.write("frames.py", "from PIL import Image\n"
                           "im = Image.open('render_0000.gif')\n"
                           "im.seek(im.n_frames - 1)\n"
                           "print(im.size[0], im.size[1], im.n_frames > 2)\n");
    RunResult py = runProgram("/usr/bin/python3", {"frames.py"}, dir.path());
    ASSERT_EQ(py.status, 0) << py.err;
    EXPECT_EQ(py.out, "320 200 True\n");
}

TEST_F(WindowKeys, BothPauseKeysStopTheFramesUntilPressedAgain)
{
    for (const char *key : {"ctrl+p", "Pause"}) {
        SCOPED_TRACE(key);
        fs::path frames = dir.path() / "frames";
        fs::remove_all(frames);
        fs::create_directory(frames);
        std::map<std::string, std::string> env = STILL;
        env["RENDER_CAPTURE"] = frames.string();
        size_t whilePaused = 0, pausedLater = 0;
        RunResult r = walk(
            [&] {
                ASSERT_TRUE(waitFor([&] { return filesIn(frames) > 0; }));
                press(key);
                ASSERT_TRUE(waitFor([this] { return titleSays("paused"); })) << title();
                // The frame under way when the key came may still land.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                whilePaused = filesIn(frames);
                std::this_thread::sleep_for(std::chrono::seconds(1));
                pausedLater = filesIn(frames);
                EXPECT_TRUE(titleSays("paused")) << title();
                press(key);
                EXPECT_TRUE(waitFor([this] { return !titleSays("paused"); })) << title();
                EXPECT_TRUE(waitFor([&] { return filesIn(frames) > pausedLater + 5; }))
                    << "frames after the resume: " << filesIn(frames) - pausedLater;
            },
            env);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_GT(whilePaused, 0u);
        EXPECT_EQ(pausedLater, whilePaused) << "frames came while paused (35 a second unpaused)";
    }
}

// The default map is what a desktop has: Ctrl+Alt+F-keys switch virtual
// terminals, an action of the server's own, so the key never goes to a window.
void expectServerTakesCtrlAltFKeys(const std::string &keymap)
{
    auto block = [&](const std::string &head) {
        size_t at = keymap.find(head);
        return at == std::string::npos ? std::string() : keymap.substr(at, keymap.find("};", at) - at);
    };
    EXPECT_NE(block("type \"CTRL+ALT\"").find("map[Control+Alt]= Level5;"), std::string::npos);
    for (int f = 1; f <= 12; f++) {
        std::string n = std::to_string(f);
        SCOPED_TRACE("F" + n);
        std::string key = block(f < 10 ? "key <FK0" + n + ">" : "key <FK" + n + ">");
        EXPECT_NE(key.find("type= \"CTRL+ALT\""), std::string::npos) << key;
        // The fifth level, Ctrl+Alt's.
        size_t level = key.find('[');
        for (int i = 0; i < 4 && level != std::string::npos; i++)
            level = key.find(',', level + 1);
        ASSERT_NE(level, std::string::npos) << key;
        EXPECT_EQ(key.find("XF86Switch_VT_" + n), key.find_first_not_of(" ,", level)) << key;
        EXPECT_NE(block("interpret XF86Switch_VT_" + n + "+").find("action= SwitchScreen(screen=" + n + ","),
                  std::string::npos);
    }
}

TEST_F(WindowKeys, CtrlAltF5IsTheServersAndNeverReachesTheWindow)
{
    RunResult map = sh("xkbcomp -xkb \"$DISPLAY\" -");
    ASSERT_EQ(map.status, 0) << map.err;
    expectServerTakesCtrlAltFKeys(map.out);

    std::string seen;
    RunResult r = walk([&] {
        // xev watches the window's own key events; Shift, until it shows,
        // says that it watches. Ctrl+Shift+F5 after Ctrl+Alt+F5 shows that
        // an F5 which gets through is seen.
        RunResult watched = sh("xev -id " + window + " -event keyboard > xev.txt & x=$!\n"
                               "for i in $(seq 100); do xdotool key shift; grep -q Shift_L xev.txt && break; sleep 0.1; done\n"
                               "xdotool key --delay 40 ctrl+alt+F5; sleep 0.3\n"
                               "xdotool key --delay 40 ctrl+shift+F5; sleep 0.5\n"
                               "kill $x; cat xev.txt");
        seen = watched.out;
        EXPECT_TRUE(waitFor([this] { return titleSays("recording"); })) << title();
        press("ctrl+shift+F5");
        EXPECT_TRUE(waitFor([this] { return !titleSays("recording"); })) << title();
    });
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_NE(seen.find("Shift_L"), std::string::npos) << "xev saw nothing\n" << seen;
    int f5Presses = 0;
    std::vector<std::string> events = lines(seen);
    for (size_t i = 0; i + 2 < events.size(); i++)
        if (events[i].rfind("KeyPress event", 0) == 0 && events[i + 2].find(", F5)") != std::string::npos)
            f5Presses++;
    EXPECT_EQ(f5Presses, 1) << "F5 presses the window got, Ctrl+Shift+F5's alone\n" << seen;
    // The program made nothing of Ctrl+Alt+F5: one recording, Ctrl+Shift+F5's.
    EXPECT_EQ(linesWith(r.err, "render: record").size(), 2u) << r.err;
    EXPECT_FALSE(dir.exists("render_0001.gif"));
    EXPECT_TRUE(linesWith(r.err, "screenshot").empty()) << r.err;
}

TEST_F(WindowKeys, FullscreenMarksPausedAndRecordingWhereNoCaptureSeesIt)
{
    fs::path frames = dir.path() / "frames";
    fs::create_directory(frames);
    std::map<std::string, std::string> env = STILL;
    env["RENDER_CAPTURE"] = frames.string();
    Grab windowed, marked, unmarked;
    Difference mark;
    RunResult r = walk(
        [&] {
            ASSERT_TRUE(waitFor([&] { return filesIn(frames) > 0; }));
            press("ctrl+shift+F5");
            press("ctrl+p");
            ASSERT_TRUE(waitFor([this] { return titleSays("recording - paused"); })) << title();
            windowed = grab();
            ASSERT_TRUE(windowed.ok()) << windowed.width << " x " << windowed.height;
            press("alt+Return");
            // Through whatever the switch shows on its way.
            waitFor([&] {
                marked = grab();
                mark = difference(marked, windowed);
                return mark.red > 0 && mark.white > 0;
            });
            press("ctrl+F5");
            ASSERT_TRUE(waitFor([this] { return dir.exists("render_0000.png"); }));
            press("ctrl+p");
            ASSERT_TRUE(waitFor([this] { return !titleSays("paused"); })) << title();
            size_t resumed = filesIn(frames);
            ASSERT_TRUE(waitFor([&] { return filesIn(frames) > resumed + 5; }));
            press("ctrl+shift+F5");
            ASSERT_TRUE(waitFor([this] { return !titleSays("recording"); })) << title();
            waitFor([&] {
                unmarked = grab();
                return !difference(unmarked, windowed).any();
            });
        },
        env);
    ASSERT_EQ(r.status, 0) << r.err;

    // The window: the picture as it was, but for a red square and two white
    // bars in its top left corner; neither once both are over.
    EXPECT_GT(mark.red, 0) << "the recording's square";
    EXPECT_GT(mark.white, 0) << "the pause's bars";
    EXPECT_LT(mark.right, marked.width / 10);
    EXPECT_LT(mark.bottom, marked.height / 10);
    Difference after = difference(unmarked, windowed);
    EXPECT_FALSE(after.any()) << "differs from " << after.left << "," << after.top << " to " << after.right << ","
                              << after.bottom;

    // The screenshot and every frame of the recording: the program's frame, no mark.
    Capture frame = readCapture((frames / "frame_00000.png").string());
    Capture shot = readCapture((dir.path() / "render_0000.png").string());
    ASSERT_TRUE(frame.ok && shot.ok);
    EXPECT_EQ(shot.index, frame.index);
    EXPECT_EQ(shot.rgb, frame.rgb);
    std::string gif = gifAgainst("render_0000.gif", (frames / "frame_00000.png").string());
    int width = 0, height = 0, count = 0, same = -1;
    ASSERT_EQ(sscanf(gif.c_str(), "%d %d %d %d", &width, &height, &count, &same), 4) << gif;
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 200);
    EXPECT_GT(count, 0);
    EXPECT_EQ(same, count) << "frames of the recording unlike the program's";
}

} // namespace
