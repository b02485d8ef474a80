// Captures: every frame of a run as RENDER_CAPTURE names it, in the format
// its name asks for; the window's screenshots and its recording.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/capture.h"
#include "core/machine_core.h"
#include "core/present.h"
#include "core/window.h"
#include "desktop/capture_writer.h"
#include "front/hostactions.h"
#include "front/keys.h"
#include "machine.h"
#include "pc.h"

namespace {

// The formats by the end of RENDER_CAPTURE's name; the last line takes
// any other name, a directory.
struct Format {
    const char *suffix;
    std::unique_ptr<CaptureWriter> (*open)(const std::string &name);
};
const Format FORMATS[] = {
    {".gif", open_gif},
    {"", open_png_frames},
};

struct RunCapture {
    std::unique_ptr<CaptureWriter> writer; // none: no capture, or it failed
    std::string name;
    bool framed;                           // a frame reached the writer
    uint8_t dac[768];
};
RunCapture run;

// The window's recording: started and stopped on the machine thread, fed
// on the program's.
struct WindowRecording {
    std::mutex mutex;
    std::unique_ptr<CaptureWriter> writer; // none: not recording
    std::string name;
    std::atomic<bool> on{false};
};
WindowRecording recording;

bool endsWith(const std::string &name, const char *suffix)
{
    size_t n = strlen(suffix);
    return name.size() >= n && name.compare(name.size() - n, n, suffix) == 0;
}

// A capture that cannot be written says so once and ends; the run goes on.
bool feed(std::unique_ptr<CaptureWriter> &writer, const CaptureFrame &frame)
{
    if (writer->write(frame))
        return true;
    fprintf(stderr, "render: cannot write capture %s\n", writer->failure().c_str());
    writer.reset();
    return false;
}

bool complete(std::unique_ptr<CaptureWriter> &writer)
{
    bool ok = writer->finish();
    if (!ok)
        fprintf(stderr, "render: cannot write capture %s\n", writer->failure().c_str());
    writer.reset();
    return ok;
}

// The next free DIR/render_NNNN.SUFFIX: one past the highest number
// present, so that the names keep the order taken. Empty, said on standard
// error, when there is none.
std::string nextFreeName(const std::string &dir, const char *suffix, const char *what)
{
    namespace fs = std::filesystem;
    int next = 0;
    size_t length = 11 + strlen(suffix);
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(dir, ec)) {
        std::string n = entry.path().filename().string();
        if (n.size() != length || n.compare(0, 7, "render_") != 0 || n.compare(11, std::string::npos, suffix) != 0 ||
            !std::all_of(n.begin() + 7, n.begin() + 11, [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        next = std::max(next, std::stoi(n.substr(7, 4)) + 1);
    }
    if (ec || next > 9999) {
        fprintf(stderr, "render: no %s: %s\n", what,
                ec ? ec.message().c_str() : ("render_9999" + std::string(suffix) + " is taken").c_str());
        return "";
    }
    char name[32];
    snprintf(name, sizeof name, "render_%04d%s", next, suffix);
    return name;
}

// The recording key, as the lines around a recording name it.
std::string recordKey()
{
    return keys_host_key_names(HostAction::record);
}

// byKey: the person ended it and may start another; otherwise the run ends.
void stopRecording(bool byKey)
{
    std::lock_guard<std::mutex> guard(recording.mutex);
    recording.on = false;
    if (recording.writer && complete(recording.writer)) {
        if (byKey)
            fprintf(stderr, "render: recorded %s (%s records another)\n", recording.name.c_str(), recordKey().c_str());
        else
            fprintf(stderr, "render: recorded %s\n", recording.name.c_str());
    }
    recording.writer.reset();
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
            run.name = name;
            run.framed = false;
            return;
        }
}

void capture_frame(uint32_t index)
{
    if (!run.writer && !recording.on.load(std::memory_order_relaxed))
        return;
    // Video memory is the program's own, and this is the program's thread.
    pc_dac_read(run.dac);
    CaptureFrame frame{index, pc_flat(0xA0000), run.dac, window_is_open() ? present_pacing() : 0};
    if (run.writer) {
        run.framed = true;
        feed(run.writer, frame);
    }
    if (recording.on.load(std::memory_order_relaxed)) {
        std::lock_guard<std::mutex> guard(recording.mutex);
        if (recording.writer && !feed(recording.writer, frame))
            recording.on = false;
    }
}

void capture_finish()
{
    // A writer given no frame makes no file (a GIF without an image is one
    // that no reader takes); without a word it would look like a failure.
    if (run.writer && !run.framed) {
        fprintf(stderr, "render: no capture %s: the run ended before its first frame\n", run.name.c_str());
        run.writer.reset();
    }
    if (run.writer)
        complete(run.writer);
    stopRecording(false);
}

std::string capture_screenshot(const std::string &dir)
{
    std::string name = nextFreeName(dir, ".png", "screenshot");
    if (name.empty())
        return "";
    std::vector<uint8_t> pixels(64000), dac(768);
    present_newest(pixels.data(), dac.data());
    if (!pc_write_png((std::filesystem::path(dir) / name).string(), pixels.data(), dac.data())) {
        fprintf(stderr, "render: cannot write screenshot %s: %s\n", name.c_str(), strerror(errno));
        return "";
    }
    fprintf(stderr, "render: screenshot %s\n", name.c_str());
    return name;
}

std::string capture_toggle_recording(const std::string &dir)
{
    if (recording.on.load()) {
        stopRecording(true);
        return "";
    }
    std::string name = nextFreeName(dir, ".gif", "recording");
    if (name.empty())
        return "";
    std::lock_guard<std::mutex> guard(recording.mutex);
    recording.writer = open_gif((std::filesystem::path(dir) / name).string());
    recording.name = name;
    // It starts with what the window shows now; the program's frames follow.
    std::vector<uint8_t> pixels(64000), dac(768);
    present_newest(pixels.data(), dac.data());
    if (!feed(recording.writer, CaptureFrame{0, pixels.data(), dac.data(), present_pacing()}))
        return "";
    recording.on = true;
    fprintf(stderr, "render: recording %s (%s stops)\n", name.c_str(), recordKey().c_str());
    return name;
}

bool capture_recording()
{
    return recording.on.load();
}
