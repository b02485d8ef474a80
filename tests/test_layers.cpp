// The virtual PC's layers as its folders show them, read from the source
// tree: what each folder may include, that the host libraries stay in the
// desktop's folder, and that every source file stands in one list of
// cmake/sources.cmake, none of the desktop's in a list the page builds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e.h"

namespace fs = std::filesystem;

namespace {

std::string textOf(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Include {
    int line;
    std::string name; // as written between the quotes or the brackets
    bool quoted;
};

std::vector<Include> includesOf(const fs::path &file)
{
    static const std::regex include(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    std::vector<Include> found;
    std::istringstream in(textOf(file));
    std::string line;
    for (int n = 1; std::getline(in, line); n++) {
        std::smatch m;
        if (std::regex_search(line, m, include))
            found.push_back({n, m[2].str(), m[1].str() == "\""});
    }
    return found;
}

// The folder under pc/ that a quoted include reaches: the including file's
// own folder first, then pc/ itself; "" for pc.h and machine.h at the top.
std::string layerReached(const fs::path &pc, const fs::path &file, const std::string &name)
{
    fs::path target = file.parent_path() / name;
    if (!fs::exists(target))
        target = pc / name;
    fs::path inPc = target.lexically_normal().lexically_relative(pc);
    auto first = inPc.begin();
    if (first == inPc.end() || *first == "..")
        return "outside pc/";
    return std::next(first) == inPc.end() ? "" : first->string();
}

bool hostLibrary(const std::string &name)
{
    static const std::regex host(R"(^(SDL2?/|SDL[_.]|X11/|png\.h$|pngconf\.h$|libpng|gif_lib\.h$))");
    return std::regex_search(name, host);
}

} // namespace

TEST(Layers, EachFolderIncludesOnlyWhatItMay)
{
    struct Layer {
        const char *folder; // under pc/; "" for the files at the top
        std::set<std::string> mayReach;
        bool hostLibraries;
    };
    const Layer layers[] = {
        {"", {""}, false},
        {"core", {"", "core"}, false},
        {"front", {"", "core", "front"}, false},
        {"web", {"", "core", "front", "web"}, false},
        {"desktop", {"", "core", "front", "desktop"}, true},
    };
    const fs::path pc = sourceDir() / "pc";
    for (const Layer &layer : layers) {
        SCOPED_TRACE(std::string("pc/") + layer.folder);
        int files = 0;
        for (const auto &entry : fs::directory_iterator(pc / layer.folder)) {
            if (!entry.is_regular_file())
                continue;
            files++;
            for (const Include &inc : includesOf(entry.path())) {
                std::string where = fs::relative(entry.path(), sourceDir()).string() + ":" + std::to_string(inc.line) +
                                    " includes " + inc.name;
                if (!layer.hostLibraries) {
                    EXPECT_FALSE(hostLibrary(inc.name)) << where;
                }
                if (inc.quoted) {
                    std::string reached = layerReached(pc, entry.path(), inc.name);
                    EXPECT_TRUE(layer.mayReach.count(reached)) << where << ", in " << reached;
                }
            }
        }
        EXPECT_GT(files, 0) << "no files read";
    }
}

TEST(Layers, EverySourceStandsInOneListAndThePageBuildsNoneOfTheDesktops)
{
    // set(NAME item ...) of cmake/sources.cmake, for the lists of source files.
    std::map<std::string, std::vector<std::string>> lists;
    std::string text = textOf(sourceDir() / "cmake" / "sources.cmake");
    static const std::regex set(R"(set\(\s*(\w+)\s+([^)]*)\))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), set); it != std::sregex_iterator(); ++it) {
        std::istringstream items((*it)[2].str());
        std::vector<std::string> files;
        for (std::string item; items >> item;)
            if (item.size() > 4 && item.compare(item.size() - 4, 4, ".cpp") == 0)
                files.push_back(item);
        if (!files.empty())
            lists[(*it)[1].str()] = files;
    }
    ASSERT_FALSE(lists.empty()) << "no list of sources read";

    std::map<std::string, std::vector<std::string>> listsOf; // file -> the lists naming it
    for (const auto &[name, files] : lists)
        for (const std::string &file : files)
            listsOf[file].push_back(name);
    for (const auto &entry : fs::recursive_directory_iterator(sourceDir() / "pc")) {
        if (entry.path().extension() != ".cpp")
            continue;
        std::string file = fs::relative(entry.path(), sourceDir()).string();
        SCOPED_TRACE(file);
        EXPECT_EQ(listsOf[file].size(), 1u) << "in " << listsOf[file].size() << " lists";
    }

    // The page's lists are those web/web.cmake reads.
    std::string page = textOf(sourceDir() / "web" / "web.cmake");
    static const std::regex used(R"(\$\{(\w+)\})");
    std::set<std::string> pageLists;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), used); it != std::sregex_iterator(); ++it)
        if (lists.count((*it)[1].str()))
            pageLists.insert((*it)[1].str());
    bool pageMain = false;
    for (const std::string &name : pageLists) {
        SCOPED_TRACE(name);
        for (const std::string &file : lists[name]) {
            EXPECT_NE(file.rfind("pc/desktop/", 0), 0u) << file << " in a list the page builds";
            pageMain = pageMain || file == "pc/web/main.cpp";
        }
    }
    EXPECT_TRUE(pageMain) << "the page's lists, as read, hold no pc/web/main.cpp";
}
