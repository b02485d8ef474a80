// The host around a run, on the real binary: signals end walks and replays,
// a recording that cannot be written is said and the old one kept, the
// replaced one is kept as shadow.bak, every unusable setting speaks up, and
// the run's timing line agrees with the program's own count.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <poll.h>
#include <regex>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "../src/render.h"
#include "e2e.h"

namespace fs = std::filesystem;

namespace {

struct Ended {
    RunResult run;
    int frames = -1;
    std::string end; // "End position = (x,y)"
};

Ended ended(RunResult run)
{
    Ended e;
    e.run = run;
    size_t at = run.out.find("End position = ");
    if (at != std::string::npos) {
        e.end = run.out.substr(at, run.out.find('\n', at) - at);
        sscanf(run.out.c_str() + run.out.find('\n', at) + 1, "%d frames", &e.frames);
    }
    return e;
}

// Sends the signals, in turn, once the program is on its way to the first frame.
RunHooks signalAtStart(std::vector<int> signals)
{
    RunHooks hooks;
    // As a terminal would deliver them, even when the tests run as a background job.
    hooks.inChild = [] {
        for (int sig : {SIGINT, SIGTERM, SIGHUP})
            signal(sig, SIG_DFL);
    };
    auto sent = std::make_shared<bool>(false);
    hooks.onOutput = [signals, sent](int pid, const RunResult &sofar) {
        if (*sent || sofar.out.find("initing graphics\n") == std::string::npos)
            return;
        *sent = true;
        for (int sig : signals)
            kill(pid, sig);
    };
    return hooks;
}

const std::map<std::string, std::string> VIRTUAL_TIMER = {{"RENDER_TIMER", "1"}};

class Host : public testing::Test {
protected:
    void SetUp() override { dir.copyShippedData(); }
    Ended run(const std::vector<std::string> &args, std::map<std::string, std::string> env,
              const RunHooks &hooks = {})
    {
        env.insert(VIRTUAL_TIMER.begin(), VIRTUAL_TIMER.end());
        return ended(runWatched(renderBinary(), args, dir.path(), env, hooks, 240));
    }
    TempDir dir;
};

const struct {
    const char *name;
    int sig;
} STOP_SIGNALS[] = {{"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGINT", SIGINT}};

TEST_F(Host, ASignalEndsALiveWalkAsEscDoesAndTheRecordingHoldsIt)
{
    for (const auto &s : STOP_SIGNALS) {
        SCOPED_TRACE(s.name);
        // Up and left held: the walk goes round, so where it ends tells its length.
        Ended live = run({}, {{"RENDER_KEYS", "0:e0,48,e0,4b"}}, signalAtStart({s.sig}));
        ASSERT_EQ(live.run.status, 0) << live.run.out << live.run.err;
        ASSERT_GT(live.frames, 0) << live.run.out;
        EXPECT_LT(live.frames, MAX_FRAMES) << "the signal came too late to show";
        std::string recording = dir.read("shadow.fil");
        ASSERT_EQ(recording.size(), static_cast<size_t>(live.frames) + 1);
        EXPECT_EQ(recording.substr(recording.size() - 2), "\x15\xFF") << "Esc in the last frame";

        Ended again = run({"-r"}, {});
        EXPECT_EQ(again.run.status, 0);
        EXPECT_EQ(again.frames, live.frames);
        EXPECT_EQ(again.end, live.end);
    }
}

TEST_F(Host, ASecondSignalEndsAtOnceAndWritesNothing)
{
    dir.write("shadow.fil", "kept");
    Ended r = run({}, {}, signalAtStart({SIGTERM, SIGHUP}));
    EXPECT_EQ(r.run.status, 255);
    EXPECT_EQ(r.end, "");
    EXPECT_EQ(dir.read("shadow.fil"), "kept");
}

TEST_F(Host, AReplayEndedFromOutsideLeavesItsRecording)
{
    // Long enough that a stop from outside always comes before its end.
    const std::string recording = std::string(MAX_FRAMES - 1, '\x05') + "\xFF";
    struct Case {
        const char *name;
        std::map<std::string, std::string> env;
        std::vector<int> signals;
    };
    std::vector<Case> cases = {{"Esc", {{"RENDER_KEYS", "5:01,81"}}, {}}};
    for (const auto &s : STOP_SIGNALS)
        cases.push_back({s.name, {}, {s.sig}});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("shadow.fil", recording);
        Ended r = run({"-r"}, c.env, signalAtStart(c.signals));
        ASSERT_EQ(r.run.status, 0) << r.run.out << r.run.err;
        EXPECT_GT(r.frames, 0) << r.run.out;
        EXPECT_LT(r.frames, MAX_FRAMES);
        if (c.signals.empty()) {
            EXPECT_EQ(r.frames, 6);
        }
        EXPECT_TRUE(dir.read("shadow.fil") == recording) << "the recording was rewritten";
        EXPECT_FALSE(dir.exists("shadow.bak"));
        EXPECT_FALSE(dir.exists("shadow.fil.new"));
    }
}

