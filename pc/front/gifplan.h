// What an animated GIF of the screen holds, decided once for both front
// ends (the window's GIF through giflib, the page's through its encoder):
// which frames become images, how long each stays, the rectangle each
// draws and when it carries a palette of its own. The encoder only writes
// what it is given.
#pragma once

#include <cstdint>
#include <memory>

// One image of the GIF, drawn over the one before (nothing disposed).
struct GifImage {
    int x, y, w, h;        // the rectangle drawn
    int delay;             // hundredths, at least 2
    const uint8_t *pixels; // the whole 320 x 200 screen; the rectangle is read from it
    const uint8_t *dac;    // its palette, 0..63
    bool ownPalette;       // unlike the first image's: written with the image
};

// The encoder a plan writes through. False when it could not write; the
// plan then stops.
class GifSink {
public:
    virtual ~GifSink() = default;
    // The screen, 320 x 200, looping for ever, dac its global palette.
    virtual bool gif_begin(const uint8_t dac[768]) = 0;
    virtual bool gif_image(const GifImage &image) = 0;
};

class GifPlan {
public:
    explicit GifPlan(GifSink &sink);
    ~GifPlan();
    // One frame of the run at the pacing in force (frames a second, 0 for
    // unpaced); the first one begins the GIF.
    bool frame(const uint8_t *pixels, const uint8_t dac[768], int pacing);
    // The end of the run: the pictures held back are written. A plan that
    // was given no frame writes nothing.
    bool finish();
    bool begun() const;

private:
    struct State;
    std::unique_ptr<State> state_;
    GifSink &sink_;
};
