// Set-up shared by the fuzz targets, run once before the first input.
#include "harness.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "../pc/machine.h"

namespace fs = std::filesystem;

jmp_buf *fuzz_exit_target = nullptr;

extern "C" [[noreturn]] void __real_exit(int status);

extern "C" [[noreturn]] void __wrap_exit(int status)
{
    if (jmp_buf *back = fuzz_exit_target) {
        fuzz_exit_target = nullptr;
        longjmp(*back, 1);
    }
    __real_exit(status);
}

static fs::path workDir;

static void removeWorkDir()
{
    std::error_code ec;
    if (!workDir.empty())
        fs::remove_all(workDir, ec);
}

// libFuzzer's paths are taken from where it was started, before the
// targets move to their working directory; failing inputs are kept there
// too unless told otherwise.
static void absolutePaths(int *argc, char ***argv)
{
    static const char *const pathFlags[] = {"-artifact_prefix=", "-exact_artifact_path=", "-dict=",
                                            "-merge_control_file=", "-features_dir="};
    static std::vector<std::string> args;
    static std::vector<char *> pointers;
    bool prefixed = false;
    for (int i = 0; i < *argc; i++) {
        std::string arg = (*argv)[i];
        size_t value = 0;
        for (const char *flag : pathFlags)
            if (arg.rfind(flag, 0) == 0)
                value = strlen(flag);
        prefixed = prefixed || arg.rfind("-artifact_prefix=", 0) == 0;
        if (i > 0 && (value > 0 || arg[0] != '-') && arg.size() > value && arg[value] != '/')
            arg = arg.substr(0, value) + (fs::current_path() / arg.substr(value)).string();
        args.push_back(arg);
    }
    if (!prefixed)
        args.push_back("-artifact_prefix=" + (fs::current_path() / "").string());
    for (std::string &arg : args)
        pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    *argc = static_cast<int>(args.size());
    *argv = pointers.data();
}

// The loaders read fixed names from the current directory: each fuzzing
// process gets a directory of its own. A refusal waits for a key, which
// standard input at its end gives at once.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    absolutePaths(argc, argv);
    // In memory where there is room: every input is written as a file.
    std::error_code ec;
    fs::path base = getenv("TMPDIR") || !fs::is_directory("/dev/shm", ec) || access("/dev/shm", W_OK) != 0
                        ? fs::temp_directory_path()
                        : fs::path("/dev/shm");
    std::string pattern = (base / "render-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data()) || chdir(pattern.c_str()) != 0) {
        perror("render-fuzz: working directory");
        abort();
    }
    workDir = pattern;
    atexit(removeWorkDir);
    if (!freopen("/dev/null", "r", stdin))
        abort();
    PcConfig config;
    config.virtualTicks = 0; // no timer: every input draws the same
    pc_boot(config);
    return 0;
}

void fuzz_write(const char *name, const uint8_t *data, size_t size)
{
    FILE *fp = fopen(name, "wb");
    if (!fp || fwrite(data, 1, size, fp) != size || fclose(fp) != 0) {
        perror(name);
        abort();
    }
}

void fuzz_ship(const char *name)
{
    std::error_code ec;
    fs::copy_file(fs::path(DATA_DIR) / name, name, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        fprintf(stderr, "render-fuzz: cannot copy %s: %s\n", name, ec.message().c_str());
        abort();
    }
}

void fuzz_check(bool holds, const char *what)
{
    if (!holds) {
        fprintf(stderr, "render-fuzz: %s\n", what);
        abort();
    }
}

void fuzz_start(std::initializer_list<const char *> shipped, void (*step)())
{
    for (const char *name : shipped)
        fuzz_ship(name);
    fuzz_check(fuzz_survives(step), "the shipped files do not start");
}
