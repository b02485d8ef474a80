// The recordings a run leaves, on the real binary: every walk kept under a
// number of its own (./run's demo apart from them: test_builder_e2e.cpp), a run
// directory in a strange state met with a message and status 255, and a
// complete shadow.fil at every moment: killed between its renames (with
// links, without them, and on a FAT file system), two runs ending at once,
// an old recording far larger than memory allows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "e2e.h"

namespace fs = std::filesystem;

namespace {

const std::map<std::string, std::string> VIRTUAL_TIMER = {{"RENDER_TIMER", "1"}};

std::map<std::string, std::string> walkKeys(const std::string &keys)
{
    std::map<std::string, std::string> env = VIRTUAL_TIMER;
    env["RENDER_KEYS"] = keys;
    return env;
}

// Three walks that end apart: up, then turning left, then right.
const char *const WALKS[] = {"0:e0,48 20:01", "0:e0,4b 11:01", "0:e0,4d,e0,48 30:01"};

std::string endPosition(const RunResult &r)
{
    size_t at = r.out.find("End position = ");
    return at == std::string::npos ? "" : r.out.substr(at, r.out.find('\n', at) - at);
}

std::vector<std::string> namesIn(const fs::path &dir)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Files a run makes for itself on the way (NAME.PID.N.tmp).
std::vector<std::string> leftBehind(const fs::path &dir)
{
    std::vector<std::string> left;
    for (const auto &entry : fs::recursive_directory_iterator(dir))
        if (entry.path().extension() == ".tmp")
            left.push_back(entry.path().string());
    return left;
}

std::string onPath(const std::string &name)
{
    for (const char *dir : {"/usr/bin", "/bin", "/usr/sbin", "/sbin", "/usr/local/bin"})
        if (access((std::string(dir) + "/" + name).c_str(), X_OK) == 0)
            return std::string(dir) + "/" + name;
    return "";
}

// strace runs render with faults put in its system calls: a kill or a
// delay at a rename, a link refused. Empty when it can.
std::string straceMissing()
{
    std::string strace = onPath("strace");
    if (strace.empty())
        return "strace is not installed (apt-get install strace)";
    TempDir dir;
    RunResult r = runProgram(strace, {"-f", "-o", "/dev/null", "true"}, dir.path());
    return r.status == 0 ? "" : "strace cannot trace here: " + r.err;
}

RunResult runTraced(const std::vector<std::string> &faults, const std::vector<std::string> &args,
                    const fs::path &dir, std::map<std::string, std::string> env)
{
    // The leak check cannot run under a tracer; the untraced runs have it.
    const char *asan = getenv("ASAN_OPTIONS");
    env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":detect_leaks=0";
    std::vector<std::string> all = {"-f", "-o", "/dev/null"};
    all.insert(all.end(), faults.begin(), faults.end());
    all.push_back(renderBinary());
    all.insert(all.end(), args.begin(), args.end());
    return runProgram(onPath("strace"), all, dir, env);
}

std::string readFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(WalkHistory, EveryWalkIsKeptUnderANumberOfItsOwnAndReplays)
{
    TempDir dir;
    dir.copyShippedData();
    std::vector<std::string> recordings, ends;
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(WALKS[i]);
        RunResult r = runProgram(renderBinary(), {}, dir.path(), walkKeys(WALKS[i]));
        ASSERT_EQ(r.status, 0) << r.err;
        std::string name = "walks/walk_000" + std::to_string(i + 1) + ".fil";
        EXPECT_EQ(lines(r.err)[0], "render: the walk is kept as " + name + " (render -r " + name + " replays it)");
        recordings.push_back(dir.read("shadow.fil"));
        ends.push_back(endPosition(r));
        EXPECT_EQ(dir.read(name), recordings.back());
    }
    EXPECT_EQ(namesIn(dir.path() / "walks"),
              (std::vector<std::string>{"walk_0001.fil", "walk_0002.fil", "walk_0003.fil"}));
    EXPECT_EQ(std::set<std::string>(ends.begin(), ends.end()).size(), 3u) << "three walks apart";
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i + 1);
        RunResult r = runProgram(renderBinary(), {"-r", "walks/walk_000" + std::to_string(i + 1) + ".fil"},
                                 dir.path(), VIRTUAL_TIMER);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(endPosition(r), ends[i]);
    }
    // A walk taken away leaves its number free: the next counts on from the highest.
    fs::remove(dir.path() / "walks/walk_0002.fil");
    fs::rename(dir.path() / "walks/walk_0003.fil", dir.path() / "walks/walk_0007.fil");
    RunResult next = runProgram(renderBinary(), {}, dir.path(), walkKeys(WALKS[0]));
    ASSERT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(dir.read("walks/walk_0008.fil"), recordings[0]);
    // A plain replay is no new walk.
    runProgram(renderBinary(), {"-r"}, dir.path(), VIRTUAL_TIMER);
    EXPECT_EQ(namesIn(dir.path() / "walks").size(), 3u);
}

