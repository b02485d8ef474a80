// The page editor's engine (tools/editor/editor.h) in this process: what it
// builds against the worlds mkworld built, the lines it names, the map's
// geometry, the checks' findings, and pictures made textures. Its answers
// are JSON, read by an independent reader (Python's json).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "../src/render.h"
#include "../tools/editor/editor.h"
#include "e2e.h"
#include "program_state.h"

namespace fs = std::filesystem;

namespace {

class EditorEngine : public ProgramState {
protected:
    void SetUp() override
    {
        dir.copyShippedData();
        oldCwd = fs::current_path();
        fs::current_path(dir.path());
        bootTestMachine();
        startEmpty();
    }

    void TearDown() override
    {
        releaseLoaded();
        fs::current_path(oldCwd);
    }

    // What the Python lines print with the answer as `a` (and json, math).
    std::string ask(const char *answer, const std::string &python)
    {
        dir.write("answer.json", answer);
        dir.write("ask.py", "import json, math\na = json.load(open('answer.json'))\n" + python + "\n");
        RunResult r = runProgram("/usr/bin/python3", {"ask.py"}, dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }

    TempDir dir;
    fs::path oldCwd;
};

std::string planOf(const std::string &world)
{
    return readFile(sourceDir() / "worlds" / world / "plan.txt");
}

// The answer without its timings, which differ from call to call.
std::string untimed(const char *answer)
{
    return std::regex_replace(answer, std::regex("\"ms\":(\\{[^}]*\\}|[0-9.e+-]+)"), "");
}

} // namespace

// The gallery's built files as mkworld wrote them into worlds/gallery; each
// wall with the plan line it comes from, the side render's face test sees
// it from (its right), and its leaf's cell around it.
TEST_F(EditorEngine, BuildsTheFilesMkworldWroteWithEachWallsLineSideAndCell)
{
    for (const char *world : {"gallery", "abbey"}) {
        SCOPED_TRACE(world);
        const std::string plan = planOf(world);
        dir.write("plan.txt", plan);
        const char *answer = editor_build(plan.c_str());
        for (const char *name : {"wall.dat", "tree.dat", "render.cfg"}) {
            EXPECT_EQ(dir.read(name), readFile(sourceDir() / "worlds" / world / name)) << name << " as loaded";
            dir.write(std::string("kept.") + name, readFile(sourceDir() / "worlds" / world / name));
        }
        EXPECT_EQ(ask(answer, R"(
print(a['built'])
for name in ('wall.dat', 'tree.dat', 'render.cfg'):
    if a['files'][name] != open('kept.' + name).read(): print(name, 'differs')
making = {k + 1 for k, l in enumerate(open('plan.txt').read().split('\n'))
          if l.split('#')[0].split()[:1] in (['wall'], ['both'], ['block'], ['path'], ['room'], ['pillar'])}
lines = {w['line'] for w in a['walls']}
if lines != making: print('lines', sorted(lines ^ making))
cells = {c['leaf']: c for c in a['cells']}
inf = lambda v, s: v if v is not None else s * math.inf
for i, w in enumerate(a['walls']):
    length = math.hypot(w['x2'] - w['x1'], w['y2'] - w['y1'])
    right = [(w['y2'] - w['y1']) / length, -(w['x2'] - w['x1']) / length]
    if not w['drawn']:
        if w['side'] != [0, 0] or w['leaf'] != -1: print('wall', i, 'blocks, yet', w['side'], w['leaf'])
        continue
    if any(abs(s - r) > 1e-5 for s, r in zip(w['side'], right)): print('wall', i, 'side', w['side'], right)
    c = cells[w['leaf']]
    for x, y in ((w['x1'], w['y1']), (w['x2'], w['y2'])):
        if not (inf(c['x0'], -1) <= x <= inf(c['x1'], 1) and inf(c['y0'], -1) <= y <= inf(c['y1'], 1)):
            print('wall', i, 'outside the cell of leaf', w['leaf'])
)"),
                  "True\n");
    }
}

TEST_F(EditorEngine, APlanThatCannotBeBuiltNamesTheLinesAtFault)
{
    struct Case {
        const char *what, *plan;
        const char *faults; // line: start of the text, one a line
    };
    const Case cases[] = {
        {"walls that cross", "start 10 10 0\nwall 0 0 100 0\nwall 50 -50 50 50\n",
         "3: plan.txt line 3: the wall (50,-50)-(50,50) crosses the wall (0,0)-(100,0) of line 2"},
        {"a word that is no number", "start 10 10 0\n\nwall 0 0 x 0\n", "3: plan.txt line 3: 'x' is not a whole number"},
        {"no start", "wall 0 0 100 0\n", "0: plan.txt: no start"},
        {"two faults", "start 0 0 400\nroom 0 0 0 0\n",
         "1: plan.txt line 1: the heading 400 lies outside 0..359\n2: plan.txt line 2: its corners enclose no area"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string got = ask(editor_build(c.plan), R"(
print(a['built'])
for f in a['faults']: print(str(f['line']) + ': ' + f['text'])
)");
        std::vector<std::string> have = lines(got), want = lines(c.faults);
        ASSERT_EQ(have.size(), want.size() + 1) << got;
        EXPECT_EQ(have[0], "False");
        for (size_t k = 0; k < want.size(); k++)
            EXPECT_EQ(have[k + 1].substr(0, want[k].size()), want[k]);
    }
    // A refused plan leaves nothing behind: the next one builds.
    EXPECT_EQ(ask(editor_build(planOf("gallery").c_str()), "print(a['built'], len(a['walls']))"), "True 26\n");
}

// Each fault where it stands: a wall turned away (the line that turned
// it), a gap (near the opening), a start outside (at the start).
TEST_F(EditorEngine, ChecksTellEachFaultWithItsPlace)
{
    struct Case {
        const char *what, *plan;
        const char *question; // prints "yes" when the fault is found where it stands
    };
    const Case cases[] = {
        {"a wall turned away", "start 100 100 0\nwall 0 0 0 200\nwall 0 200 200 200\nwall 200 0 200 200\nwall 200 0 0 0\n",
         "print('yes' if any('shows its back' in p['text'] and any(b['walls'][i]['line'] == 4 for i in p['walls'])"
         " for p in a['problems']) else a['problems'])"},
        // Behind a screen the start sees nothing of the open east end.
        {"a gap", "start 50 100 90\npath 300 0 0 0 0 200 300 200\nboth 100 20 100 180\n",
         "print('yes' if any(p['gap'] and p['gap'][0] >= 280 and 0 <= p['gap'][1] <= 200 for p in a['problems'])"
         " else a['problems'])"},
        {"a start outside", "start 500 500 0\nroom 0 0 200 200\n",
         "print('yes' if any(p['at'] == [500, 500] and p['text'].startswith('the start (500,500) lies outside')"
         " for p in a['problems']) else a['problems'])"},
        {"all holds", "start 100 100 0\nroom 0 0 200 200\n",
         "print('yes' if a['summary'].startswith('all holds: ') and not a['problems'] else a['summary'])"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string built = editor_build(c.plan);
        dir.write("built.json", built);
        EXPECT_EQ(ask(editor_check(16, 360), std::string("b = json.load(open('built.json'))\n") + c.question), "yes\n");
    }
}

TEST_F(EditorEngine, RebuildsAnswerAlikeWhateverCameBefore)
{
    const std::string gallery = planOf("gallery"), abbey = planOf("abbey");
    const std::string built = untimed(editor_build(gallery.c_str()));
    const std::string checked = untimed(editor_check(32, 90));
    editor_build(abbey.c_str());
    editor_check(32, 90);
    editor_build("start 0 0 0\n");
    EXPECT_EQ(untimed(editor_build(gallery.c_str())), built);
    EXPECT_EQ(untimed(editor_check(32, 90)), checked);
}

// Colours of the ceiling's palette come out as their indices, another
// colour as the nearest; the wall's picture turned about its diagonal.
TEST_F(EditorEngine, APictureBecomesATextureInTheCeilingsPalette)
{
    const std::string ceiling = dir.read("ceiling.pcx");
    ASSERT_GT(ceiling.size(), 769u);
    const uint8_t *palette = reinterpret_cast<const uint8_t *>(ceiling.data() + ceiling.size() - 768);
    // A palette's colour repeated takes the first index that has it.
    auto firstWith = [&](int index) {
        for (int c = 0; c < 256; c++)
            if (memcmp(palette + 3 * c, palette + 3 * index, 3) == 0)
                return c;
        return index;
    };
    const int indices[6] = {firstWith(3), firstWith(40), firstWith(77), firstWith(120), firstWith(200), firstWith(250)};
    std::vector<uint8_t> rgba;
    for (int k = 0; k < 6; k++) {
        const uint8_t *c = palette + 3 * indices[k];
        rgba.insert(rgba.end(), {c[0], c[1], c[2], 255});
    }
    // The last pixel a shade off its colour.
    rgba[20] = static_cast<uint8_t>(rgba[20] < 255 ? rgba[20] + 1 : rgba[20] - 1);
    for (bool wall : {true, false}) {
        SCOPED_TRACE(wall ? "wall.pcx, turned" : "floor.pcx");
        const char *name = wall ? "wall.pcx" : "floor.pcx";
        EXPECT_EQ(ask(editor_texture(name, rgba.data(), 3, 2, wall), "print(a)"),
                  wall ? "{'written': True, 'width': 2, 'height': 3}\n" : "{'written': True, 'width': 3, 'height': 2}\n");
        blitbuf image = {};
        ASSERT_EQ(load_blitbufPCX(name, &image), 1);
        ASSERT_EQ(image.width, wall ? 2 : 3);
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 3; x++) {
                const int at = wall ? x * 2 + y : y * 3 + x;
                EXPECT_EQ(image.pixels[at], indices[y * 3 + x]) << "picture pixel (" << x << "," << y << ")";
            }
        clear_blitbuf(&image);
    }
    editor_build("start 100 100 0\nroom 0 0 200 200\n");
    EXPECT_EQ(ask(editor_check(32, 36), "print(sorted(n for n in a['notes'] if 'palette' in n))"),
              "['floor.pcx: its palette is that of ceiling.pcx, the one in force', "
              "'wall.pcx: its palette is that of ceiling.pcx, the one in force']\n");
    EXPECT_EQ(ask(editor_texture("sky.pcx", rgba.data(), 3, 2, 0), "print(a['written'], a['text'])"),
              "False sky.pcx is none of the textures (wall.pcx, floor.pcx, ceiling.pcx)\n");
}
