// The walk-through: start-up, the frame loop with recording and replay,
// the collision test, the interrupt handlers, fatal exits and shutdown.
#include <cstdlib>
#include <cstring>

#include "render.h"

int32_t xPos;
int32_t yPos;
int32_t viewAngle;
int32_t speed = 0;
int32_t frames = 0;
int32_t floorStart = 99;
int32_t screenWidth = 320;
std::atomic<int32_t> keyBoard[16];
uint8_t scanCode = 0;
uint8_t *shadowBuffer;
FILE *dumpfp;
FarPtr oldvec;
FarPtr olddiv;
FarPtr oldclock;

static const std::memory_order relaxed = std::memory_order_relaxed;

static FarPtr handlerPtr(IsrHandler handler)
{
    return FarPtr{pc_code_offset(handler), pc_code_selector()};
}

// ---- interrupt handlers ----

void keyBoardInit()
{
    for (std::atomic<int32_t> &flag : keyBoard)
        flag.store(0, relaxed);
}

void keyCheck()
{
    struct Slot {
        int slot;
        uint8_t make;
        int brk; // -1: the flag is never cleared
    };
    static const Slot slots[] = {
        {KEY_RIGHT, 0x4D, 0xCD}, {KEY_LEFT, 0x4B, 0xCB}, {KEY_UP, 0x48, 0xC8},
        {KEY_DOWN, 0x50, 0xD0},  {KEY_ESC, 0x01, -1},    {KEY_D, 0x20, 0xA0},
    };
    for (const Slot &s : slots) {
        if (scanCode == s.make)
            keyBoard[s.slot].store(1, relaxed);
        else if (scanCode == s.brk)
            keyBoard[s.slot].store(0, relaxed);
    }
}

void myInt()
{
    scanCode = inp(0x60);
    uint8_t control = inp(0x61);
    outp(0x61, control | 0x80);
    outp(0x61, control);
    outp(0x20, 0x20);
    keyCheck();
}

void myClockTimer()
{
    animate.fetch_add(2, relaxed);
}

// ---- fatal exits ----

void t_fatal(const char *message)
{
    printf("fatal error: %s", message);
    fflush(stdout);
    while (!dos_kbhit()) {
    }
    exit(-1);
}

void E_Fatal(const char *message)
{
    dos_setvect(0x09, oldvec);
    dos_setvect(0x00, olddiv);
    dos_setvect(0x1C, oldclock);
    set80x25();
    printf("%s", message);
    exit(-1);
}

void myDivZero()
{
    dos_setvect(0x09, oldvec);
    dos_setvect(0x00, olddiv);
    // Also the timer: nothing of ours may run after the program is gone.
    dos_setvect(0x1C, oldclock);
    set80x25();
    exit(-1);
}

// ---- collision ----

int lines_intersect(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                    int32_t x3, int32_t y3, int32_t x4, int32_t y4)
{
    int32_t a1 = y2 - y1;
    int32_t b1 = x1 - x2;
    int32_t c1 = x2 * y1 - x1 * y2;
    int32_t r3 = a1 * x3 + b1 * y3 + c1;
    int32_t r4 = a1 * x4 + b1 * y4 + c1;
    if (r3 != 0 && r4 != 0 && (r3 ^ r4) >= 0)
        return 0;
    int32_t a2 = y4 - y3;
    int32_t b2 = x3 - x4;
    int32_t c2 = x4 * y3 - x3 * y4;
    int32_t r1 = a2 * x1 + b2 * y1 + c2;
    int32_t r2 = a2 * x2 + b2 * y2 + c2;
    if (r1 != 0 && r2 != 0 && (r1 ^ r2) >= 0)
        return 0;
    if (a1 * b2 - a2 * b1 == 0)
        return 2;
    return 1;
}

int WallIntersection(int32_t aheadX, int32_t aheadY)
{
    int32_t px1 = xPos >> 16;
    int32_t py1 = yPos >> 16;
    int32_t px2 = aheadX >> 16;
    int32_t py2 = aheadY >> 16;
    for (int32_t i = 0; i < wallList.count; i++) {
        const Wall &w = wallList.walls[i];
        if (lines_intersect(px1, py1, px2, py2, w.x1, w.y1, w.x2, w.y2) != 0)
            return 1;
    }
    return 0;
}

// ---- recording ----

void loadRecording(FILE *fp)
{
    for (int i = 0; i < SHADOW_SIZE; i++) {
        char c;
        if (fscanf(fp, "%c", &c) != 1)
            break;
        shadowBuffer[i] = static_cast<uint8_t>(c);
        if (shadowBuffer[i] == RECORDING_END)
            break;
    }
}

// Written beside the old recording and renamed over it, so that a failed
// write never leaves half a recording in its place.
int writeRecording(const char *name)
{
    char temp[256];
    snprintf(temp, sizeof temp, "%s.new", name);
    FILE *fp = dos_fopen(temp, "w");
    if (!fp)
        return 0;
    bool ok = true;
    for (int32_t i = 0; i < frames && ok; i++)
        ok = fprintf(fp, "%c", shadowBuffer[i]) == 1;
    ok = ok && fprintf(fp, "%c", RECORDING_END) == 1;
    ok = (fclose(fp) == 0) && ok;
    if (!ok || rename(temp, name) != 0) {
        remove(temp);
        return 0;
    }
    return 1;
}

// ---- the frame loop ----

