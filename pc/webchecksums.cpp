// The page's counterpart of captures: the CRC-32 (zlib's) of every frame's
// 64000 palette indices, kept as the frames come for the page to list
// after the run. Nothing here has a destructor, so the numbers outlive the
// program's exit.
#include <array>

#include <emscripten/emscripten.h>

#include "devices.h"
#include "web.h"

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

struct Checksums {
    bool wanted;
    uint32_t count;
    uint32_t frames[KEPT_FRAMES];
};

Checksums checksums;

} // namespace

uint32_t web_crc32(const uint8_t *bytes, size_t size)
{
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; i++)
        c = CRC_TABLE[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void webchecksums_frame(const uint8_t *pixels)
{
    if (checksums.wanted && checksums.count < KEPT_FRAMES)
        checksums.frames[checksums.count++] = web_crc32(pixels, 64000);
}

extern "C" {

// The page asks for them before the program starts.
EMSCRIPTEN_KEEPALIVE void web_keep_checksums()
{
    checksums.wanted = true;
}

EMSCRIPTEN_KEEPALIVE const uint32_t *web_checksums()
{
    return checksums.frames;
}

EMSCRIPTEN_KEEPALIVE uint32_t web_checksum_count()
{
    return checksums.count;
}
}
