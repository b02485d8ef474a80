// DOS services: console input status (and whether a key can come at all)
// and text streams with DOS line ends.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <poll.h>
#include <unistd.h>

#include "core/machine_core.h"
#include "machine.h"
#include "pc.h"

int dos_kbhit()
{
    if (pc_bios_keys_waiting() > 0)
        return 1;
    // Callers poll in a loop; a short wait keeps that loop off the CPU.
    // With a window open its keys are the keyboard: they reach the buffer
    // through the machine's own handler, and nothing else counts.
    if (pc_interactive()) {
        poll(nullptr, 0, 10);
        return pc_bios_keys_waiting() > 0 ? 1 : 0;
    }
    // Nothing can be typed on a pipe or a file: count a key as waiting
    // rather than wait forever. A readable terminal (or its end) is a key.
    if (!isatty(STDIN_FILENO))
        return 1;
    struct pollfd fd = {STDIN_FILENO, POLLIN, 0};
    return poll(&fd, 1, 10) > 0 ? 1 : 0;
}

// Beside the window, the only keys a headless machine gets are scripted.
bool pc_can_steer()
{
    return pc_interactive() || !machine_config().keyScript.empty();
}

namespace {

struct TextStream {
    FILE *raw;
    int held; // a 0x0D read but not yet delivered, or -1
};

ssize_t textRead(void *cookie, char *buf, size_t size)
{
    TextStream *s = static_cast<TextStream *>(cookie);
    size_t n = 0;
    while (n < size) {
        int c = s->held >= 0 ? s->held : getc(s->raw);
        s->held = -1;
        if (c == EOF)
            break;
        if (c == 0x0D) {
            int next = getc(s->raw);
            if (next == 0x0A) {
                c = 0x0A;
            } else if (next != EOF) {
                s->held = next;
            }
        }
        buf[n++] = static_cast<char>(c);
    }
    if (n == 0 && ferror(s->raw))
        return -1;
    return static_cast<ssize_t>(n);
}

ssize_t textWrite(void *cookie, const char *buf, size_t size)
{
    TextStream *s = static_cast<TextStream *>(cookie);
    for (size_t i = 0; i < size; i++) {
        if (buf[i] == 0x0A && putc(0x0D, s->raw) == EOF)
            return i > 0 ? static_cast<ssize_t>(i) : -1;
        if (putc(buf[i], s->raw) == EOF)
            return i > 0 ? static_cast<ssize_t>(i) : -1;
    }
    return static_cast<ssize_t>(size);
}

int textClose(void *cookie)
{
    TextStream *s = static_cast<TextStream *>(cookie);
    int result = fclose(s->raw);
    delete s;
    return result;
}

} // namespace

FILE *dos_fopen(const char *name, const char *mode)
{
    bool writing = mode[0] == 'w' || mode[0] == 'a';
    FILE *raw = fopen(name, writing ? (mode[0] == 'a' ? "ab" : "wb") : "rb");
    if (!raw)
        return nullptr;
    TextStream *s = new TextStream{raw, -1};
    cookie_io_functions_t io = {};
    if (writing)
        io.write = textWrite;
    else
        io.read = textRead;
    io.close = textClose;
    FILE *fp = fopencookie(s, writing ? "w" : "r", io);
    if (!fp) {
        fclose(raw);
        delete s;
    }
    return fp;
}

const char *pc_program_path()
{
    static const std::string path = [] {
        std::error_code error;
        std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
        return error ? std::string() : self.string();
    }();
    return path.c_str();
}
