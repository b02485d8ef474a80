// The page's captures. RENDER_CAPTURE=FILE.gif makes one looping GIF of
// the run into FILE in the page's file system, as the window's does on the
// desktop; any other FILE keeps the CRC-32 (as zlib computes it) of every
// frame's 64000 palette indices and, at the end of the run, writes one line
// a frame to FILE: its number from 0, a space and the checksum in eight
// lowercase hex digits (a page has no PNG writer for frames). The
// screenshot and recording keys, and the page's buttons, give a PNG of the
// newest picture and a GIF of the window, offered by the page as the
// desktop writes them: render_NNNN.png, render_NNNN.gif.
#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include <emscripten/emscripten.h>

#include "core/capture.h"
#include "core/machine_core.h"
#include "core/present.h"
#include "core/vga.h"
#include "core/window.h"
#include "front/hostactions.h"
#include "front/keys.h"
#include "pc.h"
#include "web/gif.h"

namespace {

enum { KEPT_FRAMES = 10000 }; // the program's own frame limit
enum { RUN_SLOT, WINDOW_SLOT }; // the page's GIF encoders

constexpr std::array<uint32_t, 256> crcTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int k = 0; k < 8; k++)
            c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> CRC_TABLE = crcTable();

struct PageCapture {
    std::string file;             // none: no capture
    bool checksums;               // any FILE but FILE.gif
    std::unique_ptr<PageGif> gif; // FILE.gif, until it fails
    uint32_t count;
    uint32_t crc[KEPT_FRAMES];
    uint8_t dac[768];
};
PageCapture run;

struct WindowRecording {
    std::unique_ptr<PageGif> gif; // none: not recording
    std::string name;
};
WindowRecording recording;

uint32_t crc32(const uint8_t *bytes, size_t size)
{
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; i++)
        c = CRC_TABLE[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

bool isGif(const std::string &name)
{
    return name.size() >= 4 && name.compare(name.size() - 4, 4, ".gif") == 0;
}

// The page numbers what it offers across its walks: render_0000.png, ...;
// -1 without the page's captures.
EM_JS(int, pageNextNumber, (const char *suffix), {
    var capture = Module['pageCapture'];
    return capture ? capture.nextNumber(UTF8ToString(suffix)) : -1;
});

std::string nextName(const char *suffix)
{
    int number = pageNextNumber(suffix);
    if (number < 0)
        return "";
    char name[32];
    snprintf(name, sizeof name, "render_%04d.%s", number, suffix);
    return name;
}

EM_JS(bool, pageScreenshot, (const char *name, const uint8_t *pixels, const uint8_t *rgb), {
    Module['pageCapture'].screenshot(UTF8ToString(name), HEAPU8.slice(pixels, pixels + 64000),
                                     HEAPU8.slice(rgb, rgb + 768));
    return true;
});

void recordingFailed()
{
    pc_notice("cannot write capture %s: the page's GIF encoder failed", recording.name.c_str());
    recording.gif.reset();
}

// byKey: the person ended it and may start another; otherwise the run ends.
void stopRecording(bool byKey)
{
    if (!recording.gif)
        return;
    if (!recording.gif->finish("", recording.name)) {
        recordingFailed();
        return;
    }
    if (byKey)
        pc_notice("recorded %s (%s records another)", recording.name.c_str(),
                  keys_host_key_names(HostAction::record).c_str());
    else
        pc_notice("recorded %s", recording.name.c_str());
    recording.gif.reset();
}

} // namespace

void capture_reset()
{
    capture_finish();
    run.file = machine_config().capture;
    run.count = 0;
    run.checksums = !run.file.empty() && !isGif(run.file);
    if (isGif(run.file))
        run.gif = std::make_unique<PageGif>(RUN_SLOT);
}

void capture_frame(uint32_t index)
{
    if (run.checksums && index < KEPT_FRAMES) {
        run.crc[index] = crc32(pc_flat(0xA0000), 64000);
        if (index >= run.count)
            run.count = index + 1;
    }
    if (!run.gif && !recording.gif)
        return;
    pc_dac_read(run.dac);
    int pacing = window_is_open() ? present_pacing() : 0;
    if (run.gif && !run.gif->frame(pc_flat(0xA0000), run.dac, pacing)) {
        pc_notice("cannot write capture %s: the page's GIF encoder failed", run.file.c_str());
        run.gif.reset();
        run.file.clear();
    }
    if (recording.gif && !recording.gif->frame(pc_flat(0xA0000), run.dac, pacing))
        recordingFailed();
}

void capture_finish()
{
    stopRecording(false);
    if (run.gif) {
        // As on the desktop: a GIF without an image is one that no reader takes.
        if (!run.gif->begun())
            pc_notice("no capture %s: the run ended before its first frame", run.file.c_str());
        else if (!run.gif->finish(run.file, ""))
            pc_notice("cannot write capture %s", run.file.c_str());
        run.gif.reset();
    }
    if (run.checksums) {
        FILE *fp = fopen(run.file.c_str(), "w");
        bool ok = fp != nullptr;
        for (uint32_t i = 0; ok && i < run.count; i++)
            ok = fprintf(fp, "%u %08x\n", i, run.crc[i]) > 0;
        if (fp && fclose(fp) != 0)
            ok = false;
        if (!ok)
            pc_notice("cannot write the frames' checksums to %s", run.file.c_str());
    }
    run.file.clear();
    run.checksums = false;
}

// The page has no directory of the person's: what it makes it offers.
std::string capture_screenshot(const std::string &)
{
    std::string name = nextName("png");
    if (name.empty()) {
        pc_notice("no screenshot: the page has no PNG writer");
        return "";
    }
    uint8_t pixels[64000], dac[768], rgb[768];
    present_newest(pixels, dac);
    vga_dac_to_rgb8(dac, rgb);
    pageScreenshot(name.c_str(), pixels, rgb);
    pc_notice("screenshot %s", name.c_str());
    return name;
}

std::string capture_toggle_recording(const std::string &)
{
    if (recording.gif) {
        stopRecording(true);
        return "";
    }
    std::string name = nextName("gif");
    if (name.empty()) {
        pc_notice("no recording: the page has no GIF encoder");
        return "";
    }
    recording.gif = std::make_unique<PageGif>(WINDOW_SLOT);
    recording.name = name;
    // It starts with what the window shows now; the program's frames follow.
    uint8_t pixels[64000], dac[768];
    present_newest(pixels, dac);
    if (!recording.gif->frame(pixels, dac, present_pacing())) {
        recordingFailed();
        return "";
    }
    pc_notice("recording %s (%s stops)", name.c_str(), keys_host_key_names(HostAction::record).c_str());
    return name;
}

bool capture_recording()
{
    return recording.gif != nullptr;
}

// The page's buttons do as the keys.
extern "C" EMSCRIPTEN_KEEPALIVE void web_screenshot()
{
    host_action_run(HostAction::screenshot);
}

extern "C" EMSCRIPTEN_KEEPALIVE void web_record()
{
    host_action_run(HostAction::record);
}
