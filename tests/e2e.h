// Runs the real binaries headless in a temporary directory.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <cstdint>
#include <string>
#include <vector>

struct RunResult {
    int status = -1; // exit status 0..255, or -1 when killed by a signal
    std::string out;
    std::string err;
};

// A fresh temporary directory, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path &path() const { return dir_; }
    // Copies the shipped data files (data/*) into the directory.
    void copyShippedData() const;
    void write(const std::string &name, const std::string &bytes) const;
    std::string read(const std::string &name) const;
    bool exists(const std::string &name) const;

private:
    std::filesystem::path dir_;
};

// The whole of a file, or nothing when it cannot be read.
std::string readFile(const std::filesystem::path &path);

// Runs program with args in dir, standard input closed, RENDER_VIDEO=none
// plus the given environment. Gives up (status -1) after timeoutSeconds.
RunResult runProgram(const std::string &program, const std::vector<std::string> &args,
                     const std::filesystem::path &dir,
                     const std::map<std::string, std::string> &env = {}, int timeoutSeconds = 60);

// What a test does around a run: in the child before the program starts
// (limits), and each time output arrives (signals to the running program).
struct RunHooks {
    std::function<void()> inChild;
    std::function<void(int pid, const RunResult &sofar)> onOutput;
};
RunResult runWatched(const std::string &program, const std::vector<std::string> &args,
                     const std::filesystem::path &dir, const std::map<std::string, std::string> &env,
                     const RunHooks &hooks, int timeoutSeconds = 60);

// render run in dir as runProgram runs it, the machine logging its mode
// switches and vector changes to dir/pc.log (end-to-end tests only).
RunResult runLogged(const TempDir &dir, const std::vector<std::string> &args,
                    std::map<std::string, std::string> env = {});

// An X server of our own (Xvfb, its default keyboard map) for the tests
// that need a real window; name() is empty when there is none (no Xvfb or
// xdotool here, or it did not start within 30 seconds).
class PrivateDisplay {
public:
    explicit PrivateDisplay(const std::string &screen = "1024x768x24");
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay &) = delete;
    PrivateDisplay &operator=(const PrivateDisplay &) = delete;
    const std::string &name() const { return name_; }

private:
    int pid_ = -1;
    std::string name_;
};

// The progress lines render prints on its way to the first frame.
extern const char *const STARTUP_LINES;

// Resets the virtual PC: headless, and a virtual timer that never ticks.
void bootTestMachine();
// The video BIOS's mode set (AX = mode) and one DAC entry through the ports, as a program does them.
void setVideoMode(uint16_t mode);
void setDac(int index, uint8_t r, uint8_t g, uint8_t b);

// Path of the render binary, of a tool and of an example built beside the
// tests; for the end-to-end tests only (binaries.cpp).
std::string renderBinary();
std::string toolBinary(const std::string &name);
std::string exampleBinary(const std::string &name);
std::filesystem::path sourceDir();

// A 320 x 200 8-bit indexed PNG as the captures write it.
struct Capture {
    bool ok = false;
    std::vector<uint8_t> index; // 320 x 200
    std::vector<uint8_t> rgb;   // 768, entries past the file's palette black
    uint8_t at(int x, int y) const { return index[320 * y + x]; }
};
Capture readCapture(const std::string &path);
// Every frame_NNNNN.png of a capture directory, from 00000 to the first gap.
std::vector<Capture> readCaptures(const std::filesystem::path &dir);
// zlib's CRC-32 of the bytes.
uint32_t crc32Of(const std::vector<uint8_t> &bytes);

// The lines of a text, without their line ends.
std::vector<std::string> lines(const std::string &text);
// Those of them that hold part.
std::vector<std::string> linesWith(const std::string &text, const std::string &part);
