// The program keeps its world in globals. A test that changes them takes its
// fixture from ProgramState: they are saved before the test and put back
// after it (after the fixture's own TearDown and members), so that no test
// sees another's world.
#pragma once

#include <gtest/gtest.h>

#include <memory>

class ProgramState : public testing::Test {
protected:
    ProgramState();
    ~ProgramState() override;

    // For tests that run the program's loaders. The globals that hold storage
    // start empty, so that a loader replacing them never frees what was saved;
    // releaseLoaded gives back what the loaders allocated.
    static void startEmpty();
    static void releaseLoaded();

private:
    struct Saved;
    std::unique_ptr<Saved> saved;
};