// A run directory in a state nobody would make on purpose: each is met
// with a message and status 255, never an abort, and no file of the run's
// own is left. The walk itself is kept under its number all the same.
struct State {
    const char *name;
    std::function<void(const TempDir &)> make;
    std::vector<std::string> args;
    const char *keys; // nullptr: a replay
    int status;
    const char *said; // a line of standard error, or nullptr: none but the run's own
    const char *out;  // the whole standard output, or nullptr: the walk's statistics
};

void directory(const TempDir &dir, const char *name)
{
    fs::create_directories(dir.path() / name / "inside");
}

void dangling(const TempDir &dir, const char *name)
{
    fs::create_symlink("nowhere/at/all", dir.path() / name);
}

TEST(RunDirectory, EveryStrangeStateIsMetWithAMessage)
{
    const State states[] = {
        {"shadow.fil a directory, a walk", [](const TempDir &d) { directory(d, "shadow.fil"); }, {}, "0:01", 255,
         "render: cannot write shadow.fil: Is a directory", nullptr},
        {"shadow.fil a directory, a replay", [](const TempDir &d) { directory(d, "shadow.fil"); }, {"-r"}, nullptr,
         255, "render: cannot read shadow.fil: Is a directory", "setting up misc info\ncannot open shadow.fil file\n"},
        {"shadow.fil a link to nothing, a walk", [](const TempDir &d) { dangling(d, "shadow.fil"); }, {}, "0:01", 255,
         "render: cannot write shadow.fil: it is a link to nothing there", nullptr},
        {"shadow.fil a link to nothing, a replay", [](const TempDir &d) { dangling(d, "shadow.fil"); }, {"-r"},
         nullptr, 255, "render: cannot read shadow.fil: No such file or directory",
         "setting up misc info\ncannot open shadow.fil file\n"},
        {"shadow.fil unreadable, a replay",
         [](const TempDir &d) {
             d.write("shadow.fil", "\x10\xFF");
             fs::permissions(d.path() / "shadow.fil", fs::perms::none);
         },
         {"-r"}, nullptr, 255, "render: cannot read shadow.fil: Permission denied",
         "setting up misc info\ncannot open shadow.fil file\n"},
        // Unreadable, it cannot be compared: it is kept as the backup, as a different one is.
        {"shadow.fil unreadable, a walk",
         [](const TempDir &d) {
             d.write("shadow.fil", "\x10\xFF");
             fs::permissions(d.path() / "shadow.fil", fs::perms::none);
         },
         {}, "0:01", 0, nullptr, nullptr},
        {"shadow.bak a directory", [](const TempDir &d) {
             d.write("shadow.fil", "\x10\xFF");
             directory(d, "shadow.bak");
         },
         {}, "0:e0,48 3:01", 255, "render: cannot write shadow.fil: the file it replaces cannot be kept as a "
                                  "backup: Is a directory", nullptr},
        {"shadow.bak a link to nothing", [](const TempDir &d) {
             d.write("shadow.fil", "\x10\xFF");
             dangling(d, "shadow.bak");
         },
         {}, "0:e0,48 3:01", 0, nullptr, nullptr},
        {"shadow.bak unreadable", [](const TempDir &d) {
             d.write("shadow.fil", "\x10\xFF");
             d.write("shadow.bak", "older");
             fs::permissions(d.path() / "shadow.bak", fs::perms::none);
         },
         {}, "0:e0,48 3:01", 0, nullptr, nullptr},
        {"dump.out a directory", [](const TempDir &d) { directory(d, "dump.out"); }, {}, "0:20", 255,
         "render: cannot write dump.out: Is a directory", nullptr},
        {"dump.out a link to nothing", [](const TempDir &d) { dangling(d, "dump.out"); }, {}, "0:20", 255,
         "render: cannot write dump.out: No such file or directory", nullptr},
        {"dump.out unreadable and unwritable", [](const TempDir &d) {
             d.write("dump.out", "");
             fs::permissions(d.path() / "dump.out", fs::perms::none);
         },
         {}, "0:20", 255, "render: cannot write dump.out: Permission denied", nullptr},
        {"dump.out on a full disk", [](const TempDir &d) { fs::create_symlink("/dev/full", d.path() / "dump.out"); },
         {}, "0:20", 255, "render: cannot write dump.out: No space left on device", nullptr},
        {"walks a file", [](const TempDir &d) { d.write("walks", "not a directory"); }, {}, "0:01", 255,
         "render: cannot keep a copy as walks/walk_0001.fil: Not a directory", nullptr},
    };
    for (const State &s : states) {
        SCOPED_TRACE(s.name);
        TempDir dir;
        dir.copyShippedData();
        s.make(dir);
        // Permissions bind no root: the run then goes on as nobody.
        RunHooks hooks;
        if (geteuid() == 0) {
            for (const auto &entry : fs::recursive_directory_iterator(dir.path()))
                lchown(entry.path().c_str(), 65534, 65534);
            lchown(dir.path().c_str(), 65534, 65534);
            hooks.inChild = [] {
                if (setgid(65534) != 0 || setuid(65534) != 0)
                    _exit(126);
            };
        }
        RunResult r = runWatched(renderBinary(), s.args, dir.path(), s.keys ? walkKeys(s.keys) : VIRTUAL_TIMER,
                                 hooks);
        ASSERT_NE(r.status, 126) << "cannot run as nobody here";
        EXPECT_EQ(r.status, s.status) << r.out << r.err;
        if (s.out) {
            EXPECT_EQ(r.out, s.out);
        } else {
            EXPECT_NE(r.out.find(" frames in "), std::string::npos) << "the statistics:\n" << r.out;
        }
        std::vector<std::string> err = lines(r.err);
        std::vector<std::string> messages;
        for (const std::string &line : err)
            if (line.rfind("render: timing ", 0) != 0 && line.rfind("render: the walk is kept as ", 0) != 0)
                messages.push_back(line);
        EXPECT_EQ(messages, s.said ? std::vector<std::string>{s.said} : std::vector<std::string>{}) << r.err;
        EXPECT_EQ(leftBehind(dir.path()), std::vector<std::string>{});
        if (s.keys && std::string(s.name) != "walks a file") {
            EXPECT_TRUE(dir.exists("walks/walk_0001.fil")) << "the walk is lost";
        }
    }
}