void inputStep(bool replay, bool *stop)
{
    int32_t f = frames;
    if (!replay) {
        if (keyBoard[KEY_LEFT].load(relaxed)) {
            viewAngle -= 5;
            shadowBuffer[f] |= FLAG_LEFT;
        }
        if (keyBoard[KEY_RIGHT].load(relaxed)) {
            viewAngle += 5;
            shadowBuffer[f] |= FLAG_RIGHT;
        }
        if (keyBoard[KEY_UP].load(relaxed)) {
            speed += 2;
            if (speed > 20)
                speed = 20;
            shadowBuffer[f] |= FLAG_UP;
        } else if (speed > 0) {
            speed -= 2;
        }
        if (keyBoard[KEY_DOWN].load(relaxed)) {
            speed -= 2;
            if (speed < -20)
                speed = -20;
            shadowBuffer[f] |= FLAG_DOWN;
        } else if (speed < 0) {
            speed += 2;
        }
        if (keyBoard[KEY_D].load(relaxed)) {
            dumpfp = fopen("dump.out", "w");
            if (dumpfp)
                fprintf(dumpfp, "xPos=%ld\tyPos=%ld\nviewAngle=%d\n\n", static_cast<long>(xPos >> 16),
                        static_cast<long>(yPos >> 16), viewAngle);
            *stop = true;
        }
        if (keyBoard[KEY_ESC].load(relaxed)) {
            shadowBuffer[f] |= FLAG_ESC;
            *stop = true;
        }
        return;
    }
    uint8_t b = shadowBuffer[f];
    if (b & FLAG_LEFT)
        viewAngle -= 5;
    if (b & FLAG_RIGHT)
        viewAngle += 5;
    if (b & FLAG_UP) {
        speed += 2;
        if (speed > 20)
            speed = 20;
    } else if (speed > 0) {
        speed -= 2;
    }
    if (b & FLAG_DOWN) {
        speed -= 2;
        if (speed < -20)
            speed = -20;
    } else if (speed < 0) {
        speed += 2;
    }
    if (b & FLAG_ESC)
        *stop = true;
}

void moveStep()
{
    if (viewAngle < 0)
        viewAngle += 360;
    else if (viewAngle >= 360)
        viewAngle -= 360;
    int32_t ahead = speed >= 0 ? 60 : -60;
    // Walked out of an open world past 32767 units, the position wraps to
    // the far side, as it did on the machine this was written for; what
    // is drawn from there wraps too and stays on the screen.
    int32_t aheadX = xPos + ahead * Sin[viewAngle];
    int32_t aheadY = yPos + ahead * Cos[viewAngle];
    if (WallIntersection(aheadX, aheadY)) {
        speed = 0;
        return;
    }
    int32_t dx = speed * Sin[viewAngle];
    int32_t dy = speed * Cos[viewAngle];
    xPos += dx;
    yPos += dy;
}

void drawFrame()
{
    RenderFloorCeiling(&floor_image, &ceiling_image);
    floorStart = 99;
    traverseBSP(BSPTree);
    pc_frame_copy(RowsY[0], ScreenBuffer, 64000);
}

void runFrames(bool replay)
{
    bool stop = false;
    while (!stop) {
        if (dumpfp) {
            fprintf(dumpfp, "frame=%d\nxPos=%ld\tyPos=%ld\tviewAngle=%d\n", frames,
                    static_cast<long>(xPos >> 16), static_cast<long>(yPos >> 16), viewAngle);
            fflush(dumpfp);
        }
        inputStep(replay, &stop);
        moveStep();
        drawFrame();
        frames += 1;
        if (frames >= MAX_FRAMES)
            break;
    }
}

void printStats(FILE *out, int32_t frameCount, uint32_t startTicks, uint32_t endTicks)
{
    float seconds = static_cast<float>(endTicks - startTicks) * 0.01f;
    fprintf(out, "%d frames in %3.2f seconds--", frameCount, seconds);
    if (seconds > 0)
        fprintf(out, "%3.2f fps\n", frameCount / seconds);
}

// ---- start-up and shutdown ----

int main(int argc, char **argv)
{
    bool replay = false;

    printf("setting up misc info\n");
    Setup();
    shadowBuffer = static_cast<uint8_t *>(calloc(SHADOW_SIZE, 1));
    if (!shadowBuffer)
        t_fatal("main: Cannot allocate the recording buffer\n");
    if (argc > 1) {
        if (strcmp(argv[1], "-r") == 0) {
            replay = true;
            FILE *fp = dos_fopen("shadow.fil", "r");
            if (!fp) {
                printf("cannot open shadow.fil file\n");
                exit(-1);
            }
            loadRecording(fp);
            fclose(fp);
        } else {
            printf("invallid command line arg %s", argv[1]);
            exit(-1);
        }
    }

    printf("setting up tables\n");
    SetupTables();
    printf("setting up bitmap stuff\n");
    SetupBitmap();
    printf("initing BSP tree \n");
    BSPSetup();
    printf("creating wall List\n");
    CreateWallList();
    printf("initing keyboard\n");
    keyBoardInit();
    printf("hooking keyboard vector \n");
    oldvec = dos_getvect(0x09);
    dos_setvect(0x09, handlerPtr(myInt));
    printf("setting up exception handlers\n");
    olddiv = dos_getvect(0x00);
    dos_setvect(0x00, handlerPtr(myDivZero));
    printf("hooking PC timer\n");
    oldclock = dos_getvect(0x1C);
    dos_setvect(0x1C, handlerPtr(myClockTimer));
    printf("initing graphics\n");
    fflush(stdout);
    graphinit();

    uint32_t startTicks = dos_clock();
    runFrames(replay);
    uint32_t endTicks = dos_clock();

    dos_setvect(0x1C, oldclock);
    dos_setvect(0x09, oldvec);
    set80x25();
    dos_setvect(0x00, olddiv);
    writeRecording("shadow.fil");
    printf("End position = (%d,%d)\n", xPos >> 16, yPos >> 16);
    printStats(stdout, frames, startTicks, endTicks);
    return 0;
}