TEST_F(Host, ARunReplacingADifferentRecordingKeepsItAsBackup)
{
    run({}, {{"RENDER_KEYS", "0:e0,48 3:01"}});
    std::string first = dir.read("shadow.fil");
    ASSERT_EQ(first.size(), 5u);
    EXPECT_FALSE(dir.exists("shadow.bak"));

    run({}, {{"RENDER_KEYS", "0:e0,4d 6:01"}});
    std::string second = dir.read("shadow.fil");
    ASSERT_EQ(second.size(), 8u);
    EXPECT_EQ(dir.read("shadow.bak"), first);

    // The same walk again, and its full replay, write what is there: the backup stays.
    run({}, {{"RENDER_KEYS", "0:e0,4d 6:01"}});
    run({"-r"}, {});
    EXPECT_EQ(dir.read("shadow.fil"), second);
    EXPECT_EQ(dir.read("shadow.bak"), first);
}

// A recording that cannot be written: said on standard error, the old one
// kept, no temporary file left, the statistics still printed, and the
// failure status.
void expectNotWritten(const TempDir &dir, const Ended &r, const std::string &reason)
{
    EXPECT_EQ(r.run.status, 255) << r.run.out << r.run.err;
    EXPECT_EQ(r.frames, 501);
    EXPECT_EQ(linesWith(r.run.err, "shadow.fil"),
              std::vector<std::string>{"render: cannot write shadow.fil: " + reason});
    EXPECT_EQ(dir.read("shadow.fil"), "a walk worth keeping");
    for (const auto &entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().rfind("shadow.fil.", 0), std::string::npos)
            << "left behind: " << entry.path();
    EXPECT_FALSE(dir.exists("shadow.bak"));
}

const std::map<std::string, std::string> LONG_WALK = {{"RENDER_KEYS", "500:01"}};

TEST_F(Host, ARecordingPastTheFileSizeLimitIsSaidNotKilled)
{
    dir.write("shadow.fil", "a walk worth keeping");
    RunHooks limit;
    limit.inChild = [] {
        struct rlimit small = {100, 100};
        setrlimit(RLIMIT_FSIZE, &small);
    };
    expectNotWritten(dir, run({}, LONG_WALK, limit), "File too large");
}

TEST_F(Host, ARecordingWithoutPermissionIsSaid)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write in any directory";
    dir.write("shadow.fil", "a walk worth keeping");
    fs::permissions(dir.path(), fs::perms::owner_write, fs::perm_options::remove);
    Ended r = run({}, LONG_WALK);
    fs::permissions(dir.path(), fs::perms::owner_write, fs::perm_options::add);
    expectNotWritten(dir, r, "Permission denied");
}

// The run directory on a small file system of its own, filled up.
class FullDisk : public Host {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "mounting a small tmpfs needs root";
        if (mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=512k") != 0)
            GTEST_SKIP() << "no tmpfs could be mounted here: " << strerror(errno);
        mounted = true;
        dir.copyShippedData();
        dir.write("shadow.fil", "a walk worth keeping");
        std::ofstream filler(dir.path() / "filler", std::ios::binary);
        std::string block(4096, 'x');
        while (filler.write(block.data(), block.size()) && filler.flush()) {
        }
    }
    void TearDown() override
    {
        if (mounted)
            umount2(dir.path().c_str(), MNT_DETACH);
    }
    bool mounted = false;
};