// What the file system does at each rename: links, none (refused as a FAT
// file system refuses them), or a real FAT file system through FUSE.
class KilledBetweenRenames : public testing::Test {
protected:
    void SetUp() override
    {
        std::string missing = straceMissing();
        if (!missing.empty())
            GTEST_SKIP() << missing;
    }
    void TearDown() override
    {
        if (mounted)
            runProgram(onPath("fusermount"), {"-u", mountPoint.string()}, scratch.path());
    }
    // A FAT image mounted under scratch; why not, or "".
    std::string mountFat()
    {
        std::string mkfs = onPath("mkfs.vfat"), fusefat = onPath("fusefat");
        if (mkfs.empty() || fusefat.empty() || onPath("fusermount").empty())
            return "no FAT image can be mounted: mkfs.vfat (dosfstools), fusefat and fusermount are needed";
        if (access("/dev/fuse", R_OK | W_OK) != 0)
            return std::string("no FAT image can be mounted: /dev/fuse: ") + strerror(errno);
        fs::path image = scratch.path() / "fat.img";
        mountPoint = scratch.path() / "fat";
        fs::create_directory(mountPoint);
        RunResult made = runProgram(mkfs, {"-C", image.string(), "16384"}, scratch.path());
        if (made.status != 0)
            return "mkfs.vfat failed: " + made.err;
        // The daemon keeps what it was given as output: a file, not the test's pipes.
        fs::path log = scratch.path() / "fusefat.log";
        RunHooks closed;
        closed.inChild = [] { close_range(3, ~0u, 0); };
        RunResult m = runWatched("/bin/sh", {"-c", "exec \"$0\" -o rw+ \"$1\" \"$2\" </dev/null >\"$3\" 2>&1",
                                             fusefat, image.string(), mountPoint.string(), log.string()},
                                 scratch.path(), {}, closed);
        if (m.status != 0)
            return "fusefat cannot mount here: " + readFile(log);
        mounted = true;
        // A file system that had links would not show what this is for.
        std::ofstream(mountPoint / "probe") << "x";
        if (link((mountPoint / "probe").c_str(), (mountPoint / "probe2").c_str()) == 0 || errno != EPERM)
            return "the FAT mount does not refuse links as FAT does";
        fs::remove(mountPoint / "probe");
        return "";
    }
    TempDir scratch;
    fs::path mountPoint;
    bool mounted = false;
};

