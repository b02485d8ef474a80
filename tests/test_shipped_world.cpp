// The shipped world as the program loads it, in this process: the tables
// hold the mathematics, and the textures share one rich palette.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "../pc/machine.h"
#include "../pc/pc.h"
#include "../src/render.h"
#include "e2e.h"
#include "program_state.h"

namespace {

using Bytes = std::vector<uint8_t>;

const char *TEXTURES[] = {"wall.pcx", "floor.pcx", "ceiling.pcx"};

// The shipped tables, loaded as the program loads them.
class ShippedTables : public ProgramState {
protected:
    void SetUp() override
    {
        dir.copyShippedData();
        char *cwd = getcwd(nullptr, 0);
        saved = cwd;
        free(cwd);
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        startEmpty();
        ::Setup();
        SetupTables();
    }
    void TearDown() override
    {
        releaseLoaded();
        EXPECT_EQ(chdir(saved.c_str()), 0);
    }
    TempDir dir;
    std::string saved;
};

TEST_F(ShippedTables, HoldTheMathematics)
{
    EXPECT_EQ(Sin[0], 0);
    EXPECT_EQ(Cos[0], 65536);
    EXPECT_EQ(Sin[90], 65536);
    EXPECT_EQ(Cos[90], 0);
    EXPECT_EQ(Sin[30], 32768);
    EXPECT_EQ(Cos[180], -65536);
    EXPECT_EQ(Sin[270], -65536);
    for (int a = 0; a < 360; a++) {
        double r = a * M_PI / 180;
        ASSERT_NEAR(Sin[a], std::sin(r) * 65536, 0.5) << a;
        ASSERT_NEAR(Cos[a], std::cos(r) * 65536, 0.5) << a;
    }
    // Finite where the tangent is infinite, the tangent elsewhere.
    EXPECT_EQ(Tan[90], INT32_MAX);
    EXPECT_EQ(Tan[45], 65536);
    EXPECT_EQ(Tan[135], -65536);
    // 65536 at the centre, falling towards both edges, mirrored.
    EXPECT_EQ(colCos[160], 65536);
    EXPECT_EQ(colCos[159], 65536);
    EXPECT_LT(colCos[319], colCos[200]);
    for (int i = 1; i < 160; i++) {
        ASSERT_LE(colCos[160 + i], colCos[160 + i - 1]) << i;
        ASSERT_EQ(colCos[159 - i], colCos[160 + i]) << i;
    }
    // Column 160 + i sees x / z = i / 277: the cosine of that ray's angle.
    EXPECT_NEAR(colCos[319], 65536 * std::cos(std::atan(159.0 / 277)), 0.5);
}

// Every wall end within WORLD_SPAN_LIMIT of the viewer keeps the view-cone
// cut's numerators, 591 * 1024 * |z| + 1024 * 1024 * |x|, inside 32 bits
// for every heading, with the view transform as the renderer rounds it.
TEST_F(ShippedTables, WorldSpanLimitKeepsTheCutIn32Bits)
{
    auto worst = [](int d) {
        int64_t most = 0;
        for (int a = 0; a < 360; a++) {
            int64_t s = Sin[a], c = Cos[a];
            for (int dx = -d; dx <= d; dx++) {
                int dyEdge = static_cast<int>(std::sqrt(double(d) * d - double(dx) * dx));
                for (int dy : {dyEdge, dyEdge - 1, -dyEdge, 1 - dyEdge}) {
                    if (int64_t(dx) * dx + int64_t(dy) * dy > int64_t(d) * d)
                        continue;
                    int64_t x = ((dx * c) >> 16) - ((dy * s) >> 16);
                    int64_t z = ((dx * s) >> 16) + ((dy * c) >> 16);
                    most = std::max<int64_t>(most, 605184 * std::llabs(z) + 1048576 * std::llabs(x));
                }
            }
        }
        return most;
    };
    EXPECT_LE(worst(WORLD_SPAN_LIMIT), INT32_MAX);
    EXPECT_GT(worst(WORLD_SPAN_LIMIT + 1), INT32_MAX) << "the limit is as wide as it can be";
}

} // namespace

TEST(ShippedTextures, ShareOnePaletteAndOneIsResampled)
{
    PcConfig config;
    config.virtualTicks = 0;
    pc_boot(config);
    Bytes shared;
    bool larger = false;
    for (const char *name : TEXTURES) {
        SCOPED_TRACE(name);
        blitbuf b = {};
        ASSERT_EQ(load_blitbufPCX((sourceDir() / "data" / name).c_str(), &b), 1);
        EXPECT_EQ(b.width, b.height);
        EXPECT_EQ(b.width % 64, 0);
        larger = larger || b.width > 64;
        Bytes pal(vga_pal, vga_pal + 768);
        if (shared.empty())
            shared = pal;
        EXPECT_EQ(pal, shared);
        // Rich: most of the palette is in use, and every entry differs from the others.
        std::vector<bool> used(256);
        for (size_t i = 0; i < size_t(b.width) * b.height; i++)
            used[b.pixels[i]] = true;
        EXPECT_GE(std::count(used.begin(), used.end(), true), 24);
        clear_blitbuf(&b);
    }
    EXPECT_TRUE(larger);
    for (int i = 0; i < 256; i++)
        for (int j = i + 1; j < 256; j++)
            ASSERT_NE(memcmp(&shared[3 * i], &shared[3 * j], 3), 0) << "entries " << i << " and " << j;
}
