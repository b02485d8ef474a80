// GIF files read back with an independent reader (Pillow), frame by frame
// as a viewer composes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "e2e.h"

// Each frame of a GIF as the reader composes it: its start and length in
// hundredths, the rectangle it drew (x0 y0 x1 y1, exclusive), its colours,
// and, while it keeps the first frame's palette, its indices and palette.
struct GifFrame {
    int start, delay;
    std::vector<int> box;
    std::vector<uint8_t> colours, index, rgb;
};

struct Gif {
    bool ok = false;
    std::string loop;
    std::vector<GifFrame> frames;
};

// The GIF dir/name as the reader sees it; the reader's own files go into dir.
Gif readGif(const TempDir &dir, const std::string &name);
// The frame shown at a time, in hundredths, or none.
const GifFrame *shownAt(const Gif &gif, int at);
// When a frame of a run at 35 frames a second starts, in hundredths.
int hundredthsAt35(int frame);
