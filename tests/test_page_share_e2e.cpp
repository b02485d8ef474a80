// The page's links, kept walks and captures (tests/sharepage.py drives
// headless Chromium) beside the native program: a walk's link opened in a
// fresh tab replays the native replay's frames, a world's link walks that
// world as the native program walks it, a walk stays kept when its tab is
// closed, and the page's GIF and screenshot are the native program's
// frames, GIF frame for frame and delay for delay. Skipped, saying so,
// when emscripten or chromium is not installed.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e.h"
#include "gif_reader.h"
#include "page_e2e.h"

namespace fs = std::filesystem;

namespace {

// The driver's scenario; what the page gave in dir/page/.
RunResult drivePage(const TempDir &dir, const std::string &scenario, std::vector<std::string> extra = {})
{
    // The script reads its arguments by position: the built page, the directory for what it gives,
    // the scenario, then the keys of the walk. These are the same WALK keys that native() hands to
    // render, which is what makes the two sides comparable.
    std::vector<std::string> args = {(sourceDir() / "tests" / "sharepage.py").string(),
                                     (sourceDir() / "build-web").string(), (dir.path() / "page").string(),
                                     scenario, WALK};
    // What a scenario needs besides goes last, as the gallery's directory does for "world", so the
    // fixed arguments keep their places.
    args.insert(args.end(), extra.begin(), extra.end());
    return runProgram("/usr/bin/python3", args, dir.path(), {}, 180);
}

// A native run in dir with the virtual timer, its frames captured into
// dir/capDir (PNG) or to dir/NAME.gif.
RunResult native(const TempDir &dir, const std::vector<std::string> &args, const std::string &capture,
                 bool keys = false)
{
    std::map<std::string, std::string> env = {{"RENDER_TIMER", "1"},
                                              {"RENDER_CAPTURE", (dir.path() / capture).string()}};
    // Only a live walk gets keys; the replays take their movement from the file named after -r.
    if (keys)
        env["RENDER_KEYS"] = WALK;
    // A dot in the name tells a file from a directory: "walk.gif" is left for render to write,
    // while "cap" or "replay" is made here, before the run that captures into it.
    if (capture.find('.') == std::string::npos)
        fs::create_directory(dir.path() / capture);
    return runProgram(renderBinary(), args, dir.path(), env, 120);
}

// Each captured frame's colours, 3 bytes a pixel.
std::vector<std::vector<uint8_t>> colours(const fs::path &captures)
{
    std::vector<std::vector<uint8_t>> frames;
    for (const Capture &c : readCaptures(captures)) {
        // A frame is 320 x 200 = 64000 pixels. A capture that isn't ok stays all zeros but is
        // still pushed, so positions in the result match those of the captures.
        std::vector<uint8_t> rgb(3 * 64000);
        // Each pixel's index picks three bytes of the capture's palette: if pixel 2 has index 5,
        // palette bytes 15 to 17 go to bytes 6 to 8. Comparing colours rather than indices lets
        // frames be held against pictures that carry no such palette.
        for (int i = 0; i < 64000 && c.ok; i++)
            for (int k = 0; k < 3; k++)
                rgb[3 * i + k] = c.rgb[3 * c.index[i] + k];
        frames.push_back(rgb);
    }
    return frames;
}

// A picture the driver wrote as "W H\n" and its colours.
std::vector<uint8_t> pictureColours(const TempDir &dir, const std::string &name)
{
    std::string raw = dir.read(name);
    // With the header "320 200" the newline is at 7 and the colours begin at byte 8. Without a
    // newline the result is empty, since end + 1 would wrap round to 0 and take the header for
    // colours.
    size_t end = raw.find('\n');
    EXPECT_EQ(raw.substr(0, end), "320 200") << name;
    return end == std::string::npos ? std::vector<uint8_t>() : std::vector<uint8_t>(raw.begin() + end + 1, raw.end());
}

// An ASSERT in here returns from this helper only; the test that called it goes on, though it's
// marked failed.
void expectSameGif(const Gif &page, const Gif &native)
{
    ASSERT_TRUE(page.ok && native.ok);
    EXPECT_EQ(page.loop, native.loop) << "looping";
    // Equal counts must hold before the loop, which indexes both lists by the same i.
    ASSERT_EQ(page.frames.size(), native.frames.size()) << "frames";
    for (size_t i = 0; i < page.frames.size(); i++) {
        SCOPED_TRACE("GIF frame " + std::to_string(i));
        EXPECT_EQ(page.frames[i].start, native.frames[i].start);
        EXPECT_EQ(page.frames[i].delay, native.frames[i].delay);
        ASSERT_EQ(page.frames[i].colours, native.frames[i].colours) << "the picture";
    }
}

} // namespace

