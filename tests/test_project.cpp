// The frame loop's steps, the collision test, the recording, the interrupt
// handlers (fed real scan codes on the virtual PC) and the statistics line,
// in-process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "../pc/machine.h"
#include "../src/render.h"
#include "e2e.h"
#include "program_state.h"

namespace fs = std::filesystem;

namespace {

class FrameSteps : public ProgramState {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 360; i++) {
            Sin[i] = static_cast<int32_t>(std::lround(std::sin(i * M_PI / 180) * 65536));
            Cos[i] = static_cast<int32_t>(std::lround(std::cos(i * M_PI / 180) * 65536));
        }
        shadowBuffer = static_cast<uint8_t *>(calloc(SHADOW_SIZE, 1));
        setWalls({});
        xPos = yPos = 0;
        viewAngle = speed = frames = 0;
        keyBoardInit();
    }
    void TearDown() override { free(shadowBuffer); }
    void setWalls(const std::vector<Wall> &list)
    {
        walls = list;
        wallList.count = static_cast<int32_t>(walls.size());
        wallList.walls = walls.empty() ? nullptr : walls.data();
    }
    void hold(uint8_t flags)
    {
        keyBoard[KEY_LEFT] = (flags & FLAG_LEFT) != 0;
        keyBoard[KEY_RIGHT] = (flags & FLAG_RIGHT) != 0;
        keyBoard[KEY_UP] = (flags & FLAG_UP) != 0;
        keyBoard[KEY_DOWN] = (flags & FLAG_DOWN) != 0;
        keyBoard[KEY_ESC] = (flags & FLAG_ESC) != 0;
    }
    // One frame's input and movement, as the loop runs them.
    bool frame(bool replay)
    {
        bool stop = false;
        inputStep(replay, &stop);
        moveStep();
        frames++;
        return stop;
    }

    std::vector<Wall> walls;
};

TEST_F(FrameSteps, SpeedAndTurnSequences)
{
    struct Case {
        const char *name;
        int32_t speed, angle;
        uint8_t flags; // held in every frame
        std::vector<int32_t> speeds; // after each frame
        std::vector<int32_t> angles; // after each frame's wrap
        bool replayOnly = false;
    };
    const Case cases[] = {
        {"no key from 20", 20, 0, 0, {18, 16, 14, 12, 10, 8, 6, 4, 2, 0, 0}, {}},
        {"no key from -20", -20, 0, 0, {-18, -16, -14, -12, -10, -8, -6, -4, -2, 0, 0}, {}},
        {"up from rest", 0, 0, FLAG_UP, {2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 20}, {}},
        {"up while backing at -10", -10, 0, FLAG_UP, {-6, -2, 0, 2, 4}, {}},
        {"down while moving at 10", 10, 0, FLAG_DOWN,
         {6, 2, -2, -4, -6, -8, -10, -12, -14, -16, -18, -20, -20}, {}},
        {"up and down at 20", 20, 0, FLAG_UP | FLAG_DOWN, {18, 18, 18}, {}},
        {"up and down at rest", 0, 0, FLAG_UP | FLAG_DOWN, {0, 0}, {}},
        {"left and right", 0, 100, FLAG_LEFT | FLAG_RIGHT, {0, 0}, {100, 100}},
        {"right from 355", 0, 355, FLAG_RIGHT, {0, 0}, {0, 5}},
        {"left from 0", 0, 0, FLAG_LEFT, {0, 0}, {355, 350}},
        {"left from 5", 0, 5, FLAG_LEFT, {0}, {0}},
        // The end marker read as a flag byte: every bit at once.
        {"end marker at 20", 20, 40, RECORDING_END, {18}, {40}, true},
    };
    for (const Case &c : cases) {
        for (bool replay : {false, true}) {
            if (c.replayOnly && !replay)
                continue;
            SCOPED_TRACE(std::string(c.name) + (replay ? ", replayed" : ", live"));
            speed = c.speed;
            viewAngle = c.angle;
            frames = 0;
            memset(shadowBuffer, 0, SHADOW_SIZE);
            std::vector<int32_t> speeds, angles;
            for (size_t k = 0; k < c.speeds.size(); k++) {
                if (replay)
                    shadowBuffer[k] = c.flags;
                else
                    hold(c.flags);
                frame(replay);
                speeds.push_back(speed);
                angles.push_back(viewAngle);
                if (!replay) {
                    EXPECT_EQ(shadowBuffer[k], c.flags) << "recorded byte of frame " << k;
                }
            }
            EXPECT_EQ(speeds, c.speeds);
            if (!c.angles.empty()) {
                EXPECT_EQ(angles, c.angles);
            }
        }
    }
}