// The recording a walk leaves by itself, walked in a directory of its own.
std::string recordingOf(const char *keys)
{
    TempDir alone;
    alone.copyShippedData();
    runProgram(renderBinary(), {}, alone.path(), walkKeys(keys));
    return alone.read("shadow.fil");
}

// A walk over an older one in dir, killed at the first rename (the
// backup's), at the second (the recording's), or not at all: shadow.fil is
// always one whole walk, and replays.
void expectCompleteWhenKilled(const fs::path &dir, const std::vector<std::string> &faults)
{
    const std::string old = recordingOf(WALKS[0]), fresh = recordingOf(WALKS[1]);
    for (int killAt : {1, 2, 0}) {
        SCOPED_TRACE(killAt ? "killed at rename " + std::to_string(killAt) : "not killed");
        for (const auto &entry : fs::directory_iterator(dir))
            fs::remove_all(entry.path());
        // By hand: FAT through FUSE takes no modes, which copy_file sets.
        for (const auto &entry : fs::directory_iterator(sourceDir() / "data"))
            std::ofstream(dir / entry.path().filename(), std::ios::binary) << readFile(entry.path());
        RunResult first = runProgram(renderBinary(), {}, dir, walkKeys(WALKS[0]));
        ASSERT_EQ(first.status, 0) << first.err;
        ASSERT_EQ(readFile(dir / "shadow.fil"), old);

        std::vector<std::string> all = faults;
        if (killAt) {
            all.push_back("-e");
            all.push_back("inject=rename,renameat,renameat2:signal=KILL:when=" + std::to_string(killAt));
        }
        RunResult second = runTraced(all, {}, dir, walkKeys(WALKS[1]));
        EXPECT_EQ(second.status, killAt ? -1 : 0) << "-1: killed\n" << second.err;
        ASSERT_TRUE(fs::exists(dir / "shadow.fil")) << "no shadow.fil";
        EXPECT_EQ(readFile(dir / "shadow.fil"), killAt ? old : fresh);
        if (!killAt) {
            EXPECT_EQ(readFile(dir / "shadow.bak"), old);
        }
        RunResult replay = runProgram(renderBinary(), {"-r"}, dir, VIRTUAL_TIMER);
        EXPECT_EQ(replay.status, 0) << replay.out << replay.err;
    }
}

