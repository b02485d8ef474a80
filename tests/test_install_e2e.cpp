// The package as a user meets it: configured, built and installed as the
// guide says (tests off: without GoogleTest or the benchmark library),
// installed again with another prefix somewhere else that is then moved;
// an example built against it out of the tree, once with find_package and
// once with pkg-config. Each program runs headless from an empty directory
// and must show what the one built here shows with the font it should have
// found. Then ./test's configure in that checkout, the project as another's
// subdirectory, and the font found by programs of the build tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e.h"

namespace fs = std::filesystem;

namespace {

const int BUILD_SECONDS = 280;

// Runs a build step; its output comes with a failure.
bool step(const std::string &program, const std::vector<std::string> &args, const fs::path &dir,
          const std::map<std::string, std::string> &env = {})
{
    RunResult r = runProgram(program, args, dir, env, BUILD_SECONDS);
    EXPECT_EQ(r.status, 0) << program << " " << (args.empty() ? "" : args[0]) << "\n" << r.out << r.err;
    return r.status == 0;
}

// The one file of that name below dir.
fs::path findBelow(const fs::path &dir, const std::string &name)
{
    for (const auto &entry : fs::recursive_directory_iterator(dir))
        if (entry.path().filename() == name)
            return entry.path();
    return {};
}

// Others share the machine: eight jobs at most.
std::string jobs()
{
    return "-j" + std::to_string(std::clamp(std::thread::hardware_concurrency(), 2u, 8u));
}

std::vector<std::string> words(const std::string &text)
{
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

struct Shown {
    RunResult result;
    std::vector<Capture> frames;
};

// Runs a program headless from an empty directory of its own.
Shown show(const std::string &program, const std::vector<std::string> &args, const fs::path &work,
           const std::string &name, std::map<std::string, std::string> env = {})
{
    fs::path dir = work / ("run-" + name), cap = dir / "cap";
    fs::create_directories(cap);
    env["RENDER_CAPTURE"] = cap.string();
    env.emplace("YMODE_FONT", ""); // none but what the test names
    Shown s;
    s.result = runProgram(program, args, dir, env);
    s.frames = readCaptures(cap);
    return s;
}

std::string fileBytes(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path &file, const std::string &bytes)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// The shipped font changed so that text drawn with it shows which file was
// loaded: each glyph mirrored, or upside down.
std::string mirroredFont()
{
    std::string font = fileBytes(sourceDir() / "data" / "font8x8.fnt");
    for (char &c : font) {
        uint8_t b = static_cast<uint8_t>(c), r = 0;
        for (int i = 0; i < 8; i++)
            r = static_cast<uint8_t>(r | ((b >> i & 1) << (7 - i)));
        c = static_cast<char>(r);
    }
    return font;
}

std::string upsideDownFont()
{
    std::string font = fileBytes(sourceDir() / "data" / "font8x8.fnt");
    for (size_t glyph = 0; glyph + 8 <= font.size(); glyph += 8)
        std::reverse(font.begin() + static_cast<long>(glyph), font.begin() + static_cast<long>(glyph + 8));
    return font;
}

// A copy of the source tree as a fresh checkout has it: none of what
// .gitignore leaves out (build directories, run-dir/), no repository.
void copyCheckout(const fs::path &to)
{
    fs::create_directories(to);
    for (const auto &entry : fs::directory_iterator(sourceDir())) {
        std::string name = entry.path().filename().string();
        if (name == ".git" || name == "run-dir" || name.rfind("build", 0) == 0)
            continue;
        fs::copy(entry.path(), to / name, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
}

// Runs a command line as a document or script writes it, cmake being the
// one this build uses and a bare -j the jobs allowed here.
bool runLine(const std::string &line, const fs::path &dir, const std::string &prefixWritten = "",
             const fs::path &prefix = {})
{
    EXPECT_EQ(line.find_first_of("$\"'|&;<>`"), std::string::npos) << "not a plain command: " << line;
    std::vector<std::string> args = words(line);
    if (args.empty() || args[0] != "cmake") {
        ADD_FAILURE() << "not a cmake command: " << line;
        return false;
    }
    args.erase(args.begin());
    for (std::string &a : args) {
        if (a == "-j")
            a = jobs();
        if (!prefixWritten.empty() && a.find(prefixWritten) != std::string::npos)
            a.replace(a.find(prefixWritten), prefixWritten.size(), prefix.string());
    }
    SCOPED_TRACE(line);
    return step(CMAKE_PROGRAM, args, dir);
}

bool within(const fs::path &path, const fs::path &tree)
{
    fs::path p = fs::weakly_canonical(path), t = fs::weakly_canonical(tree);
    return std::mismatch(t.begin(), t.end(), p.begin(), p.end()).first == t.end();
}

// A setting as CMakeCache.txt holds it (NAME:TYPE=VALUE), "" when absent.
std::string cached(const fs::path &build, const std::string &name)
{
    for (const std::string &line : lines(fileBytes(build / "CMakeCache.txt")))
        if (line.rfind(name + ":", 0) == 0 && line.find('=') != std::string::npos)
            return line.substr(line.find('=') + 1);
    return "";
}

// What a user of the package meets, given a build installed where it was
// configured to go (configured): installed again under another prefix, and
// that tree moved, nothing in it may name where it was installed; examples
// built against either tree find the font they should.
void packageServesItsUsers(const TempDir &work, const fs::path &build, const fs::path &configured)
{
    fs::path staged = work.path() / "staged", moved = work.path() / "moved";
    ASSERT_TRUE(step(CMAKE_PROGRAM, {"--install", build.string(), "--prefix", staged.string()}, work.path()));
    fs::rename(staged, moved);

    for (const char *file : {"include/ymode/ymode.h", "include/ymode/pc.h", "share/ymode/font8x8.fnt",
                             "share/render/render.cfg", "share/render/trig.dat", "share/render/wall.dat",
                             "share/render/wall.pcx", "share/render/floor.pcx", "share/render/ceiling.pcx",
                             "share/render/demo.fil", "bin/render", "bin/pcxview", "bin/worldcheck",
                             "bin/mkdata", "bin/mktextures", "bin/mkfont"})
        EXPECT_TRUE(fs::exists(moved / file)) << file;
    fs::path pcFile = findBelow(moved, "ymode.pc");
    ASSERT_FALSE(pcFile.empty()) << "no ymode.pc";
    ASSERT_FALSE(findBelow(moved, "ymodeConfig.cmake").empty()) << "no CMake package";
    // Each tree's font its own, to tell which one a program found.
    fs::path movedFont = moved / "share/ymode/font8x8.fnt", configuredFont = configured / "share/ymode/font8x8.fnt";
    writeFile(movedFont, mirroredFont());
    writeFile(configuredFont, upsideDownFont());

    // With find_package(ymode): the examples' own project, and the font's place the package gives.
    fs::path viaCMake = work.path() / "via-cmake", fontQuery = work.path() / "font-query";
    ASSERT_TRUE(step(CMAKE_PROGRAM,
                     {"-S", (sourceDir() / "examples").string(), "-B", viaCMake.string(),
                      "-DCMAKE_PREFIX_PATH=" + moved.string()},
                     work.path()));
    ASSERT_TRUE(step(CMAKE_PROGRAM, {"--build", viaCMake.string(), "--target", "shapes"}, work.path()));
    fs::create_directories(fontQuery);
    work.write("font-query/CMakeLists.txt", "cmake_minimum_required(VERSION 3.20)\n"
                                            "project(query CXX)\n"
                                            "find_package(ymode REQUIRED)\n"
                                            "file(WRITE ${CMAKE_BINARY_DIR}/font.txt ${ymode_FONT})\n");
    ASSERT_TRUE(step(CMAKE_PROGRAM,
                     {"-S", fontQuery.string(), "-B", (fontQuery / "build").string(),
                      "-DCMAKE_PREFIX_PATH=" + moved.string()},
                     work.path()));
    fs::path cmakeFont = fileBytes(fontQuery / "build" / "font.txt");
    EXPECT_TRUE(fs::exists(cmakeFont) && fs::equivalent(cmakeFont, movedFont)) << "ymode_FONT is " << cmakeFont;

    // With pkg-config --cflags --libs ymode.
    std::map<std::string, std::string> pkgEnv = {{"PKG_CONFIG_PATH", pcFile.parent_path().string()}};
    RunResult flags = runProgram(PKG_CONFIG_PROGRAM, {"--cflags", "--libs", "ymode"}, work.path(), pkgEnv);
    ASSERT_EQ(flags.status, 0) << flags.err;
    std::vector<std::string> compile = {"-std=c++20", (sourceDir() / "examples" / "shapes.cpp").string(),
                                        "-o", (work.path() / "shapes-pkg-config").string()};
    for (const std::string &w : words(flags.out)) {
        // The configured tree is there too: each directory must be the moved one's.
        if ((w.rfind("-I", 0) == 0 || w.rfind("-L", 0) == 0) && within(w.substr(2), work.path())) {
            EXPECT_TRUE(within(w.substr(2), moved)) << w << " is not in the moved tree";
        }
        compile.push_back(w);
    }
    ASSERT_TRUE(step(CXX_PROGRAM, compile, work.path()));
    RunResult fontVar = runProgram(PKG_CONFIG_PROGRAM, {"--variable=font", "ymode"}, work.path(), pkgEnv);
    ASSERT_EQ(fontVar.status, 0) << fontVar.err;
    fs::path pkgFont = words(fontVar.out).empty() ? fs::path() : fs::path(words(fontVar.out)[0]);
    EXPECT_TRUE(fs::exists(pkgFont) && fs::equivalent(pkgFont, movedFont)) << "font=" << pkgFont;

    // Programs of the user's installed beside render and the tools.
    fs::copy_file(viaCMake / "shapes", moved / "bin" / "shapes");
    fs::copy_file(work.path() / "shapes-pkg-config", moved / "bin" / "shapes-pkg-config");

    std::string wall = (moved / "share/render/wall.pcx").string();
    struct Case {
        const char *name;
        fs::path program;
        std::vector<std::string> args;
        fs::path font;     // the font it must find
        bool named;        // told by YMODE_FONT, as the guide says for a moved tree
        std::string built; // the same program of this build, shown with that font named
    };
    const Case cases[] = {
        {"find_package, in the moved tree's bin/", moved / "bin/shapes", {}, movedFont, false, exampleBinary("shapes")},
        {"pkg-config, in the moved tree's bin/", moved / "bin/shapes-pkg-config", {}, movedFont, false,
         exampleBinary("shapes")},
        {"the moved tree's pcxview", moved / "bin/pcxview", {wall}, movedFont, false, toolBinary("pcxview")},
        {"find_package, outside: the font where the prefix was configured", viaCMake / "shapes", {}, configuredFont,
         false, exampleBinary("shapes")},
        {"pkg-config, outside: the font named by pkg-config's variable", work.path() / "shapes-pkg-config", {},
         pkgFont, true, exampleBinary("shapes")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Shown here = show(c.built, c.args, work.path(), "here", {{"YMODE_FONT", c.font.string()}});
        ASSERT_EQ(here.result.status, 0) << here.result.err;
        ASSERT_EQ(here.frames.size(), 1u);
        std::map<std::string, std::string> env;
        if (c.named)
            env["YMODE_FONT"] = c.font.string();
        Shown built = show(c.program.string(), c.args, work.path(), "there", env);
        EXPECT_EQ(built.result.status, 0) << built.result.err;
        EXPECT_EQ(built.result.err, "");
        ASSERT_EQ(built.frames.size(), 1u);
        ASSERT_TRUE(built.frames[0].ok);
        EXPECT_TRUE(built.frames[0].index == here.frames[0].index) << "the pixels differ: another font, or none";
        EXPECT_TRUE(built.frames[0].rgb == here.frames[0].rgb) << "the palette differs";
        fs::remove_all(work.path() / "run-here");
        fs::remove_all(work.path() / "run-there");
    }
    // The fonts must tell apart what the cases compare.
    Shown mirrored = show(exampleBinary("shapes"), {}, work.path(), "mirrored", {{"YMODE_FONT", movedFont.string()}});
    Shown upsideDown =
        show(exampleBinary("shapes"), {}, work.path(), "upside-down", {{"YMODE_FONT", configuredFont.string()}});
    Shown shipped = show(exampleBinary("shapes"), {}, work.path(), "shipped",
                         {{"YMODE_FONT", (sourceDir() / "data" / "font8x8.fnt").string()}});
    ASSERT_EQ(mirrored.frames.size(), 1u);
    ASSERT_EQ(upsideDown.frames.size(), 1u);
    ASSERT_EQ(shipped.frames.size(), 1u);
    EXPECT_FALSE(mirrored.frames[0].index == upsideDown.frames[0].index);
    EXPECT_FALSE(mirrored.frames[0].index == shipped.frames[0].index);
    EXPECT_FALSE(upsideDown.frames[0].index == shipped.frames[0].index);
}

} // namespace

// The guide's install (docs/ymode.md) and its users, then ./test's configure
// step, in one checkout: the install keeps out of the build directories
// ./test uses, and ./test's passes come out as they must whatever their
// caches held.
TEST(Install, TheGuidesInstallServesItsUsersThenTheTestScriptsConfigureInOneCheckout)
{
    TempDir work;
    fs::path checkout = work.path() / "checkout", prefix = work.path() / "opt-ymode";
    copyCheckout(checkout);

    std::vector<std::string> guide;
    bool inSection = false;
    for (const std::string &line : lines(fileBytes(checkout / "docs" / "ymode.md"))) {
        if (line.rfind("## ", 0) == 0)
            inSection = line == "## Building against it";
        else if (inSection && line.rfind("With CMake", 0) == 0)
            break;
        else if (inSection && line.rfind("    cmake ", 0) == 0)
            guide.push_back(line.substr(4));
    }
    ASSERT_GE(guide.size(), 3u) << "no install commands in docs/ymode.md's 'Building against it'";
    for (const std::string &line : guide)
        ASSERT_TRUE(runLine(line, checkout, "/opt/ymode", prefix));
    EXPECT_FALSE(findBelow(prefix, "libymode.a").empty()) << "the guide installed no library";
    EXPECT_FALSE(findBelow(prefix, "ymode.pc").empty()) << "the guide installed no ymode.pc";
    for (const char *dir : {"build", "build-asan"})
        EXPECT_FALSE(fs::exists(checkout / dir)) << "the guide's install configured " << dir << "/, ./test's";
    // Its users' builds of the same install (one build of the project serves both).
    fs::path installed;
    for (const std::string &line : guide)
        if (std::vector<std::string> w = words(line); w.size() >= 3 && w[1] == "--install")
            installed = checkout / w[2];
    ASSERT_FALSE(installed.empty()) << "no cmake --install in the guide";
    packageServesItsUsers(work, installed, prefix);
    if (HasFatalFailure())
        return;

    // What an earlier configure may have left in ./test's caches: tests off,
    // the other build type, the other pass's sanitizer setting.
    ASSERT_TRUE(step(CMAKE_PROGRAM,
                     {"-S", ".", "-B", "build", "-DRENDER_TESTS=OFF", "-DCMAKE_BUILD_TYPE=Debug",
                      "-DRENDER_SANITIZE=ON"},
                     checkout));
    ASSERT_TRUE(step(CMAKE_PROGRAM,
                     {"-S", ".", "-B", "build-asan", "-DRENDER_TESTS=OFF", "-DCMAKE_BUILD_TYPE=Release",
                      "-DRENDER_SANITIZE=OFF"},
                     checkout));

    int configures = 0;
    for (const std::string &line : lines(fileBytes(checkout / "test")))
        if (line.rfind("cmake -S ", 0) == 0) {
            configures++;
            ASSERT_TRUE(runLine(line, checkout));
        }
    ASSERT_GT(configures, 0) << "no configure step (cmake -S ...) in ./test";

    struct Pass {
        const char *dir, *buildType, *sanitize;
    };
    for (const Pass &p : {Pass{"build", "Release", "OFF"}, Pass{"build-asan", "Debug", "ON"}}) {
        SCOPED_TRACE(p.dir);
        fs::path dir = checkout / p.dir;
        EXPECT_EQ(cached(dir, "RENDER_TESTS"), "ON");
        EXPECT_EQ(cached(dir, "CMAKE_BUILD_TYPE"), p.buildType);
        EXPECT_EQ(cached(dir, "RENDER_SANITIZE"), p.sanitize);
        EXPECT_TRUE(fs::exists(dir / "CMakeFiles" / "render_unit_tests.dir") && fs::exists(dir / "CMakeFiles" / "render_e2e_tests.dir")) << "no test program to build";
    }
}

TEST(Install, TheProjectServesAsASubdirectoryOfAnother)
{
    TempDir work;
    fs::path parent = work.path() / "parent", build = work.path() / "build";
    fs::create_directories(parent);
    std::string src = sourceDir().string();
    work.write("parent/CMakeLists.txt",
               "cmake_minimum_required(VERSION 3.20)\n"
               "project(parent CXX)\n"
               "add_subdirectory(" + src + " render)\n"
               "add_executable(mine " + src + "/examples/shapes.cpp)\n"
               "target_link_libraries(mine PRIVATE ymode::ymode)\n");
    // Without tests by default there, so GoogleTest is not looked for.
    ASSERT_TRUE(step(CMAKE_PROGRAM,
                     {"-S", parent.string(), "-B", build.string(), "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"},
                     work.path()));
    ASSERT_TRUE(step(CMAKE_PROGRAM, {"--build", build.string(), "--target", "mine", jobs()}, work.path()));

    std::map<std::string, std::string> font = {{"YMODE_FONT", (sourceDir() / "data" / "font8x8.fnt").string()}};
    Shown here = show(exampleBinary("shapes"), {}, work.path(), "here", font);
    Shown mine = show((build / "mine").string(), {}, work.path(), "mine", font);
    ASSERT_EQ(mine.result.status, 0) << mine.result.err;
    ASSERT_EQ(here.frames.size(), 1u);
    ASSERT_EQ(mine.frames.size(), 1u);
    EXPECT_TRUE(mine.frames[0].index == here.frames[0].index) << "the pixels differ";
}

// Programs run from the build tree, as docs/worlds.md runs pcxview from the
// source tree, draw their text with the project's font without being told
// where it is; the captions match those drawn with the font named.
TEST(FontLookup, ProgramsOfTheBuildTreeFindTheProjectsFont)
{
    TempDir work;
    struct Case {
        const char *name;
        std::string program;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"pcxview data/wall.pcx", toolBinary("pcxview"), {(sourceDir() / "data" / "wall.pcx").string()}},
        {"the shapes example", exampleBinary("shapes"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Shown named = show(c.program, c.args, work.path(), "named",
                           {{"YMODE_FONT", (sourceDir() / "data" / "font8x8.fnt").string()}});
        Shown found = show(c.program, c.args, work.path(), "found");
        ASSERT_EQ(named.frames.size(), 1u) << named.result.err;
        EXPECT_EQ(found.result.status, 0);
        EXPECT_EQ(found.result.err, "");
        ASSERT_EQ(found.frames.size(), 1u);
        EXPECT_TRUE(found.frames[0].index == named.frames[0].index) << "the text differs: another font, or none";
        fs::remove_all(work.path() / "run-named");
        fs::remove_all(work.path() / "run-found");
    }
}
