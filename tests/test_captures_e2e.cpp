// RENDER_CAPTURE on the real binary, read back with an independent reader
// (Pillow): the GIF of a replay holds every frame of its PNG capture at the
// program's rate; a GIF of a window paced faster than browsers play keeps
// the walk's speed; a capture that cannot be written is said once while the
// run goes on, and one that ends with no frame or is cut short leaves no
// file a reader refuses.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <vector>

#include "e2e.h"
#include "gif_reader.h"

// Two replays of the same walk, one captured as PNG frames and one as a GIF, are compared by time
// rather than by position: for each PNG, the picture the GIF shows at that moment must be equal.
// The size check at the end then rules out merged or extra pictures.
TEST(Gif, ReplayHoldsEveryFrameOfThePngCaptureAtTheProgramsRate)
{
    TempDir dir;
    dir.copyShippedData();
    dir.write("shadow.fil", dir.read("demo.fil"));
    // The program does not make the capture directory itself; a missing one is an error, as the
    // next test expects.
    std::filesystem::create_directory(dir.path() / "png");
    RunResult png = runProgram(renderBinary(), {"-r"}, dir.path(), {{"RENDER_TIMER", "1"}, {"RENDER_CAPTURE", "png"}});
    ASSERT_EQ(png.status, 0) << png.err;
    RunResult gifRun = runProgram(renderBinary(), {"-r"}, dir.path(), {{"RENDER_TIMER", "1"}, {"RENDER_CAPTURE", "walk.gif"}});
    ASSERT_EQ(gifRun.status, 0) << gifRun.err;
    // Equal output shows that both runs took the same walk; without that, comparing their frames
    // would mean nothing.
    EXPECT_EQ(gifRun.out, png.out);

    Gif gif = readGif(dir, "walk.gif");
    ASSERT_TRUE(gif.ok);
    EXPECT_EQ(gif.loop, "0"); // forever
    int frames = 0;
    // Counts upwards from 0 and stops at the first missing number, so a gap in the PNG files
    // shortens the count. The number is padded to five digits: 12 gets three zeros and gives
    // frame_00012.png.
    while (dir.exists("png/frame_" + std::string(5 - std::to_string(frames).size(), '0') + std::to_string(frames) + ".png"))
        frames++;
    ASSERT_GT(frames, 100);
    ASSERT_FALSE(gif.frames.empty());
    // The end of the last picture must be where the frame after it would start, so rounding each
    // delay to whole hundredths may not add up to a drift over the walk.
    EXPECT_EQ(gif.frames.back().start + gif.frames.back().delay, hundredthsAt35(frames));
    for (int k = 0; k < frames; k++) {
        SCOPED_TRACE("frame " + std::to_string(k));
        char name[32];
        snprintf(name, sizeof name, "png/frame_%05d.png", k);
        Capture want = readCapture((dir.path() / name).string());
        ASSERT_TRUE(want.ok);
        const GifFrame *got = shownAt(gif, hundredthsAt35(k));
        ASSERT_NE(got, nullptr);
        // Both the pixels' palette indexes and the palette are compared. The assertions end the
        // test at the first differing frame instead of repeating the failure for all that follow.
        ASSERT_EQ(got->index, want.index);
        ASSERT_EQ(got->rgb, want.rgb);
    }
    // The walk moves on every frame: each of them is in the file, 2 or 3 hundredths long.
    EXPECT_EQ(gif.frames.size(), static_cast<size_t>(frames));
    // At 35 frames a second a frame lasts 100 / 35 = 2.86 hundredths, which a GIF can only
    // approach by mixing delays of 2 and 3.
    for (const GifFrame &f : gif.frames)
        EXPECT_TRUE(f.delay == 2 || f.delay == 3) << f.start;
}