TEST_F(FrameSteps, StopBitsEndTheRunAfterTheirFrame)
{
    hold(FLAG_ESC | FLAG_UP);
    EXPECT_TRUE(frame(false));
    EXPECT_EQ(shadowBuffer[0], FLAG_ESC | FLAG_UP);
    EXPECT_EQ(speed, 2) << "the stopping frame still moves";

    // In a replay the recorded bits move the viewer, not the keys held.
    frames = 0;
    speed = 0;
    hold(FLAG_UP | FLAG_LEFT);
    shadowBuffer[0] = 0;
    shadowBuffer[1] = FLAG_ESC;
    shadowBuffer[2] = RECORDING_END;
    EXPECT_FALSE(frame(true));
    EXPECT_EQ(speed, 0);
    EXPECT_EQ(viewAngle, 0);
    EXPECT_TRUE(frame(true));
    EXPECT_TRUE(frame(true));
}

// Esc, and the machine's request to end (which it sends as Esc), stops a
// replay after its frame; the frame still plays its recorded byte.
TEST_F(FrameSteps, EscEndsAReplayAfterItsFrame)
{
    shadowBuffer[0] = FLAG_UP;
    shadowBuffer[1] = FLAG_UP;
    hold(FLAG_ESC);
    EXPECT_TRUE(frame(true));
    EXPECT_EQ(speed, 2);
    EXPECT_EQ(shadowBuffer[0], FLAG_UP) << "a replay writes nothing into its recording";
}

// A live frame applies the keys it holds; bits already in its byte stay
// there but do nothing.
TEST_F(FrameSteps, ALiveFrameAppliesItsKeysNotItsByte)
{
    shadowBuffer[0] = FLAG_LEFT | FLAG_ESC;
    hold(FLAG_RIGHT);
    viewAngle = 100;
    EXPECT_FALSE(frame(false));
    EXPECT_EQ(viewAngle, 105);
    EXPECT_EQ(shadowBuffer[0], FLAG_LEFT | FLAG_ESC | FLAG_RIGHT);
}

TEST_F(FrameSteps, DumpIsTakenBeforeTheMoveAndTheWrap)
{
    TempDir dir;
    char *cwd = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    xPos = -32768; // half a unit west of 0: integer part -1
    yPos = (5 << 16) + 0xFFFF;
    speed = 20;
    keyBoard[KEY_D] = 1;
    hold(FLAG_LEFT | FLAG_UP);
    EXPECT_TRUE(frame(false));
    EXPECT_EQ(viewAngle, 355);
    EXPECT_EQ(shadowBuffer[0], FLAG_LEFT | FLAG_UP) << "D has no bit";
    ASSERT_NE(dumpfp, nullptr);
    fclose(dumpfp);
    dumpfp = nullptr;
    EXPECT_EQ(dir.read("dump.out"), "xPos=-1\tyPos=5\nviewAngle=-5\n\n");

    // No dump file can be made: the run still stops.
    std::remove((dir.path() / "dump.out").c_str());
    fs::create_directory(dir.path() / "dump.out");
    frames = 0;
    EXPECT_TRUE(frame(false));
    EXPECT_EQ(dumpfp, nullptr);
    keyBoard[KEY_D] = 0;
    EXPECT_EQ(chdir(cwd), 0);
    free(cwd);
}

