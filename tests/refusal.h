// Every start-up refusal is "fatal error: " and a message on standard
// output, then exit status -1. The child sends standard output where the
// death test reads, and has no key to wait for.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

inline void asRefusalChild()
{
    fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    if (!freopen("/dev/null", "r", stdin))
        _exit(3);
}

#define EXPECT_REFUSED(statement, message)                                                         \
    EXPECT_EXIT(                                                                                   \
        {                                                                                          \
            asRefusalChild();                                                                      \
            statement;                                                                             \
        },                                                                                         \
        testing::ExitedWithCode(255), testing::Eq(std::string("fatal error: ") + (message)))