TEST(Gif, CaptureThatCannotBeWrittenIsSaidOnceAndTheRunGoesOn)
{
    struct Case {
        const char *name;
        const char *capture;
        const char *fullFile; // made a link to /dev/full, or none
        const char *message;
    };
    // The message names the file that failed: the GIF itself, or the first frame's file when the
    // capture is a directory. The first two cases fail for want of a directory, the last two when
    // data is written.
    const Case cases[] = {
        {"gif in a missing directory", "missing/walk.gif", nullptr,
         "render: cannot write capture missing/walk.gif: No such file or directory"},
        {"png frames into a missing directory", "missing", nullptr,
         "render: cannot write capture missing/frame_00000.png: No such file or directory"},
        {"gif on a full disk", "walk.gif", "walk.gif", "render: cannot write capture walk.gif: No space left on device"},
        {"png frames on a full disk", "cap", "cap/frame_00000.png",
         "render: cannot write capture cap/frame_00000.png: No space left on device"},
    };
    TempDir dir;
    dir.copyShippedData();
    dir.write("shadow.fil", dir.read("demo.fil"));
    // A run without any capture gives the output that each failing capture must leave unchanged.
    RunResult plain = runProgram(renderBinary(), {"-r"}, dir.path(), {{"RENDER_TIMER", "1"}});
    ASSERT_EQ(plain.status, 0) << plain.err;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Needed before the link below can be placed in cap/. On later passes the directory exists
        // already, which create_directory does not treat as an error.
        std::filesystem::create_directory(dir.path() / "cap");
        // /dev/full can be opened but refuses every write with ENOSPC, so this stands in for a
        // full disk without filling one.
        if (c.fullFile)
            std::filesystem::create_symlink("/dev/full", dir.path() / c.fullFile);
        RunResult r = runProgram(renderBinary(), {"-r"}, dir.path(), {{"RENDER_TIMER", "1"}, {"RENDER_CAPTURE", c.capture}});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, plain.out);
        std::vector<std::string> err = lines(r.err);
        // One message and the timing line, although every later frame could have failed as well.
        // Stopping here also keeps err[1] from being read when there is no such line.
        ASSERT_EQ(err.size(), 2u) << r.err;
        EXPECT_EQ(err[0], c.message);
        EXPECT_EQ(err[1].rfind("render: timing ", 0), 0u) << err[1];
        // Removes the link, not /dev/full, so that the next case starts without it; a link that is
        // already gone is no error.
        if (c.fullFile)
            std::filesystem::remove(dir.path() / c.fullFile);
    }
}

namespace fs = std::filesystem;

namespace {

// The demo walk replayed in a fresh world directory, its frames as PNG
// files in png/ for reference.
struct Demo {
    TempDir dir;
    // The constructor does not check this run, so a test must assert that its status is 0 before
    // relying on the output or on frames.
    RunResult png;
    int frames = 0;

    Demo()
    {
        dir.copyShippedData();
        dir.write("shadow.fil", dir.read("demo.fil"));
        fs::create_directory(dir.path() / "png");
        png = run({{"RENDER_CAPTURE", "png"}});
        frames = static_cast<int>(readCaptures(dir.path() / "png").size());
    }

    RunResult run(std::map<std::string, std::string> env, const RunHooks &hooks = {}) const
    {
        // Set on this call's own copy of the environment, and after the caller's entries, so every
        // run of a Demo has the same timer setting and can be compared with png.
        env["RENDER_TIMER"] = "1";
        return runWatched(renderBinary(), {"-r"}, dir.path(), env, hooks);
    }
};

} // namespace