TEST(LinesIntersect, Cases)
{
    struct Case {
        const char *name;
        int32_t p[4], w[4];
        int result;
    };
    const Case cases[] = {
        {"wall across the path", {0, 0, 0, 60}, {-10, 30, 10, 30}, 1},
        {"wall beyond the look-ahead", {0, 0, 0, 60}, {-10, 70, 10, 70}, 0},
        {"wall behind the viewer", {0, 0, 0, 60}, {-10, -5, 10, -5}, 0},
        {"path ends on the wall", {0, 0, 0, 60}, {-10, 60, 10, 60}, 1},
        {"path starts on the wall", {0, 0, 0, 60}, {-10, 0, 10, 0}, 1},
        {"wall end on the path", {0, 0, 0, 60}, {0, 30, 10, 40}, 1},
        {"path through the wall's end", {0, 0, 0, 60}, {0, 30, 50, 30}, 1},
        {"wall short of the path's line", {0, 0, 0, 60}, {5, 30, 50, 30}, 0},
        {"collinear, apart", {0, 0, 0, 60}, {0, 100, 0, 200}, 2},
        {"collinear, overlapping", {0, 0, 0, 60}, {0, 30, 0, 90}, 2},
        {"collinear, behind", {0, 0, 0, 60}, {0, -300, 0, -200}, 2},
        {"parallel on another line", {0, 0, 0, 60}, {5, 0, 5, 60}, 0},
        {"point wall on the path", {0, 0, 0, 60}, {0, 30, 0, 30}, 2},
        {"point wall on the path's line far off", {0, 0, 0, 60}, {0, 5000, 0, 5000}, 2},
        {"point wall off the line", {0, 0, 0, 60}, {3, 10, 3, 10}, 0},
        {"standing still on a wall's line", {0, 0, 0, 0}, {0, 100, 0, 200}, 2},
        {"diagonal path across a diagonal wall", {10, 10, 52, 52}, {0, 60, 60, 0}, 1},
        {"near the coordinate limit, crossing", {15970, -16000, 16030, -16000}, {-16383, 16383, 16383, -16383}, 1},
        {"near the coordinate limit, apart", {0, -16383, 0, -16323}, {-16383, 16383, 16383, 16383}, 0},
        {"near the coordinate limit, touching", {16383, 16323, 16383, 16383}, {-16383, 16383, 16383, 16383}, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(lines_intersect(c.p[0], c.p[1], c.p[2], c.p[3], c.w[0], c.w[1], c.w[2], c.w[3]), c.result)
            << c.name;
}

TEST_F(FrameSteps, EveryWallBlocksTheIntegerPath)
{
    EXPECT_EQ(WallIntersection(0, 60 << 16), 0) << "no walls";
    setWalls({{64, -10, 30, 10, 30}});
    wallList.count = -1;
    EXPECT_EQ(WallIntersection(0, 60 << 16), 0) << "a negative count";

    // Walls past the tree's 49 are never drawn but block all the same.
    std::vector<Wall> list(50, Wall{64, 500, 500, 600, 500});
    list[49] = Wall{64, -10, 30, 10, 30};
    setWalls(list);
    EXPECT_EQ(WallIntersection(0, 60 << 16), 1);
    list[49] = Wall{64, -10, 70, 10, 70};
    setWalls(list);
    EXPECT_EQ(WallIntersection(0, 60 << 16), 0);

    // The path runs between integer parts: x = -0.5 is x = -1, which lies
    // on the line of a wall far ahead.
    setWalls({{64, -1, 1000, -1, 1100}});
    xPos = -32768;
    EXPECT_EQ(WallIntersection(xPos, 60 << 16), 1);
    xPos = 32768;
    EXPECT_EQ(WallIntersection(xPos, 60 << 16), 0);
}

TEST_F(FrameSteps, AWallWithinSixtyUnitsStopsTheViewer)
{
    // Facing +y (angle 0) from (0,0).
    struct Case {
        const char *name;
        int32_t wallY, speed0;
        bool blocked;
    };
    const Case cases[] = {
        {"wall at 30, full speed", 30, 20, true},   {"wall at 59, slow", 59, 2, true},
        {"wall at 60, touching", 60, 20, true},     {"wall at 61", 61, 20, false},
        {"backing away", 30, -20, false},           {"backing into a wall behind", -30, -20, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setWalls({{64, -10, c.wallY, 10, c.wallY}});
        xPos = yPos = 0;
        viewAngle = 0;
        speed = c.speed0;
        moveStep();
        if (c.blocked) {
            EXPECT_EQ(speed, 0);
            EXPECT_EQ(yPos, 0);
        } else {
            EXPECT_EQ(speed, c.speed0);
            EXPECT_EQ(yPos, c.speed0 * 65536);
        }
    }

    // Accelerating at a wall: speed 2, then 0, frame after frame, never a step.
    setWalls({{64, -10, 50, 10, 50}});
    xPos = yPos = speed = 0;
    for (int k = 0; k < 5; k++) {
        bool stop = false;
        hold(FLAG_UP);
        inputStep(false, &stop);
        EXPECT_EQ(speed, 2);
        moveStep();
        EXPECT_EQ(speed, 0);
        EXPECT_EQ(yPos, 0);
    }
    // Turning away still works, and so does moving off.
    hold(FLAG_RIGHT | FLAG_UP);
    for (int k = 0; k < 18; k++)
        frame(false);
    EXPECT_EQ(viewAngle, 90);
    EXPECT_GT(xPos, 0);
}

TEST_F(FrameSteps, MovementUsesTheHeadingFromTheTables)
{
    xPos = 100 << 16;
    yPos = 200 << 16;
    viewAngle = 30;
    speed = 10;
    moveStep();
    EXPECT_EQ(xPos, (100 << 16) + 10 * Sin[30]);
    EXPECT_EQ(yPos, (200 << 16) + 10 * Cos[30]);
    speed = -10;
    moveStep();
    EXPECT_EQ(xPos, 100 << 16);
    EXPECT_EQ(yPos, 200 << 16);
}

// ---- the recording through the DOS text streams ----

class Recording : public FrameSteps {
protected:
    std::string path(const char *name) const { return (dir.path() / name).string(); }
    void load(const std::string &raw)
    {
        dir.write("shadow.fil", raw);
        memset(shadowBuffer, 0, SHADOW_SIZE);
        FILE *fp = dos_fopen(path("shadow.fil").c_str(), "r");
        ASSERT_NE(fp, nullptr);
        loadRecording(fp);
        fclose(fp);
    }
    TempDir dir;
};

TEST_F(Recording, EveryFlagByteReadsBackAsWritten)
{
    // All bytes below the marker: 0x0A, 0x0D and 0x1A among them.
    frames = 255;
    for (int i = 0; i < 255; i++)
        shadowBuffer[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(writeRecording(path("shadow.fil").c_str()), 1);
    std::string raw = dir.read("shadow.fil");
    ASSERT_EQ(raw.size(), 257u) << "0x0A is stored as 0x0D 0x0A, as on DOS";
    EXPECT_EQ(raw.substr(9, 4), "\x09\x0D\x0A\x0B");
    EXPECT_EQ(static_cast<uint8_t>(raw.back()), RECORDING_END);
    EXPECT_FALSE(fs::exists(path("shadow.fil.new")));

    memset(shadowBuffer, 0, SHADOW_SIZE);
    FILE *fp = dos_fopen(path("shadow.fil").c_str(), "r");
    ASSERT_NE(fp, nullptr);
    loadRecording(fp);
    fclose(fp);
    for (int i = 0; i < 255; i++)
        ASSERT_EQ(shadowBuffer[i], i);
    EXPECT_EQ(shadowBuffer[255], RECORDING_END) << "the marker is stored like the others";
    EXPECT_EQ(shadowBuffer[256], 0);
}

TEST_F(Recording, LoadingStopsAtTheMarkerTheEndOrTheBufferSize)
{
    struct Case {
        const char *name;
        std::string raw;
        std::vector<uint8_t> expected; // the rest of the buffer stays 0
    };
    const Case cases[] = {
        // A file written on DOS: the pair is one 0x0A, a lone 0x0D and 0x1A are bytes.
        {"DOS pairs, lone CR and 0x1A", std::string("\x01\x0D\x0A\x0D\x1A\x10\xFF\x05", 8),
         {0x01, 0x0A, 0x0D, 0x1A, 0x10, 0xFF}},
        {"only the marker", "\xFF", {0xFF}},
        {"ends early without a marker", std::string("\x01\x01\x00\x04", 4), {1, 1, 0, 4}},
        {"empty", "", {}},
        {"CR at the very end", "\x08\x0D", {0x08, 0x0D}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        load(c.raw);
        std::vector<uint8_t> got(shadowBuffer, shadowBuffer + c.expected.size() + 4);
        std::vector<uint8_t> want = c.expected;
        want.resize(want.size() + 4, 0);
        EXPECT_EQ(got, want);
    }
    // 10000 flag bytes and a marker: the buffer fills, the marker is left.
    load(std::string(SHADOW_SIZE, '\x01') + "\xFF");
    for (int i = 0; i < SHADOW_SIZE; i++)
        ASSERT_EQ(shadowBuffer[i], 1) << i;
}

TEST_F(Recording, AFailedWriteLeavesTheOldRecording)
{
    dir.write("shadow.fil", "old");
    frames = 3;
    shadowBuffer[0] = 1;
    // The backup's place is taken by a directory with something in it.
    fs::create_directories(path("shadow.bak/x"));
    EXPECT_EQ(writeRecording(path("shadow.fil").c_str()), 0);
    EXPECT_EQ(dir.read("shadow.fil"), "old");
    fs::remove_all(path("shadow.bak"));
    // A directory to write in that is gone.
    EXPECT_EQ(writeRecording(path("gone/shadow.fil").c_str()), 0);
    // And a write that works replaces it whole.
    EXPECT_EQ(writeRecording(path("shadow.fil").c_str()), 1);
    EXPECT_EQ(dir.read("shadow.fil"), std::string("\x01\x00\x00\xFF", 4));
    EXPECT_EQ(dir.read("shadow.bak"), "old");
    // No file of the run's own is left beside them.
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"shadow.bak", "shadow.fil"}));
}

} // namespace

// ---- the interrupt handlers and the statistics ----

namespace {

void install()
{
    PcConfig config;
    config.virtualTicks = 0;
    pc_boot(config);
    keyBoardInit();
    animate.store(0);
    dos_setvect(0x09, FarPtr{pc_code_offset(myInt), pc_code_selector()});
    dos_setvect(0x1C, FarPtr{pc_code_offset(myClockTimer), pc_code_selector()});
}

// The handlers set the program's flags and counters: the tests put them back.
using KeyboardHandler = ProgramState;
using TimerHandler = ProgramState;

std::vector<int> flags()
{
    std::vector<int> f;
    for (int slot : {KEY_RIGHT, KEY_LEFT, KEY_UP, KEY_DOWN, KEY_ESC, KEY_D})
        f.push_back(keyBoard[slot].load());
    return f;
}

} // namespace

TEST_F(KeyboardHandler, FlagsFollowScanCodeSequences)
{
    struct Case {
        const char *name;
        std::vector<uint8_t> codes;
        std::vector<int> flags; // right, left, up, down, esc, d
    };
    const std::vector<Case> cases = {
        {"nothing", {}, {0, 0, 0, 0, 0, 0}},
        {"right pressed", {0x4D}, {1, 0, 0, 0, 0, 0}},
        {"typematic repeats keep it held", {0x4B, 0x4B, 0x4B}, {0, 1, 0, 0, 0, 0}},
        {"released", {0x48, 0x48, 0xC8}, {0, 0, 0, 0, 0, 0}},
        {"grey arrows behind 0xE0", {0xE0, 0x50, 0xE0, 0x4D}, {1, 0, 0, 1, 0, 0}},
        {"grey release behind 0xE0", {0xE0, 0x50, 0xE0, 0xD0}, {0, 0, 0, 0, 0, 0}},
        {"pause sequence with 0xE1 changes nothing", {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, {0, 0, 0, 0, 0, 0}},
        {"esc stays set after release", {0x01, 0x81}, {0, 0, 0, 0, 1, 0}},
        {"d by its code, shifted too", {0x2A, 0x20, 0xAA}, {0, 0, 0, 0, 0, 1}},
        {"d released", {0x20, 0xA0}, {0, 0, 0, 0, 0, 0}},
        {"unknown keys", {0x1E, 0x9E, 0x39, 0xB9, 0x7F, 0xFF}, {0, 0, 0, 0, 0, 0}},
        {"all held at once", {0x4D, 0x4B, 0x48, 0x50, 0x01, 0x20}, {1, 1, 1, 1, 1, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        install();
        for (uint8_t code : c.codes)
            pc_key_send(code);
        pc_keys_settle();
        EXPECT_EQ(flags(), c.flags);
        if (!c.codes.empty()) {
            EXPECT_EQ(scanCode, c.codes.back());
        }
    }
}

TEST_F(KeyboardHandler, AcknowledgesSoNoByteIsLost)
{
    install();
    // Many bytes in a row only all arrive when every one is acknowledged and ended.
    for (int i = 0; i < 50; i++) {
        pc_key_send(0x4D);
        pc_key_send(0xCD);
    }
    pc_key_send(0x4D);
    pc_keys_settle();
    EXPECT_EQ(keyBoard[KEY_RIGHT].load(), 1);
    EXPECT_EQ(inp(0x60), 0x4D);
}

TEST_F(TimerHandler, AddsTwoPerTick)
{
    install();
    pc_timer_ticks(5);
    EXPECT_EQ(animate.load(), 10);
}

TEST(Statistics, FormatsLikeTheDosProgram)
{
    struct Case {
        int32_t frames;
        uint32_t start, end;
        const char *text;
    };
    const Case cases[] = {
        {12, 500, 500, "12 frames in 0.00 seconds--"},
        {250, 1000, 1500, "250 frames in 5.00 seconds--50.00 fps\n"},
        {1, 0, 3, "1 frames in 0.03 seconds--33.33 fps\n"},
        // The tick difference is unsigned: a clock that wrapped still counts forward.
        {10, 0xFFFFFFF6u, 0x00000000u, "10 frames in 0.10 seconds--100.00 fps\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        char *text = nullptr;
        size_t size = 0;
        FILE *out = open_memstream(&text, &size);
        printStats(out, c.frames, c.start, c.end);
        fclose(out);
        EXPECT_EQ(std::string(text, size), c.text);
        free(text);
    }
}