TEST_F(WebPage, AWalkIsKeptSharedAndReplayedFromItsLinkAndGivesTheNativeGifAndScreenshot)
{
    TempDir dir;
    dir.copyShippedData();
    // The live walk comes first because the replays below, and the recording read after them, use
    // shadow.fil from this directory.
    RunResult walked = native(dir, {}, "cap", true);
    ASSERT_EQ(walked.status, 0) << walked.err;
    std::vector<std::vector<uint8_t>> walkFrames = colours(dir.path() / "cap");
    // Keeps the comparisons from passing on a walk that hardly ran, and makes walkFrames.back()
    // below valid.
    ASSERT_GT(walkFrames.size(), 80u);
    RunResult replayed = native(dir, {"-r", "shadow.fil"}, "replay");
    ASSERT_EQ(replayed.status, 0) << replayed.err;
    RunResult gif = native(dir, {"-r", "shadow.fil"}, "walk.gif");
    ASSERT_EQ(gif.status, 0) << gif.err;
    const std::string recording = dir.read("shadow.fil");

    RunResult page = drivePage(dir, "walk");
    ASSERT_EQ(page.status, 0) << page.out << page.err << dir.read("page/console.txt");
    ASSERT_EQ(dir.read("page/walk/shadow.fil"), recording) << "the page's walk is the native one";

    std::string link = dir.read("page/link.txt");
    EXPECT_NE(link.find("/index.html#v1."), std::string::npos) << link;
    EXPECT_EQ(link.find('?'), std::string::npos) << "the walk's query stays out of its link: " << link;
    expectSameFrames(dir.read("page/link/frames.txt"), captureLines(dir.path() / "replay"),
                     "the link opened in a fresh tab against the native replay");
    EXPECT_EQ(lines(dir.read("page/link/stdout.txt")), lines(replayed.out));

    EXPECT_EQ(lines(dir.read("page/kept.txt")), std::vector<std::string>{"1"})
        << "the walk kept, once; neither its GIF's replay nor the demo's";
    EXPECT_EQ(dir.read("page/kept_1.fil"), recording) << "kept after its tab was closed";

    expectSameGif(readGif(dir, "page/walk.gif"), readGif(dir, "walk.gif"));
    EXPECT_EQ(pictureColours(dir, "page/shot.rgb"), walkFrames.back()) << "the screenshot after the walk";

    // The refusal is checked in two parts, its start and its limit, because the link's length
    // between them isn't fixed here.
    std::string refused = dir.read("page/toolong.txt");
    EXPECT_EQ(refused.rfind("refused: the link would be ", 0), 0u) << refused;
    EXPECT_NE(refused.find("browsers take 1048576 at most"), std::string::npos) << refused;
}

