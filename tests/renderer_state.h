// The renderer's globals in a known state, for small hand-made worlds:
// tables at the four right angles only, one 64 x 64 wall texture, a clear
// frame buffer and wall cover (test_bsp, test_bitmap); and the painter's
// order, far to near, which the frame's own order must draw as.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../src/render.h"
#include "program_state.h"

// Each kind of strip or floor row this processor can draw, the plain one
// last, and its name for a failure's message.
inline bool hasAvx512()
{
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
}

inline std::vector<WideKind> stripKinds()
{
    if (hasAvx512())
        return {AVX512_WIDE, NOT_WIDE};
    return {NOT_WIDE};
}

inline std::vector<WideKind> floorKinds()
{
    std::vector<WideKind> kinds;
    if (hasAvx512())
        kinds.push_back(AVX512_WIDE);
    if (__builtin_cpu_supports("avx2"))
        kinds.push_back(AVX2_WIDE);
    kinds.push_back(NOT_WIDE);
    return kinds;
}

inline const char *kindName(WideKind kind)
{
    return kind == AVX512_WIDE ? "AVX-512" : kind == AVX2_WIDE ? "AVX2" : "plain";
}

class Renderer : public ProgramState {
protected:
    void SetUp() override
    {
        memset(Sin, 0, sizeof Sin);
        memset(Cos, 0, sizeof Cos);
        Sin[0] = 0, Cos[0] = 65536;
        Sin[90] = 65536, Cos[90] = 0;
        Sin[180] = 0, Cos[180] = -65536;
        Sin[270] = -65536, Cos[270] = 0;
        for (int32_t &c : colCos)
            c = 65536;

        // Exactly sized, so that the sanitizer sees any access past either.
        texels = static_cast<uint8_t *>(malloc(4096));
        for (int i = 0; i < 4096; i++)
            texels[i] = static_cast<uint8_t>(1 + i % 199);
        wall_image = blitbuf{64, 64, texels};
        ScreenBuffer = static_cast<uint8_t *>(calloc(64000, 1));
        clearWallCover();
        // As SetupBitmap finds them for the program.
        stripsWide = stripKinds().front();
        floorWide = floorKinds().front();
        xPos = yPos = 0;
        viewAngle = 0;
        floorStart = 99;
        animate.store(0);
    }

    void TearDown() override
    {
        free(ScreenBuffer);
        free(texels);
    }

    void setWalls(const std::vector<Wall> &list)
    {
        walls = list;
        wallList.count = static_cast<int32_t>(walls.size());
        wallList.walls = walls.data();
    }

    void place(int32_t x, int32_t y, int32_t angle)
    {
        xPos = x * 65536;
        yPos = y * 65536;
        viewAngle = angle;
    }

    bool screenUntouched() const
    {
        for (int i = 0; i < 64000; i++)
            if (ScreenBuffer[i] != 0)
                return false;
        return true;
    }

    static void expectPoly(const Poly &p, const PolyPoint (&want)[4])
    {
        for (int i = 0; i < 4; i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(p.p[i].x, want[i].x);
            EXPECT_EQ(p.p[i].y, want[i].y);
        }
    }

    std::vector<Wall> walls;
    uint8_t *texels = nullptr;
};

// A leaf listing the walls from refs on.
inline BSPNode leafOf(WallRef *refs)
{
    BSPNode n{};
    n.isSplit = 0;
    n.wallRefs = refs;
    return n;
}

// The painter's order: every leaf far to near, each leaf's walls in their
// listed order, each wall drawn over whatever is there (the cover cleared
// before it, so that no wall before it keeps it out).
inline void paintLeaf(BSPNode *leaf)
{
    for (WallRef *r = leaf->wallRefs; r; r = r->next) {
        WallRef one = {r->wall, nullptr};
        BSPNode single = *leaf;
        single.wallRefs = &one;
        clearWallCover();
        renderWalls(&single);
    }
}

inline void paintWalls(BSPNode *root)
{
    floorStart = 99;
    traverseBSP(root, paintLeaf);
}

// A whole frame so: the floor and ceiling on every row but the horizon's
// (nothing covered yet), then the walls over them.
inline void paintFrame(BSPNode *root)
{
    clearWallCover();
    RenderFloorCeiling(&floor_image, &ceiling_image);
    paintWalls(root);
}
