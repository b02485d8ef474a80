// The walk-through: start-up, the frame loop with recording and replay,
// the collision test, the interrupt handlers, fatal exits and shutdown.
#include <cerrno>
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

// Written beside the old recording under a name of this run's own and put
// in its place only when whole, so that a failed write never leaves half a
// recording there. With a history (its first name, walks/walk_0001.fil),
// the recording is also kept under the next name of its own there.
int writeRecording(const char *name, const char *history)
{
    char temp[4096];
    FILE *fp = pc_create_beside(name, temp, sizeof temp);
    bool ok = fp != nullptr;
    for (int32_t i = 0; i < frames && ok; i++)
        ok = fprintf(fp, "%c", shadowBuffer[i]) == 1;
    ok = ok && fprintf(fp, "%c", RECORDING_END) == 1;
    if (fp)
        ok = (fclose(fp) == 0) && ok;
    bool kept = true;
    if (history && ok) {
        char keptName[4096];
        kept = pc_keep_numbered(temp, history, keptName, sizeof keptName) != 0;
        if (kept)
            pc_notice("the walk is kept as %s (render -r %s replays it)", keptName, keptName);
    }
    return pc_replace_file(temp, name, ok) && kept;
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

// Set when a file the run had to write could not be: the run then ends
// with the failure status, after its statistics.
static bool writeFailed = false;

// Written after the turn and before the move.
static void dumpPosition()
{
    dumpfp = fopen("dump.out", "w");
    if (dumpfp) {
        fprintf(dumpfp, "xPos=%ld\tyPos=%ld\nviewAngle=%d\n\n", static_cast<long>(xPos >> 16),
                static_cast<long>(yPos >> 16), viewAngle);
        if (fflush(dumpfp) == 0)
            return;
    }
    pc_notice("cannot write dump.out: %s", strerror(errno));
    writeFailed = true;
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
    // The walls nearest first, each pixel to the first that reaches it:
    // what the painter's order, far to near, leaves. Then the floor and
    // ceiling where no wall drew.
    clearWallCover();
    floorStart = 99;
    traverseBSP(BSPTree, renderWalls, LEAVES_IN_SIGHT, NEAR_TO_FAR);
    RenderFloorCeiling(&floor_image, &ceiling_image);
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

// What the command line asks. Arguments are read before anything else,
// so that --help and --version need no world; one not understood is
// refused later, where the start-up always refused it.
struct CommandLine {
    bool help;
    bool version;
    bool replay;
    const char *recording; // what -r replays: shadow.fil, or the file it names
    bool recordingNamed;   // -r FILE: nothing is written over a kept walk
    const char *world;     // the world's directory, or null: the current one
    const char *refused;   // the first argument not understood, or null
};

static bool isOption(const char *arg, const char *shortName, const char *longName)
{
    return (shortName && strcmp(arg, shortName) == 0) || (longName && strcmp(arg, longName) == 0);
}

static CommandLine readCommandLine(int argc, char **argv)
{
    CommandLine line = {false, false, false, "shadow.fil", false, nullptr, nullptr};
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (isOption(arg, "-h", "--help")) {
            line.help = true;
        } else if (isOption(arg, nullptr, "--version")) {
            line.version = true;
        } else if (isOption(arg, "-r", nullptr)) {
            line.replay = true;
            // A file to replay never starts with '-' here: name it ./-x.
            if (i + 1 < argc && argv[i + 1][0] != '-') {
                line.recording = argv[++i];
                line.recordingNamed = true;
            }
        } else if (isOption(arg, "-w", "--world") && i + 1 < argc) {
            line.world = argv[++i];
        } else if (!line.refused && !line.replay) {
            line.refused = arg;
        }
        // Past -r [FILE] what is not an option is ignored, as it always was.
    }
    return line;
}

// The build gives both; one that does not (the fuzz build) still compiles.
#ifndef RENDER_VERSION
#define RENDER_VERSION "unversioned"
#endif
#ifndef RENDER_WORLD_DIR
#define RENDER_WORLD_DIR "share/render beside the installed bin/render"
#endif

static void printUsage()
{
    printf("usage: render [-r [FILE]] [-w DIR | --world DIR]\n"
           "       render -h | --help | --version\n"
           "\n"
           "A walk through the world of DIR (the current directory by default), steered with\n"
           "the keys and recorded frame by frame, so that it can be replayed exactly.\n"
           "\n"
           "  -r [FILE]        replay FILE (shadow.fil by default) instead of reading the keys;\n"
           "                   a replay of a FILE named writes no recording; arguments after\n"
           "                   it that are no option are ignored\n"
           "  -w, --world DIR  read the world from DIR; what the run writes stays here\n"
           "  -h, --help       this text\n"
           "  --version        the version\n"
           "\n"
           "Keys: left and right arrows turn 5 degrees a frame; up speeds up, down slows\n"
           "down and then walks backwards; Esc ends the walk; D writes the position to\n"
           "dump.out and ends it. The window's own keys (fullscreen, screenshot, recording,\n"
           "pause, pacing) never reach the walk: see the README.\n"
           "\n"
           "Read from the world's directory: render.cfg (start and heading), trig.dat\n"
           "(tables), wall.dat (walls), wall.pcx, floor.pcx, ceiling.pcx (textures).\n"
           "Written in the current directory: shadow.fil (the last walk; the one it replaces,\n"
           "when different, as shadow.bak), walks/walk_NNNN.fil (every walk under a number of\n"
           "its own), dump.out (the position, after D).\n"
           "\n"
           "Settings, in the environment: RENDER_VIDEO=none (no window), RENDER_FPS=N (pacing,\n"
           "35 by default, 0 none), RENDER_SCALE=N|fit, RENDER_CAPTURE=DIR|FILE.gif,\n"
           "RENDER_TIMER=N (a virtual timer), RENDER_KEYS=\"F:hh,hh ...\" (scripted scan codes),\n"
           "RENDER_PCLOG=FILE, RENDER_FAULT=N.\n"
           "\n"
           "The world installed with render: %s\n"
           "Exit status 0; 255 after a failure, or when a file of the run could not be written.\n",
           RENDER_WORLD_DIR);
}

// Said before the start-up refuses a place without a world, with the way
// to name one.
static void noticeMissingWorld(const char *world)
{
    FILE *fp = fopen(worldFile("render.cfg"), "r");
    if (fp) {
        fclose(fp);
        return;
    }
    const char *why = strerror(errno);
    if (world)
        pc_notice("no world in %s: render.cfg cannot be opened (%s); name a world's directory "
                  "with --world DIR (the world installed with render: %s)",
                  world, why, RENDER_WORLD_DIR);
    else
        pc_notice("no world here: render.cfg cannot be opened (%s); start render in a world's "
                  "directory, or name one with --world DIR (the world installed with render: %s)",
                  why, RENDER_WORLD_DIR);
}

// Replays the recording named: one that cannot be read is refused as one
// that cannot be opened, and why is said beside the message.
static void readRecording(const char *name)
{
    FILE *fp = dos_fopen(name, "r");
    bool read = fp != nullptr;
    if (fp) {
        loadRecording(fp);
        read = !ferror(fp);
        fclose(fp);
    }
    if (!read) {
        pc_notice("cannot read %s: %s", name, strerror(errno));
        printf("cannot open %s file\n", name);
        exit(-1);
    }
}

static bool startWalk(const CommandLine &line, FILE *progress, bool hook)
{
    progressLine(progress, "setting up misc info\n");
    worldDir = line.world;
    if (progress)
        fflush(progress);
    noticeMissingWorld(line.world);
    Setup();
    shadowBuffer = static_cast<uint8_t *>(calloc(SHADOW_SIZE, 1));
    if (!shadowBuffer)
        t_fatal("main: Cannot allocate the recording buffer\n");
    // The program's own message, its spelling kept.
    if (line.refused) {
        printf("invallid command line arg %s", line.refused);
        exit(-1);
    }
    if (line.replay)
        readRecording(line.recording);

    progressLine(progress, "setting up tables\n");
    SetupTables();
    progressLine(progress, "setting up bitmap stuff\n");
    SetupBitmap();
    progressLine(progress, "initing BSP tree \n");
    TreeSetup();
    progressLine(progress, "creating wall List\n");
    // SetupTables loaded the list already; it is read once more all the same.
    CreateWallList();
    boundBSPTree(BSPTree);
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
    return line.replay;
}

bool startUp(const char *arg, FILE *progress, bool hook)
{
    char program[] = "render";
    char *argv[] = {program, const_cast<char *>(arg), nullptr};
    return startWalk(readCommandLine(arg ? 2 : 1, argv), progress, hook);
}

// main: the machine's front end starts the program here (pc.h).
int program_main(int argc, char **argv)
{
    CommandLine line = readCommandLine(argc, argv);
    if (line.help || line.version) {
        if (line.help)
            printUsage();
        else
            printf("render %s\n", RENDER_VERSION);
        return 0;
    }
    bool replay = startWalk(line, stdout, true);
    if (!replay && !pc_can_steer())
        pc_notice("no window and no scripted keys: nothing can steer this walk");

    uint32_t startTicks = dos_clock();
    runFrames(replay);
    uint32_t endTicks = dos_clock();

    dos_setvect(0x1C, oldclock);
    dos_setvect(0x09, oldvec);
    set80x25();
    dos_setvect(0x00, olddiv);
    // Every walk is kept under a name of its own besides. A replay stopped
    // early leaves the recording it played as it was, and a replay of a
    // recording named writes none.
    if (!replay)
        writeFailed = !writeRecording("shadow.fil", "walks/walk_0001.fil") || writeFailed;
    else if (!line.recordingNamed && replayedInFull())
        writeFailed = !writeRecording("shadow.fil") || writeFailed;
    printf("End position = (%d,%d)\n", xPos >> 16, yPos >> 16);
    printStats(stdout, frames, startTicks, endTicks);
    return writeFailed ? -1 : 0;
}
