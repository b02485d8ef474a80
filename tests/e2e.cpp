/*
 * Runs built programs in a chosen directory, collects their output and exit status, and turns the
 * PNG frames they leave into palette and index arrays that tests can compare. A TempDir owns the
 * directory for its lifetime; tests fill it before a run and read it afterwards. Each run passes
 * through runWatched, which forks, polls both pipes with drain and reaps the child. Frames pass
 * from readCaptures through readCapture to decodeCapture. The machine helpers work inside the test
 * process instead, and PrivateDisplay keeps an X server alive as long as the object lives.
 */
#include "e2e.h"

#include "../pc/machine.h"
#include "../pc/pc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <png.h>
#include <zlib.h>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

TempDir::TempDir()
{
    // mkdtemp overwrites the six X's in place, so the pattern must be a writable string.
    std::string pattern = (fs::temp_directory_path() / "render-test-XXXXXX").string();
    char *made = mkdtemp(pattern.data());
    dir_ = made ? fs::path(made) : fs::path();
}

TempDir::~TempDir()
{
    // The error_code overload reports failure without throwing, which a destructor must not do. An
    // empty path means that no directory was made.
    std::error_code ec;
    if (!dir_.empty())
        fs::remove_all(dir_, ec);
}

// Overwrites files of the same name, so a test that wants its own version must call write after
// this.
void TempDir::copyShippedData() const
{
    for (const auto &entry : fs::directory_iterator(sourceDir() / "data"))
        if (entry.is_regular_file())
            fs::copy_file(entry.path(), dir_ / entry.path().filename(),
                          fs::copy_options::overwrite_existing);
}

void TempDir::write(const std::string &name, const std::string &bytes) const
{
    std::ofstream out(dir_ / name, std::ios::binary);
    out << bytes;
}

std::string TempDir::read(const std::string &name) const
{
    return readFile(dir_ / name);
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string readFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool TempDir::exists(const std::string &name) const
{
    return fs::exists(dir_ / name);
}

// Takes one read of at most 65536 bytes; the caller polls again for the rest. End of file and a
// read error both clear open.
static void drain(int fd, std::string &to, bool &open)
{
    char buf[65536];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0)
        to.append(buf, static_cast<size_t>(n));
    else
        open = false;
}

RunResult runProgram(const std::string &program, const std::vector<std::string> &args,
                     const fs::path &dir, const std::map<std::string, std::string> &env,
                     int timeoutSeconds)
{
    return runWatched(program, args, dir, env, RunHooks{}, timeoutSeconds);
}

// Both pipes are polled in one loop, so a child that fills one cannot block while the parent waits
// on the other. Status 127 also stands for a failed chdir or exec.
RunResult runWatched(const std::string &program, const std::vector<std::string> &args,
                     const fs::path &dir, const std::map<std::string, std::string> &env,
                     const RunHooks &hooks, int timeoutSeconds)
{
    RunResult result;
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0)
        return result;
    pid_t pid = fork();
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        // Done before execv, so a relative program path would be looked up from dir.
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        // Set before the caller's variables, so that env can replace it.
        setenv("RENDER_VIDEO", "none", 1);
        for (const auto &[name, value] : env)
            setenv(name.c_str(), value.c_str(), 1);
        // Runs after the directory and environment are in place; what it changes in the process
        // carries over to the program, not to the test.
        if (hooks.inChild)
            hooks.inChild();
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(program.c_str()));
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // _exit leaves the test's copied stdio buffers unflushed and its exit handlers uncalled.
        _exit(127);
    }
    // While the parent held a write end, its reads would never see end of file.
    close(outPipe[1]);
    close(errPipe[1]);
    bool outOpen = true, errOpen = true;
    int waited = 0;
    // Only polls that return with nothing ready are counted, each 100 ms long: a timeout of 3
    // allows 30 of them over the whole run.
    while ((outOpen || errOpen) && waited < timeoutSeconds * 10) {
        struct pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
        int ready = poll(fds, 2, 100);
        if (ready == 0) {
            waited++;
            continue;
        }
        // A closed pipe may report POLLHUP without POLLIN; drain must still run to see the end of
        // file.
        if (outOpen && (fds[0].revents & (POLLIN | POLLHUP)))
            drain(outPipe[0], result.out, outOpen);
        if (errOpen && (fds[1].revents & (POLLIN | POLLHUP)))
            drain(errPipe[0], result.err, errOpen);
        if (hooks.onOutput)
            hooks.onOutput(pid, result);
    }
    // A pipe still open here means the time ran out; without the kill, waitpid could block.
    if (outOpen || errOpen)
        kill(pid, SIGKILL);
    close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal or by the timeout gives -1, which no exit code (0 to 255) can
    // equal.
    result.status = WIFEXITED(status) && !(outOpen || errOpen) ? WEXITSTATUS(status) : -1;
    return result;
}

fs::path sourceDir()
{
    return SOURCE_DIR;
}

// Two of these lines end in a space before the newline, which an exact comparison needs.
const char *const STARTUP_LINES = "setting up misc info\n"
                                  "setting up tables\n"
                                  "setting up bitmap stuff\n"
                                  "initing BSP tree \n"
                                  "creating wall List\n"
                                  "initing keyboard\n"
                                  "hooking keyboard vector \n"
                                  "setting up exception handlers\n"
                                  "hooking PC timer\n"
                                  "initing graphics\n";