TEST_F(WebPage, AWorldsLinkOpensThatWorldAloneOrWithItsWalk)
{
    TempDir dir;
    dir.copyShippedData();
    const fs::path gallery = sourceDir() / "worlds" / "gallery";
    // Laid over the shipped data, so this must follow copyShippedData(); without
    // overwrite_existing, copy_file would throw on a name already there.
    for (const char *name : {"render.cfg", "wall.dat", "tree.dat", "demo.fil"})
        fs::copy_file(gallery / name, dir.path() / name, fs::copy_options::overwrite_existing);
    RunResult walked = native(dir, {}, "walk", true);
    ASSERT_EQ(walked.status, 0) << walked.err;
    RunResult replayed = native(dir, {"-r", "demo.fil"}, "replay");
    ASSERT_EQ(replayed.status, 0) << replayed.err;

    RunResult page = drivePage(dir, "world", {gallery.string()});
    ASSERT_EQ(page.status, 0) << page.out << page.err << dir.read("page/console.txt");
    struct Case {
        const char *what, *pageDir, *nativeCapture;
        // A reference, so the runs must outlive the cases; both are locals of this test declared
        // earlier.
        const RunResult &run;
    };
    const Case cases[] = {
        {"the world's link walked", "world-walk", "walk", walked},
        {"the link of the world and its demo", "world-replay", "replay", replayed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string at = std::string("page/") + c.pageDir + "/";
        expectSameFrames(dir.read(at + "frames.txt"), captureLines(dir.path() / c.nativeCapture), c.what);
        EXPECT_EQ(lines(dir.read(at + "stdout.txt")), lines(c.run.out)) << "down to the end position";
    }
    // Two numbers in this order: the link of the world alone, then the one that also carries its
    // walk, which must be longer.
    std::istringstream lengths(dir.read("page/lengths.txt"));
    size_t alone = 0, withWalk = 0;
    ASSERT_TRUE(lengths >> alone >> withWalk);
    EXPECT_LT(alone, withWalk);
}

TEST_F(WebPage, TheWindowsKeysGiveAGifOfTheWalksFramesAndAScreenshotOfThePicture)
{
    TempDir dir;
    dir.copyShippedData();
    RunResult walked = native(dir, {}, "cap", true);
    ASSERT_EQ(walked.status, 0) << walked.err;
    std::vector<std::vector<uint8_t>> frames = colours(dir.path() / "cap");

    RunResult page = drivePage(dir, "keys");
    ASSERT_EQ(page.status, 0) << page.out << page.err << dir.read("page/console.txt");
    expectSameFrames(dir.read("page/keys/frames.txt"), captureLines(dir.path() / "cap"), "the paced walk");
    EXPECT_NE(dir.read("page/keys/stderr.txt").find("render: recorded render_0000.gif (Ctrl+Shift+F5 records another)"),
              std::string::npos)
        << dir.read("page/keys/stderr.txt");

    // Each GIF frame is a frame of the walk, later than the one before, and
    // starts when the pacing (35 a second) shows it after the first.
    Gif gif = readGif(dir, "page/keys/render_0000.gif");
    ASSERT_TRUE(gif.ok);
    EXPECT_EQ(gif.loop, "0") << "looping for ever";
    ASSERT_GE(gif.frames.size(), 5u) << "0.6 s of a walk at 35 frames a second";
    // first is the walk frame that the GIF opens with, and at is where the next search begins. If
    // GIF frames match walk frames 3, 4 and 6, their offsets are 0, 1 and 3, and the third must
    // start at hundredthsAt35(3).
    size_t first = 0, at = 0;
    for (size_t k = 0; k < gif.frames.size(); k++) {
        SCOPED_TRACE("GIF frame " + std::to_string(k));
        // Walk frames the GIF lacks are skipped. The bound is tested first, so a picture found
        // nowhere leaves at equal to the size and the ASSERT below stops before it is used.
        while (at < frames.size() && frames[at] != gif.frames[k].colours)
            at++;
        ASSERT_LT(at, frames.size()) << "a picture the walk never showed";
        if (k == 0)
            first = at;
        EXPECT_EQ(gif.frames[k].start, hundredthsAt35(static_cast<int>(at - first)));
        // Steps past the match, so the same walk frame can't serve two GIF frames and one out of
        // order isn't found.
        at++;
    }

    std::vector<uint8_t> shot = pictureColours(dir, "page/keys/render_0000.rgb");
    EXPECT_EQ(shot, pictureColours(dir, "page/keys/canvas.rgb")) << "the paused picture on the page";
    bool walkFrame = false;
    // at - 1 is the walk frame matched by the GIF's last one, so a screenshot equal to that frame
    // is accepted too. The GIF has at least five frames by now, so at can't be 0.
    for (size_t i = at - 1; i < frames.size() && !walkFrame; i++)
        walkFrame = frames[i] == shot;
    EXPECT_TRUE(walkFrame) << "the screenshot is a frame of the walk, after the GIF's";
}
