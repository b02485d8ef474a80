// The package as a user meets it: configured for the library alone
// (without GoogleTest or the benchmark library), built, installed into a
// temporary prefix, and an example built against it out of the tree, once
// with find_package and once with pkg-config; both run headless from an
// empty directory and must show what the example built here shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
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

std::string jobs()
{
    return "-j" + std::to_string(std::max(2u, std::thread::hardware_concurrency()));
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

} // namespace

TEST(Install, AnExampleBuiltAgainstTheInstalledPackageWithCMakeAndPkgConfig)
{
    TempDir work;
    fs::path build = work.path() / "build", prefix = work.path() / "prefix";
    // The installed font's place is compiled in from the prefix configured.
    ASSERT_TRUE(step(CMAKE_PROGRAM,
                     {"-S", sourceDir().string(), "-B", build.string(), "-DRENDER_TESTS=OFF",
                      "-DCMAKE_BUILD_TYPE=Debug", "-DCMAKE_INSTALL_PREFIX=" + prefix.string(),
                      "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON", "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON"},
                     work.path()));
    ASSERT_TRUE(step(CMAKE_PROGRAM, {"--build", build.string(), jobs()}, work.path()));
    ASSERT_TRUE(step(CMAKE_PROGRAM, {"--install", build.string(), "--prefix", prefix.string()}, work.path()));

    for (const char *file : {"include/ymode/ymode.h", "include/ymode/pc.h", "share/ymode/font8x8.fnt",
                             "share/render/render.cfg", "share/render/trig.dat", "share/render/wall.dat",
                             "share/render/wall.pcx", "share/render/floor.pcx", "share/render/ceiling.pcx",
                             "share/render/demo.fil", "bin/render", "bin/pcxview", "bin/worldcheck",
                             "bin/mkdata", "bin/mktextures", "bin/mkfont"})
        EXPECT_TRUE(fs::exists(prefix / file)) << file;
    fs::path pcFile = findBelow(prefix, "ymode.pc");
    ASSERT_FALSE(pcFile.empty()) << "no ymode.pc";
    ASSERT_FALSE(findBelow(prefix, "ymodeConfig.cmake").empty()) << "no CMake package";

    // With find_package(ymode).
    fs::path viaCMake = work.path() / "via-cmake";
    ASSERT_TRUE(step(CMAKE_PROGRAM,
                     {"-S", (sourceDir() / "examples").string(), "-B", viaCMake.string(),
                      "-DCMAKE_PREFIX_PATH=" + prefix.string()},
                     work.path()));
    ASSERT_TRUE(step(CMAKE_PROGRAM, {"--build", viaCMake.string(), "--target", "shapes"}, work.path()));

    // With pkg-config --cflags --libs ymode.
    std::map<std::string, std::string> pkgEnv = {{"PKG_CONFIG_PATH", pcFile.parent_path().string()}};
    RunResult flags = runProgram(PKG_CONFIG_PROGRAM, {"--cflags", "--libs", "ymode"}, work.path(), pkgEnv);
    ASSERT_EQ(flags.status, 0) << flags.err;
    std::vector<std::string> compile = {"-std=c++20", (sourceDir() / "examples" / "shapes.cpp").string(),
                                        "-o", (work.path() / "shapes-pkg-config").string()};
    for (const std::string &w : words(flags.out))
        compile.push_back(w);
    ASSERT_TRUE(step(CXX_PROGRAM, compile, work.path()));

    // The example of this build, with the font named, is what both must show;
    // they find the font where the package put it.
    Shown here = show(exampleBinary("shapes"), {}, work.path(), "here",
                      {{"YMODE_FONT", (sourceDir() / "data" / "font8x8.fnt").string()}});
    ASSERT_EQ(here.result.status, 0) << here.result.err;
    ASSERT_EQ(here.frames.size(), 1u);
    for (auto [name, program] : {std::pair<std::string, fs::path>{"find_package", viaCMake / "shapes"},
                                 {"pkg-config", work.path() / "shapes-pkg-config"}}) {
        SCOPED_TRACE(name);
        Shown built = show(program.string(), {}, work.path(), name);
        EXPECT_EQ(built.result.status, 0) << built.result.err;
        EXPECT_EQ(built.result.err, "");
        ASSERT_EQ(built.frames.size(), 1u);
        ASSERT_TRUE(built.frames[0].ok);
        EXPECT_TRUE(built.frames[0].index == here.frames[0].index) << "the pixels differ";
        EXPECT_TRUE(built.frames[0].rgb == here.frames[0].rgb) << "the palette differs";
    }

    // The installed viewer finds the installed font too: no word about a missing caption.
    Shown viewed = show((prefix / "bin" / "pcxview").string(), {(prefix / "share/render/wall.pcx").string()},
                        work.path(), "pcxview");
    EXPECT_EQ(viewed.result.status, 0);
    EXPECT_EQ(viewed.result.err, "");
    EXPECT_EQ(viewed.frames.size(), 1u);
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