TEST_F(KilledBetweenRenames, AlwaysLeaveACompleteRecording)
{
    struct Case {
        const char *name;
        std::vector<std::string> faults;
    };
    const Case cases[] = {
        {"with links", {}},
        // As a FAT file system refuses them.
        {"links refused (EPERM put in by strace)", {"-e", "inject=link,linkat:error=EPERM"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::path dir = scratch.path() / "here";
        fs::create_directories(dir);
        expectCompleteWhenKilled(dir, c.faults);
    }
}

TEST_F(KilledBetweenRenames, OnAFatFileSystemToo)
{
    std::string why = mountFat();
    if (!why.empty())
        GTEST_SKIP() << why;
    expectCompleteWhenKilled(mountPoint, {});
}

TEST(TwoRuns, EndingAtOnceInOneDirectoryBothKeepACompleteRecording)
{
    std::string missing = straceMissing();
    if (!missing.empty())
        GTEST_SKIP() << missing;
    TempDir dir;
    dir.copyShippedData();
    RunResult first = runProgram(renderBinary(), {}, dir.path(), walkKeys(WALKS[0]));
    ASSERT_EQ(first.status, 0) << first.err;
    // Every rename held back long enough that both runs have written their
    // recordings before either puts its own in place.
    std::vector<std::string> slow = {"-e", "inject=rename,renameat,renameat2:delay_enter=400000"};
    auto a = std::async(std::launch::async, [&] { return runTraced(slow, {}, dir.path(), walkKeys(WALKS[1])); });
    auto b = std::async(std::launch::async, [&] { return runTraced(slow, {}, dir.path(), walkKeys(WALKS[2])); });
    RunResult ra = a.get(), rb = b.get();
    for (const RunResult *r : {&ra, &rb}) {
        EXPECT_EQ(r->status, 0) << r->err;
        for (const std::string &line : lines(r->err))
            EXPECT_EQ(line.find("cannot"), std::string::npos) << line;
    }
    std::vector<std::string> names = namesIn(dir.path() / "walks");
    EXPECT_EQ(names.size(), 3u);
    std::set<std::string> kept;
    for (const std::string &name : names)
        kept.insert(dir.read("walks/" + name));
    std::set<std::string> walked;
    for (const char *keys : WALKS)
        walked.insert(recordingOf(keys));
    EXPECT_EQ(kept, walked) << "each walk complete under its own number";
    std::string last = dir.read("shadow.fil");
    EXPECT_EQ(walked.count(last), 1u) << "shadow.fil is one whole walk";
    EXPECT_EQ(leftBehind(dir.path()), std::vector<std::string>{});
}

// An old recording of 512 MiB (sparse, so quick to make) is replaced by a
// walk run under an address-space limit far below it: compared a chunk at
// a time, it costs no memory, and the backup is a link.
TEST(LargeOldRecording, IsReplacedUnderAMemoryLimit)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory does not start under an address-space limit";
#else
    TempDir dir;
    dir.copyShippedData();
    const uintmax_t size = 512ull << 20;
    dir.write("shadow.fil", "\x10");
    fs::resize_file(dir.path() / "shadow.fil", size);
    RunHooks limit;
    limit.inChild = [] {
        struct rlimit as = {256ul << 20, 256ul << 20};
        setrlimit(RLIMIT_AS, &as);
    };
    RunResult r = runWatched(renderBinary(), {}, dir.path(), walkKeys(WALKS[0]), limit);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(fs::file_size(dir.path() / "shadow.bak"), size);
    EXPECT_EQ(dir.read("shadow.fil"), dir.read("walks/walk_0001.fil"));
    EXPECT_EQ(leftBehind(dir.path()), std::vector<std::string>{});
#endif
}

} // namespace