// With no error handlers given, libpng reports an error by jumping back to setjmp, which then
// returns nonzero; ok is still false and the structures are freed below.
static bool decodeCapture(FILE *fp, Capture &cap)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    bool ok = false;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, fp);
        png_read_info(png, info);
        if (png_get_image_width(png, info) == 320 && png_get_image_height(png, info) == 200 &&
            png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE &&
            png_get_bit_depth(png, info) == 8) {
            png_colorp colours = nullptr;
            int count = 0;
            png_get_PLTE(png, info, &colours, &count);
            // A PNG palette may hold fewer than 256 colours; the rest stay black. With 16 entries,
            // bytes 0 to 47 are filled.
            cap.rgb.assign(768, 0);
            for (int i = 0; i < count && i < 256; i++) {
                cap.rgb[3 * i] = colours[i].red;
                cap.rgb[3 * i + 1] = colours[i].green;
                cap.rgb[3 * i + 2] = colours[i].blue;
            }
            // The rows lie end to end, so pixel (x, y) is at 320 * y + x; row 199 starts at 63680.
            cap.index.resize(64000);
            std::vector<png_bytep> rows(200);
            for (int y = 0; y < 200; y++)
                rows[y] = cap.index.data() + 320 * y;
            png_read_image(png, rows.data());
            ok = true;
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return ok;
}

Capture readCapture(const std::string &path)
{
    Capture cap;
    if (FILE *fp = fopen(path.c_str(), "rb")) {
        cap.ok = decodeCapture(fp, cap);
        fclose(fp);
    }
    return cap;
}

// Stops at the first missing number, so frames after a gap are not read. A frame that fails to
// decode is still added, which keeps position and frame number equal.
std::vector<Capture> readCaptures(const fs::path &dir)
{
    std::vector<Capture> frames;
    for (;;) {
        char name[32];
        snprintf(name, sizeof name, "frame_%05zu.png", frames.size());
        if (!fs::exists(dir / name))
            return frames;
        frames.push_back(readCapture((dir / name).string()));
    }
}

uint32_t crc32Of(const std::vector<uint8_t> &bytes)
{
    return static_cast<uint32_t>(crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
}

// A final newline adds no empty line, but blank lines inside count: "a\n\nb\n" gives "a", "" and
// "b".
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

std::vector<std::string> linesWith(const std::string &text, const std::string &part)
{
    std::vector<std::string> found;
    for (const std::string &line : lines(text))
        if (line.find(part) != std::string::npos)
            found.push_back(line);
    return found;
}

void bootTestMachine()
{
    PcConfig config;
    config.virtualTicks = 0;
    pc_boot(config);
}

// A mode below 256 leaves AH at 0, the BIOS video service that sets the mode; 0x13 goes into AL.
void setVideoMode(uint16_t mode)
{
    Regs regs = {};
    regs.ax = mode;
    int86(0x10, &regs);
}

// The index must come first; the data port then takes red, green and blue in that order.
void setDac(int index, uint8_t r, uint8_t g, uint8_t b)
{
    outp(0x3C8, static_cast<uint8_t>(index));
    outp(0x3C9, r);
    outp(0x3C9, g);
    outp(0x3C9, b);
}

// name_ is set only once the server has accepted a connection, so an empty name tells that there
// is no display to use.
PrivateDisplay::PrivateDisplay(const std::string &screen)
{
    if (access("/usr/bin/Xvfb", X_OK) != 0 || access("/usr/bin/xdotool", X_OK) != 0)
        return;
    // Xvfb picks a free display itself and says which on the pipe.
    int number[2];
    if (pipe(number) != 0)
        return;
    pid_ = fork();
    if (pid_ == 0) {
        close(number[0]);
        freopen("/dev/null", "w", stderr);
        // The server inherits the pipe's write end across exec and is told its descriptor number.
        std::string fd = std::to_string(number[1]);
        execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
              static_cast<char *>(nullptr));
        _exit(127);
    }
    // With this copy closed, a server that dies early ends the read at once.
    close(number[1]);
    // The number and its newline come in two writes; a pipe closed between
    // them ends the server.
    char text[16] = {};
    size_t got = 0;
    struct pollfd ready = {number[0], POLLIN, 0};
    // The last byte of text stays zero, so atoi finds an end. "99\n" leads to socket X99 and the
    // name ":99".
    while (got < sizeof text - 1 && !memchr(text, '\n', got) && poll(&ready, 1, 30000) == 1) {
        ssize_t n = read(number[0], text + got, sizeof text - 1 - got);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    close(number[0]);
    if (!memchr(text, '\n', got))
        return;
    // Served once its socket takes a connection.
    std::string socketPath = "/tmp/.X11-unix/X" + std::to_string(atoi(text));
    // Up to 100 tries with 50 ms pauses, about five seconds, each on a fresh socket.
    for (int wait = 0; wait < 100 && name_.empty(); wait++) {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
        if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
            name_ = ":" + std::to_string(atoi(text));
        else
            usleep(50000);
        close(fd);
    }
}

PrivateDisplay::~PrivateDisplay()
{
    // A failed fork leaves -1, and kill(-1) would signal every process the user may signal. The
    // wait reaps the server before the object is gone.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}
