// The page's GIFs: the shared plan (front/gifplan.h) written by the page's
// GIF encoder, a package of the page (page/capture.js holds it).
#pragma once

#include <cstdint>
#include <string>

#include "front/gifplan.h"

class PageGif : private GifSink {
public:
    // slot: which of the page's encoders, so that the run's GIF and the
    // window's recording can be made at once.
    explicit PageGif(int slot) : slot_(slot), plan_(*this) {}
    bool frame(const uint8_t *pixels, const uint8_t dac[768], int pacing)
    {
        return plan_.frame(pixels, dac, pacing);
    }
    // The GIF completed into file in the page's file system, or, with no
    // file, offered to the person as name. False when it could not be made.
    bool finish(const std::string &file, const std::string &name);
    bool begun() const { return plan_.begun(); }

private:
    bool gif_begin(const uint8_t dac[768]) override;
    bool gif_image(const GifImage &image) override;

    int slot_;
    GifPlan plan_;
};
