// The page's captures. A page has neither libpng nor zlib: RENDER_CAPTURE=FILE
// keeps the CRC-32 (as zlib computes it) of every frame's 64000 palette
// indices and, at the end of the run, writes one line a frame to FILE: its
// number from 0, a space and the checksum in eight lowercase hex digits.
#include <array>
#include <cstdio>
#include <string>

#include "core/capture.h"
#include "core/machine_core.h"
#include "pc.h"

namespace {

enum { KEPT_FRAMES = 10000 }; // the program's own frame limit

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
    std::string file; // none: no capture
    uint32_t count;
    uint32_t crc[KEPT_FRAMES];
};
PageCapture run;

uint32_t crc32(const uint8_t *bytes, size_t size)
{
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; i++)
        c = CRC_TABLE[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

} // namespace

void capture_reset()
{
    capture_finish();
    run.file = machine_config().capture;
    run.count = 0;
}

void capture_frame(uint32_t index)
{
    if (run.file.empty() || index >= KEPT_FRAMES)
        return;
    run.crc[index] = crc32(pc_flat(0xA0000), 64000);
    if (index >= run.count)
        run.count = index + 1;
}

void capture_finish()
{
    if (run.file.empty())
        return;
    FILE *fp = fopen(run.file.c_str(), "w");
    bool ok = fp != nullptr;
    for (uint32_t i = 0; ok && i < run.count; i++)
        ok = fprintf(fp, "%u %08x\n", i, run.crc[i]) > 0;
    if (fp && fclose(fp) != 0)
        ok = false;
    if (!ok)
        pc_notice("cannot write the frames' checksums to %s", run.file.c_str());
    run.file.clear();
}

// The window's screenshots and recordings have no counterpart: a page
// writes no files a person gets at (the browser takes screenshots), and no
// page key asks for them.
std::string capture_screenshot(const std::string &)
{
    pc_notice("no screenshots in a page; the browser takes them");
    return "";
}

std::string capture_toggle_recording(const std::string &)
{
    pc_notice("no recordings of the picture in a page");
    return "";
}

bool capture_recording()
{
    return false;
}
