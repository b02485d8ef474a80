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

// The line through (x1, y1) and (x2, y2) as a x + b y + c = 0; true when
// (x3, y3) and (x4, y4) both lie strictly on one side of it.
static bool bothOnOneSide(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                          int32_t x4, int32_t y4, int32_t *a, int32_t *b)
{
    *a = y2 - y1;
    *b = x1 - x2;
    int32_t c = x2 * y1 - x1 * y2;
    int32_t r3 = *a * x3 + *b * y3 + c;
    int32_t r4 = *a * x4 + *b * y4 + c;
    return r3 != 0 && r4 != 0 && (r3 ^ r4) >= 0;
}

int lines_intersect(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                    int32_t x3, int32_t y3, int32_t x4, int32_t y4)
{
    int32_t a1, b1, a2, b2;
    if (bothOnOneSide(x1, y1, x2, y2, x3, y3, x4, y4, &a1, &b1))
        return 0;
    if (bothOnOneSide(x3, y3, x4, y4, x1, y1, x2, y2, &a2, &b2))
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

// Written beside the old recording and put in its place only when whole,
// so that a failed write never leaves half a recording there.
int writeRecording(const char *name)
{
    char temp[256];
    snprintf(temp, sizeof temp, "%s.new", name);
    FILE *fp = dos_fopen(temp, "w");
    bool ok = fp != nullptr;
    for (int32_t i = 0; i < frames && ok; i++)
        ok = fprintf(fp, "%c", shadowBuffer[i]) == 1;
    ok = ok && fprintf(fp, "%c", RECORDING_END) == 1;
    if (fp)
        ok = (fclose(fp) == 0) && ok;
    return pc_replace_file(temp, name, ok);
}

// A replay stopped by its own stop bit or the frame limit, not from outside.
static bool replayedInFull()
{
    return frames >= MAX_FRAMES || (frames > 0 && (shadowBuffer[frames - 1] & FLAG_ESC));
}

// ---- the frame loop ----

// The frame's flag byte from the keys held now.
static uint8_t keyFlags()
{
    static const struct {
        int key;
        uint8_t flag;
    } keys[] = {
        {KEY_LEFT, FLAG_LEFT}, {KEY_RIGHT, FLAG_RIGHT}, {KEY_UP, FLAG_UP},
        {KEY_DOWN, FLAG_DOWN}, {KEY_ESC, FLAG_ESC},
    };
    uint8_t flags = 0;
    for (const auto &k : keys)
        if (keyBoard[k.key].load(relaxed))
            flags |= k.flag;
    return flags;
}

// Up and down each ramp the speed by 2 a frame up to 20 their way; let go,
// the speed ramps back to rest.
static void applyFlags(uint8_t flags, bool *stop)
{
    if (flags & FLAG_LEFT)
        viewAngle -= 5;
    if (flags & FLAG_RIGHT)
        viewAngle += 5;
    if (flags & FLAG_UP)
        speed = speed + 2 > 20 ? 20 : speed + 2;
    else if (speed > 0)
        speed -= 2;
    if (flags & FLAG_DOWN)
        speed = speed - 2 < -20 ? -20 : speed - 2;
    else if (speed < 0)
        speed += 2;
    if (flags & FLAG_ESC)
        *stop = true;
}

// Written after the turn and before the move.
static void dumpPosition()
{
    dumpfp = fopen("dump.out", "w");
    if (dumpfp)
        fprintf(dumpfp, "xPos=%ld\tyPos=%ld\nviewAngle=%d\n\n", static_cast<long>(xPos >> 16),
                static_cast<long>(yPos >> 16), viewAngle);
}

// A live walk records what it applies; a replay applies what was recorded.
void inputStep(bool replay, bool *stop)
{
    uint8_t flags;
    if (replay) {
        flags = shadowBuffer[frames];
    } else {
        flags = keyFlags();
        shadowBuffer[frames] |= flags;
    }
    applyFlags(flags, stop);
    // Esc still ends a replay, which is how the machine asks for an end too.
    if (replay && keyBoard[KEY_ESC].load(relaxed))
        *stop = true;
    // D has no bit of its own: a replay never dumps.
    if (!replay && keyBoard[KEY_D].load(relaxed)) {
        dumpPosition();
        *stop = true;
    }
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
    traverseBSP(BSPTree, renderWalls);
    // The floor pass left the band by the horizon to the walls: what they
    // did not cover is filled from what the floor pass kept.
    fillFloorGaps();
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
        if (frames >= MAX_FRAMES) {
            pc_notice("the walk ended at its limit of %d frames", MAX_FRAMES);
            break;
        }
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

static void progressLine(FILE *progress, const char *line)
{
    if (progress)
        fputs(line, progress);
}

// Only -r is known: replay the recording in shadow.fil.
static bool readCommandLine(const char *arg)
{
    if (strcmp(arg, "-r") != 0) {
        printf("invallid command line arg %s", arg);
        exit(-1);
    }
    FILE *fp = dos_fopen("shadow.fil", "r");
    if (!fp) {
        printf("cannot open shadow.fil file\n");
        exit(-1);
    }
    loadRecording(fp);
    fclose(fp);
    return true;
}

bool startUp(const char *arg, FILE *progress, bool hook)
{
    progressLine(progress, "setting up misc info\n");
    Setup();
    shadowBuffer = static_cast<uint8_t *>(calloc(SHADOW_SIZE, 1));
    if (!shadowBuffer)
        t_fatal("main: Cannot allocate the recording buffer\n");
    bool replay = arg && readCommandLine(arg);

    progressLine(progress, "setting up tables\n");
    SetupTables();
    progressLine(progress, "setting up bitmap stuff\n");
    SetupBitmap();
    progressLine(progress, "initing BSP tree \n");
    BSPSetup();
    progressLine(progress, "creating wall List\n");
    // SetupTables loaded the list already; it is read once more all the same.
    CreateWallList();
    if (hook) {
        progressLine(progress, "initing keyboard\n");
        keyBoardInit();
        progressLine(progress, "hooking keyboard vector \n");
        oldvec = dos_getvect(0x09);
        dos_setvect(0x09, handlerPtr(myInt));
        progressLine(progress, "setting up exception handlers\n");
        olddiv = dos_getvect(0x00);
        dos_setvect(0x00, handlerPtr(myDivZero));
        progressLine(progress, "hooking PC timer\n");
        oldclock = dos_getvect(0x1C);
        dos_setvect(0x1C, handlerPtr(myClockTimer));
    }
    progressLine(progress, "initing graphics\n");
    // Before the mode switch clears the text screen.
    if (progress)
        fflush(progress);
    graphinit();
    return replay;
}

// main: the machine's front end starts the program here (pc.h).
int program_main(int argc, char **argv)
{
    bool replay = startUp(argc > 1 ? argv[1] : nullptr, stdout, true);

    uint32_t startTicks = dos_clock();
    runFrames(replay);
    uint32_t endTicks = dos_clock();

    dos_setvect(0x1C, oldclock);
    dos_setvect(0x09, oldvec);
    set80x25();
    dos_setvect(0x00, olddiv);
    // A replay stopped early leaves the recording it played as it was.
    if (!replay || replayedInFull())
        writeRecording("shadow.fil");
    printf("End position = (%d,%d)\n", xPos >> 16, yPos >> 16);
    printStats(stdout, frames, startTicks, endTicks);
    return 0;
}
