// What the page's end-to-end tests share: the page built for them (or why
// it cannot be), its frames' checksum lines beside the native capture's.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "e2e.h"

// Why the page cannot be tested here, or empty when it can.
std::string pageMissing();
// scripts/web build.
RunResult buildPage();
// A query value with its blanks escaped.
std::string urlEncoded(const std::string &text);
// One line a captured frame: its number and the CRC-32 of its palette
// indices, as the page's checksums=1 lists them.
std::string captureLines(const std::filesystem::path &captures);
// The frame count of the host's timing line, the one line on standard
// error beside the one that says where the walk is kept; empty when there
// is none. Its times are each run's own.
std::string timedFrames(const std::string &err);
void expectSameFrames(const std::string &page, const std::string &native, const char *what);

// Walks up to the first wall and into it, turns right while walking on,
// backs off and ends with Esc (so that a replay ends on the same frame).
extern const char *const WALK;

// The page's tests (WebPage.*, PageUse.*, in their files): each builds the
// page first (a build that is up to date costs a second), or is skipped
// when the tools are not there.
class PageBuilt : public testing::Test {
protected:
    void SetUp() override;
};
class WebPage : public PageBuilt {};