TEST(GifOfTheWindow, PacedAt140FramesASecondPlaysAtTheWalksSpeed)
{
    Demo demo;
    ASSERT_EQ(demo.png.status, 0) << demo.png.err;
    ASSERT_GT(demo.frames, 100);
    // SDL's dummy driver provides a window without a display. LSAN_OPTIONS matters only to a build
    // with LeakSanitizer: it names the suppressions file and keeps the list of matched
    // suppressions from being printed.
    RunResult r = demo.run({{"RENDER_VIDEO", ""},
                            {"DISPLAY", "dummy"},
                            {"SDL_VIDEODRIVER", "dummy"},
                            {"LSAN_OPTIONS", "print_suppressions=0:suppressions=" +
                                                 (sourceDir() / "tests" / "data" / "sdl-leaks.supp").string()},
                            {"RENDER_FPS", "140"},
                            {"RENDER_CAPTURE", "walk.gif"}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, demo.png.out) << "the same walk";

    char last[32];
    snprintf(last, sizeof last, "png/frame_%05d.png", demo.frames - 1);
    // Pillow gives each delay in milliseconds. After the loop the image stands at its last
    // picture, which is compared as RGB so that a different palette order does not matter. The
    // output is 1 or 0 for that comparison, then the delays.
    demo.dir.write("delays.py", "import sys\n"
                                "from PIL import Image\n"
                                "im = Image.open('walk.gif')\n"
                                "delays = []\n"
                                "for i in range(im.n_frames):\n"
                                "    im.seek(i)\n"
                                "    delays.append(im.info['duration'])\n"
                                "end = im.convert('RGB').tobytes() == Image.open(sys.argv[1]).convert('RGB').tobytes()\n"
                                "print(int(end), *delays)\n");
    RunResult py = runProgram("/usr/bin/python3", {"delays.py", last}, demo.dir.path());
    ASSERT_EQ(py.status, 0) << py.err;
    std::istringstream in(py.out);
    int endsOnTheLastFrame = 0, ms = 0, total = 0;
    std::vector<int> delays;
    in >> endsOnTheLastFrame;
    while (in >> ms) {
        // Browsers slow down pictures with delays under 2 hundredths. At 140 frames a second a
        // frame lasts only 0.71 hundredths, so frames have to share a picture.
        EXPECT_GE(ms, 20) << "frame " << delays.size();
        EXPECT_EQ(ms % 10, 0) << "frame " << delays.size();
        delays.push_back(ms);
        total += ms / 10;
    }
    EXPECT_TRUE(endsOnTheLastFrame) << "the GIF's last picture is the walk's last frame";
    // The whole length may be off by one rounding only, not by one per picture: 200 frames last
    // 142.86 hundredths, so 143 passes and 142 does not.
    EXPECT_LE(std::abs(total - demo.frames * 100.0 / 140), 0.5) << total << " hundredths for " << demo.frames << " frames";
    EXPECT_LT(delays.size(), static_cast<size_t>(demo.frames)) << "frames merged";
    // Bounds the merging from the other side: pictures may last about 3 hundredths on average, so
    // a total of 143 needs at least 47 of them.
    EXPECT_GE(delays.size(), static_cast<size_t>(total / 3)) << "no more merged than the shortest delay asks";
}

namespace {

// Every file in dir as Pillow reads it to its end: "name frames" a line,
// or "name refused".
std::string readEach(const TempDir &at, const fs::path &dir)
{
    // The script is written to at, outside the directory it lists, so it does not appear in its
    // own result. Opening a picture reads little more than its header; load() decodes the pixels,
    // which is what exposes a file that was cut off. An empty directory gives an empty string.
    at.write("each.py", "import os, sys\n"
                        "from PIL import Image\n"
                        "for name in sorted(os.listdir(sys.argv[1])):\n"
                        "    try:\n"
                        "        im = Image.open(os.path.join(sys.argv[1], name))\n"
                        "        for i in range(getattr(im, 'n_frames', 1)):\n"
                        "            im.seek(i)\n"
                        "            im.load()\n"
                        "        print(name, getattr(im, 'n_frames', 1))\n"
                        "    except Exception:\n"
                        "        print(name, 'refused')\n");
    RunResult r = runProgram("/usr/bin/python3", {"each.py", dir.string()}, at.path());
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// The fixed width makes the sorted listing of readEach follow the frame numbers.
std::string frameName(int k)
{
    char name[32];
    snprintf(name, sizeof name, "frame_%05d.png", k);
    return name;
}

// A cut-short capture: the frames written before the cut are those of the
// reference, each whole; the one cut is not there, nor any GIF.
void expectCutShort(const Demo &demo, const RunResult &r, const fs::path &at, const std::string &capture,
                    const std::string &reason)
{
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, demo.png.out) << "the run goes on";
    std::vector<std::string> err = lines(r.err);
    ASSERT_EQ(err.size(), 2u) << r.err;
    std::string listing = readEach(demo.dir, at);
    // The length is tested first because compare() throws when its start lies beyond the end of
    // the string.
    if (capture.size() > 4 && capture.compare(capture.size() - 4, 4, ".gif") == 0) {
        EXPECT_EQ(err[0], "render: cannot write capture " + capture + ": " + reason);
        EXPECT_EQ(listing, "") << "no GIF that a reader refuses";
        return;
    }
    std::vector<std::string> kept = lines(listing);
    // Frames are numbered from 0, so the number of files kept is also the number of the frame that
    // was cut: with 12 files kept, 0 to 11 are whole and the message must name frame_00012.png.
    int cut = static_cast<int>(kept.size());
    ASSERT_LT(cut, demo.frames) << "the capture was not cut short";
    EXPECT_EQ(err[0], "render: cannot write capture " + capture + "/" + frameName(cut) + ": " + reason);
    for (int k = 0; k < cut; k++) {
        SCOPED_TRACE(frameName(k));
        // Checks the name as well as the single readable picture, so a gap in the numbers or a
        // refused file fails here.
        EXPECT_EQ(kept[k], frameName(k) + " 1");
        Capture got = readCapture((at / frameName(k)).string());
        Capture want = readCapture((demo.dir.path() / "png" / frameName(k)).string());
        EXPECT_TRUE(got.ok && want.ok && got.index == want.index && got.rgb == want.rgb);
    }
}

// A file system of a few pages for as long as the object lives, in a mount
// namespace of this process's own. A user namespace would do for a user who
// may not mount, but it would change who this process is for every later test.
class SmallFileSystem {
public:
    // A failure does not throw: it leaves the reason in why_ and nothing mounted, so the caller
    // must ask whyNot() before using the directory. The process stays in its new mount namespace
    // after the object is gone.
    SmallFileSystem(const fs::path &at, const char *size) : at_(at)
    {
        fs::create_directory(at);
        if (unshare(CLONE_NEWNS) != 0) {
            why_ = std::string("no mount namespace: ") + strerror(errno);
            return;
        }
        std::string options = std::string("size=") + size;
        // The mounts are made private first, since a new namespace can still share mount events
        // with the old one and the tmpfs would then show up outside. If this step fails, the tmpfs
        // is not mounted.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            why_ = std::string("no tmpfs: ") + strerror(errno);
            return;
        }
        mounted_ = true;
    }
    ~SmallFileSystem()
    {
        // MNT_DETACH takes the mount out of the tree at once even if something still uses it. The
        // directory itself remains, and is free for the next mount.
        if (mounted_)
            umount2(at_.c_str(), MNT_DETACH);
    }
    // A copy would unmount the same directory a second time.
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    // Empty when mounted, else why not.
    const std::string &whyNot() const { return why_; }

private:
    fs::path at_;
    std::string why_;
    bool mounted_ = false;
};

size_t fileSize(const fs::path &path)
{
    std::error_code ec;
    return static_cast<size_t>(fs::file_size(path, ec));
}

} // namespace

