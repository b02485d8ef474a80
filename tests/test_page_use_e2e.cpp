// The page as people use it, in headless Chromium (tests/pageuse.py): a
// phone's touch walk, files dropped and picked (recordings, worlds of one's
// own, and what is neither), memory that a long recording or a large
// texture needs, many walks in a row, the window resized and made
// fullscreen around a walk, keys by their labels, and the page opened as a
// file. Beside the native program wherever the two can be set side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e.h"
#include "page_e2e.h"

namespace fs = std::filesystem;

namespace {

// The steps of one page load, in tests/pageuse.py's words.
class Steps {
public:
    // Each call adds one line to the text: its words joined by tabs, then a newline, so no word
    // may hold a tab or a newline itself. Returning the object lets a test write its steps as a
    // chain, steps({"again"})({"wait", "2 running"}), and they stay in that order.
    Steps &operator()(const std::vector<std::string> &words)
    {
        std::string line;
        for (const std::string &w : words)
            line += (line.empty() ? "" : "\t") + w;
        text_ += line + "\n";
        return *this;
    }
    const std::string &text() const { return text_; }

private:
    std::string text_;
};

// The page at index.html?query through the steps; what they write is in dir/page/.
RunResult usePage(const TempDir &dir, const std::string &query, const Steps &steps,
                  std::vector<std::string> options = {})
{
    dir.write("steps.txt", steps.text());
    // The directory is made before the script starts, and failure(), facts() and walkFile() read
    // from it afterwards.
    fs::create_directories(dir.path() / "page");
    // Pillow (for the screenshots' pixels) is the system Python's.
    std::vector<std::string> args = {(sourceDir() / "tests" / "pageuse.py").string(),
                                     (sourceDir() / "build-web").string(), query,
                                     (dir.path() / "page").string(), (dir.path() / "steps.txt").string()};
    // The options go after the five fixed arguments, whose places do not change: script, site,
    // query, output directory, steps file.
    args.insert(args.end(), options.begin(), options.end());
    return runProgram("/usr/bin/python3", args, dir.path(), {}, 240);
}

// Streamed into the assertions on the page's status. GoogleTest evaluates such a message only when
// the assertion fails, so the console file is not read on a good run.
std::string failure(const TempDir &dir, const RunResult &page)
{
    return page.out + page.err + "console:\n" + dir.read("page/console.txt");
}

// A step's facts, "name value" a line.
std::map<std::string, std::string> facts(const TempDir &dir, const std::string &name)
{
    std::map<std::string, std::string> found;
    for (const std::string &line : lines(dir.read("page/" + name + ".txt"))) {
        // Only the first blank divides a line, so a value may hold blanks itself: "state 1
        // running" gives "state" the value "1 running". A line without a blank becomes a name with
        // an empty value, and of two lines with one name the later counts. Asking the map for a
        // name it lacks gives an empty string, not an error.
        size_t blank = line.find(' ');
        found[line.substr(0, blank)] = blank == std::string::npos ? "" : line.substr(blank + 1);
    }
    return found;
}

// Reads a file of one walk from page/<walk>/. Walks count from 1 within a page load, the first
// being the one that starts with the page, and the tests put {"save", "<walk>"} among their steps
// for each walk read here.
std::string walkFile(const TempDir &dir, int walk, const std::string &name)
{
    return dir.read("page/" + std::to_string(walk) + "/" + name);
}

// A world directory as ./run --world makes one: data/ with the given files over it.
fs::path worldOf(const TempDir &dir, const std::string &name, const std::vector<fs::path> &over)
{
    fs::path world = dir.path() / name;
    fs::create_directories(world);
    // The order of the two loops matters: data/ is copied first, and a file in over then replaces
    // the one of the same name. A world that brings only wall.pcx so keeps all the other shipped
    // files.
    for (const auto &entry : fs::directory_iterator(sourceDir() / "data"))
        fs::copy_file(entry.path(), world / entry.path().filename(), fs::copy_options::overwrite_existing);
    for (const fs::path &file : over)
        fs::copy_file(file, world / file.filename(), fs::copy_options::overwrite_existing);
    return world;
}

// The native program in its own directory (a copy of world), its frames
// as the page lists them.
struct NativeRun {
    RunResult run;
    // What captureLines() makes of the run's cap directory; expectSameFrames() compares it with
    // the page's frames.txt.
    std::string frames;
};
// Takes env by value because it adds two variables of its own; the caller's map stays as it was,
// and a caller's value for either of the two is replaced.
NativeRun runNative(const TempDir &dir, const std::string &name, const fs::path &world,
                    const std::vector<std::string> &args, std::map<std::string, std::string> env)
{
    // The name has to be unique within a test, or frames of an earlier run would lie in the same
    // cap directory. The directory stays until the TempDir goes, so a test can also fetch what the
    // run wrote there, as the long recording's test does with native-walk/shadow.fil.
    fs::path run = dir.path() / ("native-" + name);
    fs::create_directories(run / "cap");
    for (const auto &entry : fs::directory_iterator(world))
        if (entry.is_regular_file())
            fs::copy_file(entry.path(), run / entry.path().filename(), fs::copy_options::overwrite_existing);
    // The native counterpart of timer=1 in the page's queries: without it on both sides the
    // outputs could not be compared.
    env["RENDER_TIMER"] = "1";
    env["RENDER_CAPTURE"] = (run / "cap").string();
    NativeRun native{runProgram(renderBinary(), args, run, env, 120), ""};
    // The list can be made only now, as the captures are there once the program has ended.
    native.frames = captureLines(run / "cap");
    return native;
}

// The last line of the native program's start-up and statistics.
std::string lastLine(const std::string &text)
{
    std::vector<std::string> all = lines(text);
    return all.empty() ? "" : all.back();
}

// Adds nothing to PageBuilt. TEST_F names a suite after its fixture class, so this gives the tests
// here a suite of their own.
class PageUse : public PageBuilt {};

} // namespace

