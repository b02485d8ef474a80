// Captures: every frame of a run as RENDER_CAPTURE names it, in the format
// its name asks for, and the window's screenshots.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "capture.h"
#include "devices.h"

namespace {

// The formats by the end of RENDER_CAPTURE's name; the last line takes
// any other name, a directory.
struct Format {
    const char *suffix;
    std::unique_ptr<CaptureWriter> (*open)(const std::string &name);
};
const Format FORMATS[] = {
    {"", open_png_frames},
};

struct RunCapture {
    std::unique_ptr<CaptureWriter> writer; // none: no capture
    uint8_t dac[768];
};
RunCapture run;

bool endsWith(const std::string &name, const char *suffix)
{
    size_t n = strlen(suffix);
    return name.size() >= n && name.compare(name.size() - n, n, suffix) == 0;
}

} // namespace

void capture_reset()
{
    capture_finish();
    const std::string &name = machine_config().capture;
    if (name.empty())
        return;
    for (const Format &format : FORMATS)
        if (endsWith(name, format.suffix)) {
            run.writer = format.open(name);
            return;
        }
}

void capture_frame(uint32_t index)
{
    if (!run.writer)
        return;
    // Video memory is the program's own, and this is the program's thread.
    pc_dac_read(run.dac);
    // A frame that cannot be written is left out; the run goes on.
    run.writer->write(CaptureFrame{index, pc_flat(0xA0000), run.dac, window_is_open() ? present_pacing() : 0});
}

void capture_finish()
{
    if (run.writer)
        run.writer->finish();
    run.writer.reset();
}

std::string capture_screenshot(const std::string &dir)
{
    namespace fs = std::filesystem;
    // One past the highest number present, so that the names keep the order taken.
    int next = 0;
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(dir, ec)) {
        std::string n = entry.path().filename().string();
        if (n.size() != 15 || n.compare(0, 7, "render_") != 0 || n.compare(11, 4, ".png") != 0 ||
            !std::all_of(n.begin() + 7, n.begin() + 11, [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        next = std::max(next, std::stoi(n.substr(7, 4)) + 1);
    }
    if (ec || next > 9999) {
        fprintf(stderr, "render: no screenshot: %s\n",
                ec ? ec.message().c_str() : "render_9999.png is taken");
        return "";
    }
    std::vector<uint8_t> pixels(64000), dac(768);
    present_newest(pixels.data(), dac.data());
    char name[32];
    snprintf(name, sizeof name, "render_%04d.png", next);
    if (!pc_write_png((fs::path(dir) / name).string(), pixels.data(), dac.data())) {
        fprintf(stderr, "render: cannot write screenshot %s: %s\n", name, strerror(errno));
        return "";
    }
    fprintf(stderr, "render: screenshot %s\n", name);
    return name;
}
