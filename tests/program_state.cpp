/*
 * Copies the program's globals into a snapshot when a fixture is constructed and writes them back
 * when it is destroyed. Pointers are saved as pointers: the storage behind them is not copied, so
 * a test must not free or overwrite it. startEmpty and releaseLoaded go round a test that runs
 * loaders, both before the destructor restores the saved pointers.
 */
#include "program_state.h"

#include <cstdlib>
#include <cstring>

#include "../src/render.h"

// Defined here so that the header need not include render.h; unique_ptr can delete it because the
// destructor below sees the whole type. A further global needs a field here and a copy in both
// constructor and destructor.
struct ProgramState::Saved {
    int32_t xPos, yPos, viewAngle, speed, frames, floorStart, screenWidth;
    int32_t keyBoard[16];
    uint8_t scanCode;
    uint8_t *shadowBuffer;
    FILE *dumpfp;
    FarPtr oldvec, olddiv, oldclock;
    int32_t Sin[360], Cos[360], Tan[360], colCos[320];
    WallList wallList;
    blitbuf blit1_image, wall_image, floor_image, ceiling_image;
    BSPNode *BSPTree;
    Poly mypoly;
    uint8_t *ScreenBuffer;
    int32_t animate;
    WideKind floorWide, stripsWide;
};

ProgramState::ProgramState() : saved(std::make_unique<Saved>())
{
    Saved &s = *saved;
    s.xPos = xPos, s.yPos = yPos, s.viewAngle = viewAngle, s.speed = speed, s.frames = frames;
    s.floorStart = floorStart, s.screenWidth = screenWidth;
    for (int i = 0; i < 16; i++)
        s.keyBoard[i] = keyBoard[i].load();
    s.scanCode = scanCode, s.shadowBuffer = shadowBuffer, s.dumpfp = dumpfp;
    s.oldvec = oldvec, s.olddiv = olddiv, s.oldclock = oldclock;
    // The sizes come from the globals, so the arrays in Saved must be as long, or the copy runs
    // past their end.
    memcpy(s.Sin, Sin, sizeof Sin);
    memcpy(s.Cos, Cos, sizeof Cos);
    memcpy(s.Tan, Tan, sizeof Tan);
    memcpy(s.colCos, colCos, sizeof colCos);
    s.wallList = wallList;
    s.blit1_image = blit1_image, s.wall_image = wall_image;
    s.floor_image = floor_image, s.ceiling_image = ceiling_image;
    s.BSPTree = BSPTree, s.mypoly = mypoly, s.ScreenBuffer = ScreenBuffer;
    s.animate = animate.load();
    s.floorWide = floorWide, s.stripsWide = stripsWide;
}

ProgramState::~ProgramState()
{
    const Saved &s = *saved;
    xPos = s.xPos, yPos = s.yPos, viewAngle = s.viewAngle, speed = s.speed, frames = s.frames;
    floorStart = s.floorStart, screenWidth = s.screenWidth;
    for (int i = 0; i < 16; i++)
        keyBoard[i].store(s.keyBoard[i]);
    scanCode = s.scanCode, shadowBuffer = s.shadowBuffer, dumpfp = s.dumpfp;
    oldvec = s.oldvec, olddiv = s.olddiv, oldclock = s.oldclock;
    memcpy(Sin, s.Sin, sizeof Sin);
    memcpy(Cos, s.Cos, sizeof Cos);
    memcpy(Tan, s.Tan, sizeof Tan);
    memcpy(colCos, s.colCos, sizeof colCos);
    wallList = s.wallList;
    blit1_image = s.blit1_image, wall_image = s.wall_image;
    floor_image = s.floor_image, ceiling_image = s.ceiling_image;
    BSPTree = s.BSPTree, mypoly = s.mypoly, ScreenBuffer = s.ScreenBuffer;
    animate.store(s.animate);
    floorWide = s.floorWide, stripsWide = s.stripsWide;
}

void ProgramState::startEmpty()
{
    shadowBuffer = nullptr;
    wallList = WallList{0, nullptr};
    blit1_image = wall_image = floor_image = ceiling_image = blitbuf{};
    BSPTree = nullptr;
    ScreenBuffer = nullptr;
}

// Frees whatever the globals point to now, so startEmpty must have come first: without it this
// would free storage the snapshot still holds. The last step clears the pointers, so that nothing
// freed is reached through them.
void ProgramState::releaseLoaded()
{
    free(shadowBuffer);
    free(wallList.walls);
    for (blitbuf *b : {&blit1_image, &wall_image, &floor_image, &ceiling_image})
        clear_blitbuf(b);
    BSPFree(BSPTree);
    free(ScreenBuffer);
    startEmpty();
}