// Walks by touch alone, takes the recording the page made of it and replays that natively. The
// same frames on both sides show that the recording holds the whole walk.
TEST_F(PageUse, APhonesTouchWalkReplaysNativelyAndNoGestureLeavesThePicture)
{
    TempDir dir;
    Steps steps;
    steps({"wait", "1 running"})({"pause", "300"})({"look", "before"});
    // Across the picture each way, and a pinch: none may scroll, zoom or go back.
    steps({"swipe", "150", "0"})({"swipe", "-150", "0"})({"swipe", "0", "-200"})({"swipe", "0", "200"})({"pinch"});
    // This look has to come before the first touch step: it is compared with "before", and any
    // difference must be the gestures' doing.
    steps({"look", "after"});
    // Four touches for the four flag values looked for below, in the same order; "up,right" holds
    // two keys at once and so gives 0x01 | 0x08 = 0x09 in a single byte.
    steps({"touch", "up", "500"})({"touch", "up,right", "400"})({"touch", "down", "300"})({"touch", "left", "300"});
    steps({"touch", "end", "150"})({"wait", "1 ended", "10"})({"save", "1"});
    RunResult page = usePage(dir, "timer=1&checksums=1", steps, {"--phone"});
    ASSERT_EQ(page.status, 0) << failure(dir, page);

    auto before = facts(dir, "before"), after = facts(dir, "after");
    EXPECT_EQ(before["touchkeys_shown"], "6") << "turn left and right, faster, slower, end, dump";
    EXPECT_EQ(after["state"], "1 running");
    // Address and history length are compared with the look before the gestures: a swipe taken as
    // "go back" would change them, while scrolling and zooming show in the two values after.
    EXPECT_EQ(after["href"], before["href"]);
    EXPECT_EQ(after["history"], before["history"]);
    EXPECT_EQ(after["scroll"], "0,0");
    EXPECT_EQ(after["scale"], "1");

    // Each key touched reached the program, held: its flags in the recording.
    std::string recording = walkFile(dir, 1, "shadow.fil");
    // The next two checks read the last byte and the one before it, so a shorter recording must
    // stop the test here.
    ASSERT_GE(recording.size(), 2u);
    // The cast is needed wherever a byte is compared: where char is signed, the byte 255 would
    // read as -1.
    EXPECT_EQ(static_cast<uint8_t>(recording.back()), 255);
    EXPECT_EQ(static_cast<uint8_t>(recording[recording.size() - 2]), 0x10) << "ended by the Esc key";
    // Whole bytes are compared, not single bits, so a frame of 0x09 does not count as one of 0x01.
    // Three frames or more mean that the key was held and not just tapped for one frame.
    for (uint8_t flags : {0x01, 0x01 | 0x08, 0x02, 0x04}) {
        int frames = 0;
        for (char c : recording)
            frames += static_cast<uint8_t>(c) == flags;
        EXPECT_GE(frames, 3) << "frames of flags " << int(flags);
    }

    dir.write("touched.fil", recording);
    // No RENDER_KEYS here: the recording given with -r supplies the keys.
    NativeRun native = runNative(dir, "replay", sourceDir() / "data", {"-r", (dir.path() / "touched.fil").string()}, {});
    ASSERT_EQ(native.run.status, 0) << native.run.out << native.run.err;
    expectSameFrames(walkFile(dir, 1, "frames.txt"), native.frames, "the touch walk against its native replay");
    EXPECT_EQ(lastLine(walkFile(dir, 1, "stdout.txt")), lastLine(native.run.out));
}

