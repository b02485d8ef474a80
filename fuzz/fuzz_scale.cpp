// The scalers, flips and colour conversions on fuzzed sizes and pixels.
// Scaling only ever repeats or drops pixels, to the very size asked;
// scaling to the same size and flipping twice change nothing.
#include "harness.h"

#include <bitset>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../ymode/ymode.h"

namespace {

// Sizes past this would only make the run slow, not reach other code.
const size_t MAX_PIXELS = 1u << 18;

uint16_t word(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

std::bitset<256> colours(const uint8_t *p, size_t n)
{
    std::bitset<256> seen;
    for (size_t i = 0; i < n; i++)
        seen.set(p[i]);
    return seen;
}

void checkScaled(const blitbuf &out, uint16_t w, uint16_t h, const std::bitset<256> &from)
{
    fuzz_check(out.width == w && out.height == h, "scaled to another size");
    size_t n = static_cast<size_t>(w) * h;
    fuzz_check((colours(out.pixels, n) & ~from).none(), "a colour the source does not hold");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 10)
        return 0;
    uint16_t w = word(data), h = word(data + 2), nw = word(data + 4), nh = word(data + 6);
    uint16_t field = word(data + 8);
    const uint8_t *fill = data + 10;
    size_t fillSize = size - 10;
    size_t n = static_cast<size_t>(w) * h;
    // The vertical scaler keeps the width.
    if (n == 0 || n > MAX_PIXELS || static_cast<size_t>(nw) * nh > MAX_PIXELS ||
        static_cast<size_t>(w) * nh > MAX_PIXELS || fillSize == 0)
        return 0;

    blitbuf source = {};
    alloc_blitbuf(&source, w, h);
    for (size_t i = 0; i < n; i++)
        source.pixels[i] = fill[i % fillSize];
    const std::bitset<256> from = colours(source.pixels, n);
    std::vector<uint8_t> original(source.pixels, source.pixels + n);

    blitbuf out = {};
    scale_blitbuf(nw, nh, &source, &out);
    if (nw && nh)
        checkScaled(out, nw, nh, from);
    else
        fuzz_check(out.pixels == nullptr && out.width == 0, "an empty scale with pixels");
    clear_blitbuf(&out);
    vertical_scale_blitbuf(nh, &source, &out);
    if (nh)
        checkScaled(out, w, nh, from);
    clear_blitbuf(&out);
    scale_blitbuf(w, h, &source, &out);
    fuzz_check(memcmp(out.pixels, original.data(), n) == 0, "scaling to the same size changed it");
    clear_blitbuf(&out);

    // One row into a field of exactly the bytes it may write.
    uint16_t m = nw;
    size_t written = m > w ? m : (m == 0 ? field : (field > m ? field : m));
    std::vector<uint8_t> line(original.begin(), original.begin() + w);
    uint8_t *row = static_cast<uint8_t *>(malloc(written ? written : 1));
    scale_scanline(line.data(), row, w, field, m);
    free(row);

    flip_vertical_blitbuf(&source);
    flip_horizontal_blitbuf(&source);
    flip_horizontal_blitbuf(&source);
    flip_vertical_blitbuf(&source);
    fuzz_check(memcmp(source.pixels, original.data(), n) == 0, "two flips changed the image");
    greyscale_blitbuf(&source);
    RGB_blitbuf(&source);
    // The source itself as the destination.
    scale_blitbuf(nw, nh, &source, nullptr);
    clear_blitbuf(&source);
    return 0;
}
