/*
 * Has a Python script decode a GIF with Pillow and write each composed frame's pixels to numbered
 * files, then gathers them into a Gif. The script's standard output carries the loop value, the
 * frame count and one line of times and box per frame, which readGif parses in step with those
 * files.
 */
#include "gif_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace {

const char *const READER = R"(
import sys
from PIL import Image, GifImagePlugin
GifImagePlugin.LOADING_STRATEGY = GifImagePlugin.LoadingStrategy.RGB_AFTER_DIFFERENT_PALETTE_ONLY
im = Image.open(sys.argv[1])
print(im.info.get('loop'), im.n_frames)
start = 0
for i in range(im.n_frames):
    im.seek(i)
    delay = im.info['duration'] // 10
    print(start, delay, *im.dispose_extent)
    start += delay
    with open('%s/gif_%d.idx' % (sys.argv[2], i), 'wb') as f:
        if im.mode == 'P':
            f.write(im.tobytes() + bytes(im.getpalette()[:768]))
    with open('%s/gif_%d.rgb' % (sys.argv[2], i), 'wb') as f:
        f.write(im.convert('RGB').tobytes())
)";

} // namespace

Gif readGif(const TempDir &dir, const std::string &name)
{
    Gif gif;
    dir.write("reader.py", READER);
    RunResult r = runProgram("/usr/bin/python3", {"reader.py", name, dir.path().string()}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    std::istringstream in(r.out);
    size_t count = 0;
    // The loop is taken as a word because Python prints None for a GIF without one.
    if (r.status != 0 || !(in >> gif.loop >> count))
        return gif;
    for (size_t i = 0; i < count; i++) {
        GifFrame f;
        f.box.resize(4);
        in >> f.start >> f.delay >> f.box[0] >> f.box[1] >> f.box[2] >> f.box[3];
        std::string raw = dir.read("gif_" + std::to_string(i) + ".idx");
        // The file is empty when the frame is no longer in palette mode; index and rgb then stay
        // empty too.
        if (raw.size() == 64000 + 768) {
            f.index.assign(raw.begin(), raw.begin() + 64000);
            f.rgb.assign(raw.begin() + 64000, raw.end());
        }
        std::string colours = dir.read("gif_" + std::to_string(i) + ".rgb");
        f.colours.assign(colours.begin(), colours.end());
        gif.frames.push_back(f);
    }
    // One unreadable number fails the stream for good, so ok covers all the frame lines.
    gif.ok = static_cast<bool>(in);
    return gif;
}

const GifFrame *shownAt(const Gif &gif, int at)
{
    for (const GifFrame &f : gif.frames)
        if (f.start <= at && at < f.start + f.delay)
            return &f;
    return nullptr;
}

// Rounds from the frame number, so errors do not add up: frame 1 is 2.86, giving 3, and frame 2 is
// 5.71, giving 6.
int hundredthsAt35(int frame)
{
    return static_cast<int>(std::lround(frame * 100.0 / 35));
}

