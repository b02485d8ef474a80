/*
 * Runs scripts/web to check for the page's tools and to build it, and reduces runs to text that
 * can be compared: a checksum line per frame, or the frame count of the timing line. PageBuilt
 * checks before it builds, since a failed check skips the test while a failed build fails it.
 */
#include "page_e2e.h"

#include <cstdio>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

std::string pageMissing()
{
    RunResult r = runProgram((sourceDir() / "scripts" / "web").string(), {"check"}, sourceDir());
    return r.status == 0 ? "" : "the page is not tested: " + r.out + r.err;
}

RunResult buildPage()
{
    return runProgram((sourceDir() / "scripts" / "web").string(), {"build"}, sourceDir(), {}, 600);
}

std::string urlEncoded(const std::string &text)
{
    std::string out;
    for (char c : text)
        out += c == ' ' ? std::string("%20") : std::string(1, c);
    return out;
}

std::string captureLines(const fs::path &captures)
{
    std::ostringstream out;
    std::vector<Capture> frames = readCaptures(captures);
    for (size_t i = 0; i < frames.size(); i++) {
        EXPECT_TRUE(frames[i].ok) << "frame " << i;
        char line[32];
        // An unreadable frame keeps its line, with checksum 0, so that later lines still match by
        // number.
        snprintf(line, sizeof line, "%zu %08x\n", i, frames[i].ok ? crc32Of(frames[i].index) : 0u);
        out << line;
    }
    return out.str();
}

std::string timedFrames(const std::string &err)
{
    std::vector<std::string> got;
    for (const std::string &line : lines(err))
        if (line.rfind("render: the walk is kept as ", 0) != 0)
            got.push_back(line);
    // Any further message on standard error gives an empty result. A line starting "render: timing
    // frames=120 " gives 120.
    const std::string start = "render: timing frames=";
    if (got.size() != 1 || got[0].compare(0, start.size(), start) != 0)
        return "";
    return got[0].substr(start.size(), got[0].find(' ', start.size()) - start.size());
}

// The shared length is compared first, so that a run cut short still names its first differing
// frame before the counts are checked.
void expectSameFrames(const std::string &page, const std::string &native, const char *what)
{
    std::vector<std::string> have = lines(page), want = lines(native);
    for (size_t i = 0; i < have.size() && i < want.size(); i++)
        ASSERT_EQ(have[i], want[i]) << what << ": first frame that differs";
    ASSERT_EQ(have.size(), want.size()) << what << ": frames";
}

const char *const WALK = "0:e0,48 40:e0,4d 58:e0,cd 70:e0,c8,e0,50 82:e0,d0 88:01";

void PageBuilt::SetUp()
{
    std::string missing = pageMissing();
    if (!missing.empty())
        GTEST_SKIP() << missing;
    RunResult built = buildPage();
    ASSERT_EQ(built.status, 0) << "scripts/web build:\n" << built.out << built.err;
}
