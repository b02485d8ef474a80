// What the page's tests share: whether the page can be tested here, its
// build, the key scripts in a query, and the frames and timing lines they
// hold against the native program's.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "e2e.h"

// Walks up to the first wall and into it, turns right while walking on,
// backs off and ends with Esc (so that a replay ends on the same frame).
inline const char *const WALK = "0:e0,48 40:e0,4d 58:e0,cd 70:e0,c8,e0,50 82:e0,d0 88:01";

// Why the page cannot be tested here, or empty when it can.
inline std::string pageMissing()
{
    RunResult r = runProgram((sourceDir() / "scripts" / "web").string(), {"check"}, sourceDir());
    return r.status == 0 ? "" : "the page is not tested: " + r.out + r.err;
}

inline RunResult buildPage()
{
    return runProgram((sourceDir() / "scripts" / "web").string(), {"build"}, sourceDir(), {}, 600);
}

inline std::string urlEncoded(const std::string &text)
{
    std::string out;
    for (char c : text)
        out += c == ' ' ? std::string("%20") : std::string(1, c);
    return out;
}

// One line a captured frame: its number and the CRC-32 of its palette indices.
inline std::string captureLines(const std::filesystem::path &captures)
{
    std::ostringstream out;
    std::vector<Capture> frames = readCaptures(captures);
    for (size_t i = 0; i < frames.size(); i++) {
        EXPECT_TRUE(frames[i].ok) << "frame " << i;
        char line[32];
        snprintf(line, sizeof line, "%zu %08x\n", i, frames[i].ok ? crc32Of(frames[i].index) : 0u);
        out << line;
    }
    return out.str();
}

// The frame count of the host's timing line, the one line on standard
// error beside the one that says where the walk is kept; empty when there
// is none. Its times are each run's own.
inline std::string timedFrames(const std::string &err)
{
    std::vector<std::string> got;
    for (const std::string &line : lines(err))
        if (line.rfind("render: the walk is kept as ", 0) != 0)
            got.push_back(line);
    const std::string start = "render: timing frames=";
    if (got.size() != 1 || got[0].compare(0, start.size(), start) != 0)
        return "";
    return got[0].substr(start.size(), got[0].find(' ', start.size()) - start.size());
}

inline void expectSameFrames(const std::string &page, const std::string &native, const char *what)
{
    std::vector<std::string> have = lines(page), want = lines(native);
    for (size_t i = 0; i < have.size() && i < want.size(); i++)
        ASSERT_EQ(have[i], want[i]) << what << ": first frame that differs";
    ASSERT_EQ(have.size(), want.size()) << what << ": frames";
}

// A page test builds the page first (a build that is up to date costs a
// second), or is skipped when the tools are not there.
class PageTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string missing = pageMissing();
        if (!missing.empty())
            GTEST_SKIP() << missing;
        RunResult built = buildPage();
        ASSERT_EQ(built.status, 0) << "scripts/web build:\n" << built.out << built.err;
    }
};
