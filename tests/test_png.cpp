// The PNG writer of captures and screenshots, read back with an independent
// reader (Pillow).
#include <gtest/gtest.h>

#include <string>

#include "../pc/desktop/capture_writer.h"
#include "../pc/machine.h"
#include "e2e.h"

// Writes a 320x200 indexed picture with pc_write_png and has a Python script print its mode, size,
// one palette entry and two corner pixels. The printed line must match exactly, which checks that
// indices pass unchanged while the palette grows from 6 to 8 bits.
TEST(Capture, PngKeepsIndicesAndScalesThePalette)
{
    TempDir dir;
    static uint8_t pixels[64000];
    for (int i = 0; i < 64000; i++)
        pixels[i] = static_cast<uint8_t>(i % 251);
    // Only entry 1, bytes 3 to 5, is not black; its three components differ, so swapped channels
    // would show.
    uint8_t dac[768] = {};
    dac[3] = 63;
    dac[4] = 31;
    dac[5] = 1;
    std::string path = (dir.path() / "f.png").string();
    ASSERT_TRUE(pc_write_png(path, pixels, dac));
    // Read it back with an independent reader.
    std::string script = "from PIL import Image\n"
                         "im = Image.open('" + path + "')\n"
                         "p = im.getpalette()\n"
                         "print(im.mode, im.size[0], im.size[1], p[3], p[4], p[5], "
                         "im.getpixel((0, 0)), im.getpixel((319, 199)))\n";
    dir.write("check.py", script);
    RunResult r = runProgram("/usr/bin/python3", {(dir.path() / "check.py").string()}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // 63 -> 255, 31 -> 125 (31 * 255 / 63 = 125.48), 1 -> 4; pixel 63999 is 63999 % 251.
    EXPECT_EQ(r.out, "P 320 200 255 125 4 0 " + std::to_string(63999 % 251) + "\n");
}
