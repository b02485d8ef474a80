// Makes large heap requests fail for a while: the address space is held
// to what the process maps now plus some room.
#pragma once

#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

class HeapLimit {
public:
    HeapLimit()
    {
        getrlimit(RLIMIT_AS, &saved_);
        unsigned long pages = 0;
        if (FILE *f = fopen("/proc/self/statm", "r")) {
            if (fscanf(f, "%lu", &pages) != 1)
                pages = 0;
            fclose(f);
        }
        rlimit limit = saved_;
        limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (512ul << 20);
        setrlimit(RLIMIT_AS, &limit);
    }
    ~HeapLimit() { setrlimit(RLIMIT_AS, &saved_); }
    HeapLimit(const HeapLimit &) = delete;
    HeapLimit &operator=(const HeapLimit &) = delete;

private:
    rlimit saved_{};
};