TEST(CaptureWithoutFrames, LeavesNoFileAndSaysSo)
{
    struct Case {
        const char *name;
        const char *capture;
    };
    const Case cases[] = {
        {"gif", "walk.gif"},
        {"png frames", "cap"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.copyShippedData();
        fs::remove(dir.path() / "wall.pcx"); // the run ends before its first frame
        // Made for the GIF case too, because both checks at the end run for both cases.
        fs::create_directory(dir.path() / "cap");
        RunResult r = runProgram(renderBinary(), {}, dir.path(), {{"RENDER_CAPTURE", c.capture}});
        EXPECT_EQ(r.status, 255) << r.out << r.err;
        EXPECT_NE(r.err.find(std::string("render: no capture ") + c.capture + ": the run ended before its first frame\n"),
                  std::string::npos)
            << r.err;
        EXPECT_FALSE(dir.exists("walk.gif"));
        EXPECT_TRUE(fs::is_empty(dir.path() / "cap"));
    }
}

TEST(CaptureCutShort, ByAFileSizeLimitLeavesOnlyWholeFiles)
{
    Demo demo;
    ASSERT_EQ(demo.png.status, 0) << demo.png.err;
    // The limit lets the first frame's PNG through and stops the first larger one.
    size_t firstFrame = fileSize(demo.dir.path() / "png" / frameName(0));
    ASSERT_GT(firstFrame, 0u);
    struct Case {
        const char *name;
        const char *capture;
        size_t limit;
    };
    const Case cases[] = {
        {"gif", "cut/walk.gif", 64 << 10},
        {"png frames", "cut", firstFrame},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Files left by the case before would be counted as frames of this one.
        fs::remove_all(demo.dir.path() / "cut");
        fs::create_directory(demo.dir.path() / "cut");
        RunHooks limit;
        // The limit is meant for the program alone; set in the test process, it would also stop
        // the test's own writes. A write beyond it fails with EFBIG, the "File too large" expected
        // below.
        limit.inChild = [&c] {
            rlimit fsize{c.limit, c.limit};
            setrlimit(RLIMIT_FSIZE, &fsize);
        };
        RunResult r = demo.run({{"RENDER_CAPTURE", c.capture}}, limit);
        expectCutShort(demo, r, demo.dir.path() / "cut", c.capture, "File too large");
    }
}

TEST(CaptureCutShort, ByAFullFileSystemLeavesOnlyWholeFiles)
{
    Demo demo;
    ASSERT_EQ(demo.png.status, 0) << demo.png.err;
    const char *const captures[] = {"small/walk.gif", "small"};
    for (const char *capture : captures) {
        SCOPED_TRACE(capture);
        // Made anew on each pass and unmounted at its end, so the second capture starts with an
        // empty file system. The files have to be examined before then, as they vanish with the
        // mount.
        SmallFileSystem small(demo.dir.path() / "small", "160k");
        if (!small.whyNot().empty())
            GTEST_SKIP() << "needs a tmpfs of 160 KiB of its own: " << small.whyNot();
        RunResult r = demo.run({{"RENDER_CAPTURE", capture}});
        expectCutShort(demo, r, demo.dir.path() / "small", capture, "No space left on device");
    }
}
