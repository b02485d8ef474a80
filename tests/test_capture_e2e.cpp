// Captures of the real program, read back with an independent reader
// (Pillow): a GIF of a window paced faster than browsers play, and captures
// that end with no frame or are cut short, which leave no file a reader
// refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>

#include "e2e.h"

namespace {

// The demo walk replayed in a fresh world directory, its frames as PNG
// files in png/ for reference.
struct Demo {
    TempDir dir;
    RunResult png;
    int frames = 0;

    Demo()
    {
        dir.copyShippedData();
        dir.write("shadow.fil", dir.read("demo.fil"));
        std::filesystem::create_directory(dir.path() / "png");
        png = run({{"RENDER_CAPTURE", "png"}});
        frames = static_cast<int>(readCaptures(dir.path() / "png").size());
    }

    RunResult run(std::map<std::string, std::string> env, const RunHooks &hooks = {}) const
    {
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
    RunResult r = demo.run({{"RENDER_VIDEO", ""}, {"DISPLAY", "dummy"}, {"SDL_VIDEODRIVER", "dummy"},
                            {"RENDER_FPS", "140"}, {"RENDER_CAPTURE", "walk.gif"}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, demo.png.out) << "the same walk";

    char last[32];
    snprintf(last, sizeof last, "png/frame_%05d.png", demo.frames - 1);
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
        EXPECT_GE(ms, 20) << "frame " << delays.size();
        EXPECT_EQ(ms % 10, 0) << "frame " << delays.size();
        delays.push_back(ms);
        total += ms / 10;
    }
    EXPECT_TRUE(endsOnTheLastFrame) << "the GIF's last picture is the walk's last frame";
    EXPECT_LE(std::abs(total - demo.frames * 100.0 / 140), 0.5) << total << " hundredths for " << demo.frames << " frames";
    EXPECT_LT(delays.size(), static_cast<size_t>(demo.frames)) << "frames merged";
    EXPECT_GE(delays.size(), static_cast<size_t>(total / 3)) << "no more merged than the shortest delay asks";
}
