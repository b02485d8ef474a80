// What every fuzz target shares: a working directory of its own, the
// machine booted headless, and a way back from the program's fatal exits.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

// Writes bytes as a file in the working directory.
void fuzz_write(const char *name, const uint8_t *data, size_t size);
// Copies a shipped file from data/ into the working directory.
void fuzz_ship(const char *name);
// Copies the shipped files and runs a start-up step on them, once, before
// the first input; fails the run when they do not start.
void fuzz_start(std::initializer_list<const char *> shipped, void (*step)());
// Fails the run (a crash libFuzzer keeps) when a property does not hold.
void fuzz_check(bool holds, const char *what);

// Armed while a guarded step runs: exit() jumps back here instead of
// ending the process (the targets are linked with --wrap=exit).
extern jmp_buf *fuzz_exit_target;

// Runs step; true when it returned, false when it ended the program
// through exit(). The step must own no objects with destructors across
// the exit, as the program's own C code does not.
template <typename Step> bool fuzz_survives(Step step)
{
    jmp_buf back;
    if (setjmp(back) != 0)
        return false;
    fuzz_exit_target = &back;
    step();
    fuzz_exit_target = nullptr;
    return true;
}