TEST_F(FullDisk, ARecordingThatDoesNotFitIsSaid)
{
    expectNotWritten(dir, run({}, LONG_WALK), "No space left on device");
}

TEST_F(Host, AWalkAtTheFrameLimitIsSaid)
{
    Ended r = run({}, {});
    EXPECT_EQ(r.frames, MAX_FRAMES);
    EXPECT_EQ(linesWith(r.run.err, "limit"),
              std::vector<std::string>{"render: the walk ended at its limit of 10000 frames"});
}

TEST_F(Host, ADivideFaultIsSaidBeforeTheExit)
{
    Ended r = run({}, {{"RENDER_FAULT", "3"}});
    EXPECT_EQ(r.run.status, 255);
    std::vector<std::string> err = lines(r.run.err);
    ASSERT_EQ(err.size(), 3u) << r.run.err;
    EXPECT_EQ(err[0], "render: no window and no scripted keys: nothing can steer this walk");
    EXPECT_EQ(err[1], "render: divide error in the program (interrupt 0); it ends with status 255");
    EXPECT_EQ(err[2].rfind("render: timing frames=3 ", 0), 0u) << "the walk's timing line last";
}

TEST_F(Host, EachUnusableSettingIsSaidAndItsDefaultUsed)
{
    struct Case {
        const char *name;
        const char *value;
        const char *line;
    };
    const Case cases[] = {
        {"RENDER_SCALE", "abc", "expected a whole factor from 1 to 16, or fit; using 3"},
        {"RENDER_SCALE", "17", "expected a whole factor from 1 to 16, or fit; using 3"},
        {"RENDER_FPS", "-5", "expected a whole number of frames a second, 0 (unpaced) to 100000; using 35"},
        {"RENDER_FPS", "99999999999999999999", "expected a whole number of frames a second, 0 (unpaced) to 100000; using 35"},
        {"RENDER_TIMER", "x", "expected a whole number of ticks after each frame, 0 to 100000; using the real timer"},
        {"RENDER_FAULT", "3x", "expected a whole number of frames, 0 to 100000; using no fault"},
        {"RENDER_VIDEO", "sdl", "expected none; using a window when there is a display"},
        {"RENDER_KEYS", "garbage", "expected \"F:hh,hh ...\" (a frame, a colon, hex scan codes); using none"},
        {"RENDER_KEYS", "0:01 5:zz", "expected \"F:hh,hh ...\" (a frame, a colon, hex scan codes); using none"},
        {"RENDER_PCLOG", "missing/pc.log", "expected a file that can be written (No such file or directory); using no log"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        // No display: a refused RENDER_VIDEO leaves the run headless all the same.
        std::map<std::string, std::string> env = {{"RENDER_KEYS", "2:01"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
        env[c.name] = c.value;
        RunResult r = runProgram(renderBinary(), {}, dir.path(), env, 240);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(linesWith(r.err, c.name),
                  std::vector<std::string>{std::string("render: ") + c.name + "=" + c.value + " ignored: " + c.line});
        // The default in force: an unusable script presses nothing, so the walk runs to its limit.
        bool keysRefused = std::string(c.name) == "RENDER_KEYS";
        EXPECT_NE(r.out.find(keysRefused ? "10000 frames in" : "3 frames in"), std::string::npos) << r.out;
    }
}

TEST_F(Host, ADisplayThatDoesNotAnswerGivesOneLineAndAnUnpacedRun)
{
    if (fs::exists("/tmp/.X11-unix/X99"))
        GTEST_SKIP() << "display :99 is served here";
    RunHooks noDriver;
    noDriver.inChild = [] {
        unsetenv("SDL_VIDEODRIVER");
        unsetenv("WAYLAND_DISPLAY");
    };
    // The real timer: the statistics show whether the frames were paced (35 a second).
    std::map<std::string, std::string> env = {{"DISPLAY", ":99"}, {"RENDER_VIDEO", ""},
                                              {"RENDER_KEYS", "999:01"},
                                              {"XDG_RUNTIME_DIR", dir.path().string()}};
    // SDL's start-up leaves a buffer of the system's D-Bus library behind; not ours to mend.
    dir.write("lsan.supp", "leak:libdbus-1.so\n");
    env["LSAN_OPTIONS"] = "suppressions=" + (dir.path() / "lsan.supp").string();
    RunResult r = runWatched(renderBinary(), {}, dir.path(), env, noDriver, 240);
    Ended e = ended(r);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(linesWith(r.err, "window"),
              std::vector<std::string>{"render: no window could be opened; running without one"});
    EXPECT_EQ(e.frames, 1000);
    float seconds = 0;
    ASSERT_EQ(sscanf(r.out.c_str() + r.out.find(" frames in ") + 11, "%f", &seconds), 1) << r.out;
    EXPECT_LT(seconds, 10.0f) << "1000 frames paced at 35 a second take 28 seconds";
}

TEST_F(Host, AWindowDestroyedFromOutsideEndsTheWalkAsClosingItDoes)
{
    PrivateDisplay display;
    if (display.name().empty())
        GTEST_SKIP() << "needs Xvfb and xdotool, and an Xvfb that starts within 30 seconds";
    RunHooks destroy;
    destroy.inChild = [] {
        unsetenv("SDL_VIDEODRIVER");
        unsetenv("WAYLAND_DISPLAY");
    };
    auto sent = std::make_shared<bool>(false);
    std::string name = display.name();
    destroy.onOutput = [sent, name](int, const RunResult &sofar) {
        if (*sent || sofar.out.find("initing graphics\n") == std::string::npos)
            return;
        *sent = true;
        // Not the close button: the window is taken away from the program.
        std::string command = "DISPLAY=" + name + " timeout 30 xdotool search --sync --name render windowclose";
        EXPECT_EQ(system(command.c_str()), 0);
    };
    std::map<std::string, std::string> env = {{"DISPLAY", name}, {"RENDER_VIDEO", ""},
                                              {"XDG_RUNTIME_DIR", dir.path().string()}};
    // The X libraries SDL loads and unloads leave buffers of their own behind,
    // which the leak check cannot even name; the walk's own are checked elsewhere.
    env["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=1";
    Ended e = ended(runWatched(renderBinary(), {}, dir.path(), env, destroy, 120));
    ASSERT_EQ(e.run.status, 0) << e.run.out << e.run.err;
    ASSERT_GT(e.frames, 0) << e.run.out;
    std::string recording = dir.read("shadow.fil");
    ASSERT_EQ(recording.size(), static_cast<size_t>(e.frames) + 1);
    EXPECT_EQ(recording.substr(recording.size() - 2), "\x10\xFF") << "Esc in the last frame\n" << e.run.err;
}

} // namespace

TEST(Timing, ReplayLineAgreesWithTheProgramsCount)
{
    TempDir dir;
    dir.copyShippedData();
    dir.write("shadow.fil", dir.read("demo.fil"));
    RunResult r = runProgram(renderBinary(), {"-r"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> err = lines(r.err);
    ASSERT_EQ(err.size(), 1u) << r.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(err[0], m,
                                 std::regex("render: timing frames=([0-9]+) us=([0-9]+) fps=([0-9]+\\.[0-9]) "
                                            "shortest_us=([0-9]+) median_us=([0-9]+) longest_us=([0-9]+)")))
        << err[0];
    // The program's own statistics line is untouched and counts the same frames.
    EXPECT_NE(r.out.find("\n" + m[1].str() + " frames in "), std::string::npos) << r.out;
    double frames = std::stod(m[1]), us = std::stod(m[2]), fps = std::stod(m[3]);
    EXPECT_NEAR(fps, frames * 1e6 / us, 0.05);
    long shortest = std::stol(m[4]), median = std::stol(m[5]), longest = std::stol(m[6]);
    EXPECT_LE(shortest, median);
    EXPECT_LE(median, longest);
    EXPECT_LE(longest, us);
    EXPECT_GE(us, frames * shortest);
}