// One walk runs while ten unusable files or folders are offered in turn; it must be neither
// stopped nor replaced. Then two recordings that look odd but are valid are offered, and both must
// play.
TEST_F(PageUse, EveryFileThePageCannotTakeGetsOneNoticeAndTheWalkGoesOn)
{
    TempDir dir;
    // The start of a PNG file, as a picture dropped by mistake begins.
    dir.write("picture.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    dir.write("empty.fil", "");
    dir.write("notes.txt", "a walk\n");
    // Ends in 4 and not in 255, whereas the next file has a 255 at byte 1 with two more bytes
    // after it: the two ways in which the end byte can be wrong.
    dir.write("cut.fil", "\x01\x01\x04");
    dir.write("stopped.fil", "\x01\xff\x01\x01");
    dir.write("huge.fil", "");
    // 64 << 20 is 67108864, so the file is one byte over the limit, and the notice has to name
    // 67108865. Its bytes are all zero and it has no end byte either, yet the size is what the
    // notice must speak of.
    fs::resize_file(dir.path() / "huge.fil", (64u << 20) + 1);
    fs::create_directories(dir.path() / "nothing");
    fs::create_directories(dir.path() / "plans");
    dir.write("plans/plan.txt", "start 2 2 45\n");
    const std::string at = dir.path().string() + "/";
    struct Case {
        const char *name;
        std::vector<std::string> step;
        std::vector<std::string> said; // each in the notice
    };
    // The notices name bytes in decimal: the PNG's first byte 0x89 is 137, and the "a" that begins
    // notes.txt is 97. The last case gives two files at once, and the notice then counts them
    // instead of naming one.
    const std::vector<Case> cases = {
        {"a picture", {"pick", at + "picture.png"}, {"\"picture.png\" is not a recording", "byte 0 is 137"}},
        {"an empty file", {"drop", at + "empty.fil"}, {"\"empty.fil\" is not a recording: it is empty"}},
        {"text", {"pick", at + "notes.txt"}, {"\"notes.txt\" is not a recording", "byte 0 is 97"}},
        {"a recording without its end", {"drop", at + "cut.fil"}, {"\"cut.fil\"", "does not end with the end byte 255"}},
        {"the end byte before the end", {"pick", at + "stopped.fil"}, {"\"stopped.fil\"", "byte 1 is 255"}},
        {"too large", {"pick", at + "huge.fil"}, {"\"huge.fil\" is too large: 67108865 bytes", "up to 64 MiB"}},
        {"an empty folder dropped", {"drop", at + "nothing"}, {"\"nothing\" is a folder without a world"}},
        {"a folder without a world dropped", {"drop", at + "plans"}, {"\"plans\" is a folder without a world"}},
        {"a folder without a world picked", {"pickworld", at + "plans"}, {"\"plans\" is a folder without a world"}},
        {"two files, neither a world's", {"pick", at + "notes.txt", at + "cut.fil"}, {"2 files and none of a world's"}},
    };
    Steps steps;
    steps({"wait", "1 running"})({"pause", "500"})({"look", "load"});
    for (size_t i = 0; i < cases.size(); i++) {
        // Clearing first makes sure that the notice read belongs to this case and is not left from
        // the one before. The index ties the file case0.txt, case1.txt and so on to its entry in
        // cases.
        steps({"clear"})(cases[i].step)({"notice", "case" + std::to_string(i)});
    }
    // The walk that ran all along ends as a walk does; then recordings as
    // the program writes them are taken: a walk ended by Esc, and the replay
    // of one ended by D (the end byte written back as the last frame's).
    dir.write("esc.fil", "\x01\x09\x10\xff");
    // Three frames and the end byte, like esc.fil, but the third frame is itself 255. A 255 just
    // before the end byte is therefore allowed, while in stopped.fil, with other bytes after it,
    // it is refused.
    dir.write("replayed.fil", "\x01\x01\xff\xff");
    // The walk that ends here is still number 1, so none of the ten cases can have begun another.
    // The two recordings become walks 2 and 3.
    steps({"key", "Escape", "Escape", "100"})({"wait", "1 ended", "10"})({"save", "1"});
    steps({"pick", at + "esc.fil"})({"wait", "2 ended", "10"})({"save", "2"});
    steps({"drop", at + "replayed.fil"})({"wait", "3 ended", "10"})({"save", "3"})({"look", "taken"});
    RunResult page = usePage(dir, "timer=1", steps);
    ASSERT_EQ(page.status, 0) << failure(dir, page);

    auto load = facts(dir, "load");
    EXPECT_EQ(load["layout_shift"], "0") << "at load, shifted: " << load["shifted"];
    for (size_t i = 0; i < cases.size(); i++) {
        SCOPED_TRACE(cases[i].name);
        std::vector<std::string> said = lines(dir.read("page/case" + std::to_string(i) + ".txt"));
        // Stops the test if a line is missing, as said[0] and said[1] are read next.
        ASSERT_EQ(said.size(), 2u) << "the notice, then the walk's state";
        for (const std::string &part : cases[i].said)
            EXPECT_NE(said[0].find(part), std::string::npos) << "notice: " << said[0] << "\nwants: " << part;
        EXPECT_EQ(said[1], "1 running") << "the walk goes on";
    }
    EXPECT_EQ(walkFile(dir, 1, "status.txt"), "walk ended");
    EXPECT_NE(lastLine(walkFile(dir, 1, "stdout.txt")).find(" frames in "), std::string::npos)
        << "its statistics: " << walkFile(dir, 1, "stdout.txt");
    for (int walk : {2, 3}) {
        SCOPED_TRACE("recording " + std::to_string(walk - 1) + " taken");
        EXPECT_NE(lastLine(walkFile(dir, walk, "stdout.txt")).find("3 frames in "), std::string::npos)
            << walkFile(dir, walk, "stdout.txt");
    }
    // Looked at after both recordings were taken: a file that plays leaves no notice.
    EXPECT_EQ(facts(dir, "taken")["notice"], "");
}

// Two inputs that need far more memory than an ordinary walk, one after the other in the same page
// load, each compared with a native run on the same input.
TEST_F(PageUse, ALongRecordingAndALargeTextureFitThePagesMemory)
{
    TempDir dir;
    // The scripted walk's recording, its end byte moved 50 MiB on: the
    // program reads its first frames and stops at its Esc.
    NativeRun walked = runNative(dir, "walk", sourceDir() / "data", {}, {{"RENDER_KEYS", WALK}});
    ASSERT_EQ(walked.run.status, 0) << walked.run.err;
    // The native run writes its recording as shadow.fil into its working directory.
    std::string recording = readFile(dir.path() / "native-walk" / "shadow.fil");
    ASSERT_GT(recording.size(), 80u);
    // The old end byte has to go: a 255 in the middle would get the file refused. With the zeros
    // and a new end byte the file has 50 x 1048576 + 1 = 52428801 bytes, below the page's limit of
    // 64 MiB.
    recording.pop_back();
    recording.resize(50u << 20, '\0');
    dir.write("long.fil", recording + '\xff');
    // A wall texture of 4096 x 4096 (16 MiB as the program holds it, the
    // page's first memory all told).
    fs::create_directories(dir.path() / "large");
    // NEAREST only repeats pixels that are there, so the enlarged picture keeps its palette
    // indices. With -c, the words after the program text arrive as sys.argv[1] and sys.argv[2].
    RunResult drawn = runProgram("/usr/bin/python3",
                                 {"-c", "import sys; from PIL import Image; Image.open(sys.argv[1])"
                                        ".resize((4096, 4096), Image.NEAREST).save(sys.argv[2])",
                                  (sourceDir() / "data" / "wall.pcx").string(), (dir.path() / "large" / "wall.pcx").string()},
                                 dir.path());
    ASSERT_EQ(drawn.status, 0) << drawn.err;

    Steps steps;
    // Walk 1 comes from the keys in the query and is not compared; the two inputs are given only
    // when the walk before has ended, which fixes their numbers as 2 and 3.
    steps({"wait", "1 ended"})({"pick", (dir.path() / "long.fil").string()})({"wait", "2 ended", "60"})({"save", "2"});
    steps({"pickworld", (dir.path() / "large").string()})({"wait", "3 ended", "60"})({"save", "3"});
    RunResult page = usePage(dir, "keys=" + urlEncoded(WALK) + "&timer=1&checksums=1&fps=0", steps);
    ASSERT_EQ(page.status, 0) << failure(dir, page);

    NativeRun replayed = runNative(dir, "long", sourceDir() / "data", {"-r", (dir.path() / "long.fil").string()}, {});
    ASSERT_EQ(replayed.run.status, 0) << replayed.run.err;
    // The replay has as many frames as the walk recorded, so the 50 MiB of zeros after Esc added
    // none.
    EXPECT_EQ(lines(replayed.frames).size(), lines(walked.frames).size());
    // The page was given a folder with wall.pcx alone. The native program gets the same file laid
    // over a full copy of data/, so equal frames also show that the page fills in the rest.
    NativeRun large = runNative(dir, "large", worldOf(dir, "large-world", {dir.path() / "large" / "wall.pcx"}), {},
                                {{"RENDER_KEYS", WALK}});
    ASSERT_EQ(large.run.status, 0) << large.run.out << large.run.err;
    struct Walk {
        const char *name;
        int walk;
        // A reference, so each run has to outlive the loop over the walks; the two used are locals
        // of the test.
        const NativeRun &native;
    };
    for (const Walk &w : {Walk{"the long recording replayed", 2, replayed}, Walk{"the large texture walked", 3, large}}) {
        SCOPED_TRACE(w.name);
        EXPECT_EQ(walkFile(dir, w.walk, "status.txt"), "walk ended") << walkFile(dir, w.walk, "stderr.txt");
        expectSameFrames(walkFile(dir, w.walk, "frames.txt"), w.native.frames, "page against native");
        EXPECT_EQ(lines(walkFile(dir, w.walk, "stdout.txt")), lines(w.native.run.out));
    }
}

// Offers the same three files in four ways and holds each walk against one native run, then does
// the same with a world that both sides must refuse.
TEST_F(PageUse, AWorldOfOnesOwnWalksAsNativelyByEveryWayInAndARefusedOneSaysWhy)
{
    TempDir dir;
    const fs::path gallery = sourceDir() / "worlds" / "gallery";
    const std::vector<std::string> files = {(gallery / "render.cfg").string(), (gallery / "wall.dat").string(),
                                            (gallery / "tree.dat").string()};
    struct Way {
        const char *name;
        std::vector<std::string> step;
    };
    const std::vector<Way> ways = {
        {"its folder picked", {"pickworld", gallery.string()}},
        {"its folder dropped", {"drop", gallery.string()}},
        {"its files picked", {"pick", files[0], files[1], files[2]}},
        {"its files dropped", {"drop", files[0], files[1], files[2]}},
    };
    fs::create_directories(dir.path() / "broken");
    // An empty wall.dat is enough to make a world that the native program refuses, as checked at
    // the end.
    dir.write("broken/wall.dat", "");

    Steps steps;
    steps({"wait", "1 ended"});
    for (size_t i = 0; i < ways.size(); i++) {
        // The page's own walk is 1, so way 0 gives walk 2 and way 3 gives walk 5. The broken world
        // is then walk 6, which counts as a walk and ends although it is refused.
        std::string walk = std::to_string(i + 2);
        steps(ways[i].step)({"wait", walk + " ended"})({"notice", "way" + walk})({"save", walk});
    }
    steps({"pickworld", (dir.path() / "broken").string()})({"wait", "6 ended"})({"look", "refused"});
    RunResult page = usePage(dir, "keys=" + urlEncoded(WALK) + "&timer=1&checksums=1&fps=0", steps);
    ASSERT_EQ(page.status, 0) << failure(dir, page);

    NativeRun native = runNative(dir, "gallery", worldOf(dir, "gallery", {files[0], files[1], files[2]}), {},
                                 {{"RENDER_KEYS", WALK}});
    ASSERT_EQ(native.run.status, 0) << native.run.out << native.run.err;
    // Guards the comparisons below, which two empty or very short lists would pass as well.
    ASSERT_GT(lines(native.frames).size(), 80u);
    for (size_t i = 0; i < ways.size(); i++) {
        SCOPED_TRACE(ways[i].name);
        int walk = static_cast<int>(i + 2);
        std::string said = lines(dir.read("page/way" + std::to_string(walk) + ".txt"))[0];
        EXPECT_NE(said.find("walking"), std::string::npos) << said;
        // The names are wanted in alphabetical order, although the steps give wall.dat before
        // tree.dat: the order in which files are handed over does not show.
        EXPECT_NE(said.find("render.cfg, tree.dat, wall.dat"), std::string::npos) << said;
        expectSameFrames(walkFile(dir, walk, "frames.txt"), native.frames, "page against native");
        EXPECT_EQ(lines(walkFile(dir, walk, "stdout.txt")), lines(native.run.out));
    }

    NativeRun refused = runNative(dir, "broken", worldOf(dir, "broken-world", {dir.path() / "broken" / "wall.dat"}), {},
                                  {{"RENDER_KEYS", WALK}});
    // The native run has to fail first; only then is the last line of its output the reason that
    // the page must repeat in its notice.
    ASSERT_EQ(refused.run.status, 255);
    auto look = facts(dir, "refused");
    EXPECT_NE(look["notice"].find(lastLine(refused.run.out)), std::string::npos)
        << "the page says: " << look["notice"] << "\nthe program said: " << refused.run.out;
}

// Walks 2 to 41 are the forty. The heap is measured after walk 21 and after walk 41, so the
// difference covers exactly twenty walks.
TEST_F(PageUse, FortyWalksInARowLeaveNoHeapBehind)
{
    TempDir dir;
    Steps steps;
    // Set before the first "again", so that the modules of all forty walks are counted.
    steps({"wait", "1 ended"})({"watch"});
    for (int walk = 2; walk <= 41; walk++) {
        steps({"again"})({"wait", std::to_string(walk) + " ended"});
        // From the 21st the kept walks' list (the last 20) no longer grows.
        if (walk == 21)
            steps({"heap", "warm"});
    }
    steps({"heap", "last"});
    RunResult page = usePage(dir, "keys=0:01&timer=1&fps=0", steps);
    ASSERT_EQ(page.status, 0) << failure(dir, page);
    auto warm = facts(dir, "warm"), last = facts(dir, "last");
    EXPECT_LE(std::stoi(last["modules"]), 1) << "of 40 walks' modules, only the last may be held";
    // An old module left behind holds some 80 KB of script heap: twenty
    // walks that leave none grow it by less than one (a few KB, more on a
    // busy machine, where the browser's own caches are let go later).
    long grown = std::stol(last["used"]) - std::stol(warm["used"]);
    // The limit is 81920 bytes, about one module. Twenty modules left behind would come to some
    // 1600 KB, so a leak stands out far above the noise.
    EXPECT_LT(grown, 80 * 1024) << "bytes over the last 20 walks: " << warm["used"] << " to " << last["used"];
}

TEST_F(PageUse, TheWindowAroundAWalkFitsFullscreensAndTakesKeysByTheirLabels)
{
    TempDir dir;
    Steps steps;
    steps({"wait", "1 running"})({"pause", "500"})({"look", "load"});
    // The last word of these key steps is a modifier: with 8, Tab goes back to the picture, and
    // with 1 further down, Enter becomes Alt+Enter.
    steps({"tab", "1", "out"})({"look", "tabbed"})({"key", "Tab", "Tab", "20", "8"})({"look", "back"});
    // Colemak: the key at D's place is labelled S, the one labelled D stands at G's.
    steps({"key", "KeyD", "s", "100"})({"pause", "300"})({"look", "labelled-s"});
    // Also the proof for the label: the same "d" that ends the walk here sits at another key's
    // place, while the press at D's own place just before left the walk running.
    steps({"key", "KeyG", "d", "100"})({"wait", "1 ended", "5"})({"save", "1"})({"look", "ended"});
    // Seven presses of Tab, one for each of the seven controls looked for below.
    steps({"tab", "7", "around"})({"crisp", "crisp-1"});
    steps({"resize", "700", "500", "1"})({"look", "700x500"});
    steps({"resize", "300", "250", "1"})({"look", "300x250"});
    steps({"resize", "1000", "700", "1.5"})({"look", "ratio-1.5"})({"crisp", "crisp-1.5"});
    steps({"resize", "1000", "700", "2"})({"look", "ratio-2"})({"crisp", "crisp-2"});
    // Back to a plain window before the second walk. Fullscreen is entered while it runs and left
    // only after it has ended, so the looks between catch the end of a walk in fullscreen.
    steps({"resize", "1024", "768", "1"})({"again"})({"wait", "2 running"})({"pause", "300"});
    steps({"key", "Enter", "Enter", "50", "1"})({"pause", "300"})({"look", "fullscreen"});
    steps({"key", "KeyG", "d", "100"})({"wait", "2 ended", "5"})({"pause", "300"})({"look", "fullscreen-ended"});
    steps({"key", "Enter", "Enter", "50", "1"})({"pause", "300"})({"look", "fullscreen-left"});
    // Two values of the query are odd on purpose: replay=0 must not start a replay, and
    // checksums=yes must be reported and taken as 0.
    RunResult page = usePage(dir, "timer=1&replay=0&checksums=yes", steps);
    ASSERT_EQ(page.status, 0) << failure(dir, page);

    auto load = facts(dir, "load");
    EXPECT_EQ(load["status"], "walking") << "replay=0 is no replay";
    EXPECT_EQ(load["stderr"], "render: checksums=yes ignored: expected 1 or 0; using 0");
    EXPECT_EQ(load["frames_shown"], "False");
    EXPECT_EQ(load["focus"], "screen");
    EXPECT_NE(load["canvas_label"], "");
    EXPECT_EQ(load["status_role"], "status");
    EXPECT_EQ(load["notice_role"], "alert");
    EXPECT_EQ(load["favicon"], "200 image/svg+xml");
    EXPECT_EQ(load["screen_css"], "640x480");

    auto tabbed = facts(dir, "tabbed");
    EXPECT_EQ(tabbed["state"], "1 running");
    EXPECT_EQ(tabbed["focus"], "open") << "Tab leaves the picture for the next control";
    EXPECT_EQ(facts(dir, "back")["focus"], "screen");
    EXPECT_EQ(facts(dir, "labelled-s")["state"], "1 running") << "the key at D's place is not D here";
    auto ended = facts(dir, "ended");
    EXPECT_EQ(ended["dump_shown"], "True");
    // A directory of its own, because this run writes its dump.out into the place it is started
    // in.
    TempDir native;
    native.copyShippedData();
    RunResult dumped = runProgram(renderBinary(), {}, native.path(), {{"RENDER_KEYS", "5:20"}, {"RENDER_TIMER", "1"}});
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    EXPECT_EQ(walkFile(dir, 1, "dump.out"), native.read("dump.out")) << "the dump of D, standing at the start";
    std::vector<std::string> around = lines(dir.read("page/around.txt"));
    // Only the presence of each control counts, not the order in which Tab reaches them.
    for (const char *control : {"download", "dump", "again", "open", "openworld", "shot", "share"})
        EXPECT_NE(std::find(around.begin(), around.end(), control), around.end()) << control << " by Tab";

    struct Fit {
        const char *look;
        const char *crisp; // or null
        std::string device;
    };
    // Sizes are in device pixels, and each is a whole multiple of 320x240: 640x480 is twice,
    // 960x720 three times and 1280x960 four times. A ratio of 1.5 must not lead to a multiple like
    // 2.5.
    const Fit fits[] = {
        {"ended", "crisp-1", "640x480"},
        {"700x500", nullptr, "320x240"},
        {"ratio-1.5", "crisp-1.5", "960x720"},
        {"ratio-2", "crisp-2", "1280x960"},
    };
    for (const Fit &f : fits) {
        SCOPED_TRACE(f.look);
        auto look = facts(dir, f.look);
        EXPECT_EQ(look["screen_device"], f.device) << "in a stage of " << look["stage_device"];
        EXPECT_EQ(look["screen_inside_stage"], "True");
        if (f.crisp) {
            auto crisp = facts(dir, f.crisp);
            // std::stoi stops at the "x", so "960x720" gives 960, and 960 / 320 gives the factor
            // "3".
            EXPECT_EQ(crisp["factor"], std::to_string(std::stoi(f.device) / 320));
            EXPECT_EQ(crisp["misfits"], "0") << "runs of pixels that are no whole number of the factor's columns";
        }
    }
    // Where not even 320x240 fits, the picture shrinks below its own size but keeps its shape: 184
    // x 3 / 4 = 138.
    auto tiny = facts(dir, "300x250");
    EXPECT_EQ(tiny["screen_inside_stage"], "True");
    EXPECT_EQ(tiny["screen_device"], "184x138") << "less than one device pixel a pixel, in a stage of "
                                                << tiny["stage_device"];

    // The fullscreen element is the document's root and not the canvas alone, which is why the
    // status and the "again" button can still be seen when the walk ends.
    EXPECT_EQ(facts(dir, "fullscreen")["fullscreen"], "HTML");
    auto inFullscreen = facts(dir, "fullscreen-ended");
    EXPECT_EQ(inFullscreen["fullscreen"], "HTML") << "the walk ended in fullscreen";
    EXPECT_EQ(inFullscreen["status"], "walk ended");
    EXPECT_EQ(inFullscreen["status_in_view"], "True");
    EXPECT_EQ(inFullscreen["again_shown"], "True");
    EXPECT_EQ(facts(dir, "fullscreen-left")["fullscreen"], "none") << "Alt+Enter after the walk";
}

TEST_F(PageUse, OpenedAsAFileThePageSaysHowItIsServed)
{
    TempDir dir;
    Steps steps;
    // A fixed pause and not a wait for a state, because no walk will start here.
    steps({"pause", "1000"})({"look", "file"});
    RunResult page = usePage(dir, "", steps, {"--unserved"});
    ASSERT_EQ(page.status, 0) << failure(dir, page);
    auto look = facts(dir, "file");
    EXPECT_NE(look["status"].find("scripts/web serve"), std::string::npos) << look["status"];
    // The part before the blank is the walk's number in the other looks; here none was ever given.
    EXPECT_EQ(look["state"], "undefined unserved") << "no walk started";
    EXPECT_EQ(look["again_shown"], "False");
    EXPECT_EQ(look["open_shown"], "False");
}
