// RENDER_CAPTURE on the real binary: the GIF of a replay holds every frame
// of its PNG capture at the program's rate, and a capture that cannot be
// written is said once while the run goes on.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e.h"
#include "gif_reader.h"

TEST(Gif, ReplayHoldsEveryFrameOfThePngCaptureAtTheProgramsRate)
{
    TempDir dir;
    dir.copyShippedData();
    dir.write("shadow.fil", dir.read("demo.fil"));
    std::filesystem::create_directory(dir.path() / "png");
    RunResult png = runProgram(renderBinary(), {"-r"}, dir.path(), {{"RENDER_TIMER", "1"}, {"RENDER_CAPTURE", "png"}});
    ASSERT_EQ(png.status, 0) << png.err;
    RunResult gifRun = runProgram(renderBinary(), {"-r"}, dir.path(), {{"RENDER_TIMER", "1"}, {"RENDER_CAPTURE", "walk.gif"}});
    ASSERT_EQ(gifRun.status, 0) << gifRun.err;
    EXPECT_EQ(gifRun.out, png.out);

    Gif gif = readGif(dir, "walk.gif");
    ASSERT_TRUE(gif.ok);
    EXPECT_EQ(gif.loop, "0"); // forever
    int frames = 0;
    while (dir.exists("png/frame_" + std::string(5 - std::to_string(frames).size(), '0') + std::to_string(frames) + ".png"))
        frames++;
    ASSERT_GT(frames, 100);
    ASSERT_FALSE(gif.frames.empty());
    EXPECT_EQ(gif.frames.back().start + gif.frames.back().delay, hundredthsAt35(frames));
    for (int k = 0; k < frames; k++) {
        SCOPED_TRACE("frame " + std::to_string(k));
        char name[32];
        snprintf(name, sizeof name, "png/frame_%05d.png", k);
        Capture want = readCapture((dir.path() / name).string());
        ASSERT_TRUE(want.ok);
        const GifFrame *got = shownAt(gif, hundredthsAt35(k));
        ASSERT_NE(got, nullptr);
        ASSERT_EQ(got->index, want.index);
        ASSERT_EQ(got->rgb, want.rgb);
    }
    // The walk moves on every frame: each of them is in the file, 2 or 3 hundredths long.
    EXPECT_EQ(gif.frames.size(), static_cast<size_t>(frames));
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
    RunResult plain = runProgram(renderBinary(), {"-r"}, dir.path(), {{"RENDER_TIMER", "1"}});
    ASSERT_EQ(plain.status, 0) << plain.err;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::create_directory(dir.path() / "cap");
        if (c.fullFile)
            std::filesystem::create_symlink("/dev/full", dir.path() / c.fullFile);
        RunResult r = runProgram(renderBinary(), {"-r"}, dir.path(), {{"RENDER_TIMER", "1"}, {"RENDER_CAPTURE", c.capture}});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, plain.out);
        std::vector<std::string> err = lines(r.err);
        ASSERT_EQ(err.size(), 2u) << r.err;
        EXPECT_EQ(err[0], c.message);
        EXPECT_EQ(err[1].rfind("render: timing ", 0), 0u) << err[1];
        if (c.fullFile)
            std::filesystem::remove(dir.path() / c.fullFile);
    }
}
