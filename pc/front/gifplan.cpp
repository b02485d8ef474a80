// The GIF's frames and delays. 256 colours fit GIF exactly, so the palette
// indices and the palette in force are kept and nothing is lost. Frames are
// held back: a frame's delay is known only when the next different frame
// comes, and the rectangle written is what changed since the frame shown
// before. Browsers play a delay under 2 hundredths as 10, so no frame is
// shorter: above 50 frames a second a picture gives way to the next one
// before it is written, and the GIF still lasts the run's time.
#include "front/gifplan.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int W = 320, H = 200;
// A run that is never paced plays at the program's own rate.
constexpr int UNPACED_RATE = 35;
constexpr int LONGEST_DELAY = 65535; // hundredths, the most a frame can say
constexpr int SHORTEST_DELAY = 2;    // browsers play less as 10

struct Screen {
    uint8_t pixels[W * H];
    uint8_t dac[768];
};

// The run's time in hundredths of a second: whole frames at the pacing in
// force on top of the time at which it last changed. Delays are differences
// of this time rounded, never rounded one by one, so that their error is
// carried and a steady rate spreads its remainder exactly (35 a second:
// 3, 3, 3, 2, 3, ...; 50.5 hundredths: 51, 50, 51, ...).
struct RunClock {
    double base = 0;
    int64_t frames = 0;
    int fps = 0;

    double now() const { return fps ? base + static_cast<double>(frames) * 100.0 / fps : base; }
    int centis() const { return static_cast<int>(std::lround(now())); }
    void tick(int rate)
    {
        if (rate != fps) {
            base = now();
            frames = 0;
            fps = rate;
        }
        frames++;
    }
};

struct Rect {
    int x0 = W, y0 = H, x1 = -1, y1 = -1; // inclusive; empty while x1 < x0
    void add(int x, int y)
    {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
    }
    bool empty() const { return x1 < x0; }
};

// A picture waiting to be written, shown from start to end (hundredths of
// the run).
struct Held {
    std::unique_ptr<Screen> screen = std::make_unique<Screen>();
    int start = 0, end = 0;
    bool held = false;
};

} // namespace

struct GifPlan::State {
    bool begun = false;
    RunClock clock;
    bool first = true;
    uint8_t global[768];
    bool recoloured[256] = {};
    Held open;   // the newest picture; its end is not known yet
    Held closed; // the one before, written when the next ends, so that a short last one can join it
    std::unique_ptr<Screen> shown = std::make_unique<Screen>();

    // What must be drawn again: pixels of another index, and pixels whose
    // colour the palette changed (the DAC recolours the whole screen).
    bool redrawn(const Screen &next, int i) const
    {
        return first || next.pixels[i] != shown->pixels[i] || recoloured[shown->pixels[i]];
    }

    Rect changed(const Screen &next)
    {
        bool anyRecoloured = false;
        for (int i = 0; i < 256; i++) {
            recoloured[i] = memcmp(next.dac + 3 * i, shown->dac + 3 * i, 3) != 0;
            anyRecoloured = anyRecoloured || recoloured[i];
        }
        Rect r;
        for (int y = 0; y < H; y++) {
            const uint8_t *now = next.pixels + W * y, *was = shown->pixels + W * y;
            if (!first && !anyRecoloured && memcmp(now, was, W) == 0)
                continue;
            for (int x = 0; x < W; x++)
                if (redrawn(next, W * y + x))
                    r.add(x, y);
        }
        return r;
    }

    bool emit(GifSink &sink, const Held &picture)
    {
        int delay = picture.end - picture.start;
        Rect r = changed(*picture.screen);
        if (r.empty())
            r.add(0, 0); // a frame needs a pixel to carry its delay
        bool ownPalette = memcmp(picture.screen->dac, global, 768) != 0;
        while (delay > 0) {
            int part = std::min(delay, LONGEST_DELAY);
            if (delay - part == 1)
                part--; // no part shorter than the shortest delay
            GifImage image{r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1, part, picture.screen->pixels,
                           picture.screen->dac, ownPalette};
            if (!sink.gif_image(image))
                return false;
            first = false;
            memcpy(shown.get(), picture.screen.get(), sizeof(Screen));
            delay -= part;
            // A longer stillness goes on in frames of one unchanged pixel.
            r = Rect{};
            r.add(0, 0);
        }
        return true;
    }

    // The open picture ends at end; the one that ended before it is written
    // now that it is known not to be the last.
    bool endOpen(GifSink &sink, int end)
    {
        if (closed.held && !emit(sink, closed))
            return false;
        std::swap(closed, open);
        closed.end = end;
        open.held = false;
        return true;
    }
};

GifPlan::GifPlan(GifSink &sink) : state_(std::make_unique<State>()), sink_(sink) {}

GifPlan::~GifPlan() = default;

bool GifPlan::begun() const
{
    return state_->begun;
}

bool GifPlan::frame(const uint8_t *pixels, const uint8_t dac[768], int pacing)
{
    State &s = *state_;
    if (!s.begun) {
        if (!sink_.gif_begin(dac))
            return false;
        s.begun = true;
        memcpy(s.global, dac, 768);
        memcpy(s.shown->dac, dac, 768);
    }
    int start = s.clock.centis();
    s.clock.tick(pacing > 0 ? pacing : UNPACED_RATE);
    // A frame that changes nothing lengthens the one before it.
    if (s.open.held && memcmp(pixels, s.open.screen->pixels, W * H) == 0 &&
        memcmp(dac, s.open.screen->dac, 768) == 0)
        return true;
    if (s.open.held && start - s.open.start >= SHORTEST_DELAY && !s.endOpen(sink_, start))
        return false;
    // A picture shown too briefly for a frame of its own gives its time
    // to this one.
    if (!s.open.held)
        s.open.start = start;
    s.open.held = true;
    memcpy(s.open.screen->pixels, pixels, W * H);
    memcpy(s.open.screen->dac, dac, 768);
    return true;
}

bool GifPlan::finish()
{
    State &s = *state_;
    if (!s.begun)
        return true;
    int end = s.clock.centis();
    bool ok = true;
    if (s.open.held && s.closed.held && end - s.open.start < SHORTEST_DELAY) {
        // Too short to end the GIF on its own: the last picture takes
        // the time of the one before as well.
        std::swap(s.closed.screen, s.open.screen);
        s.closed.end = end;
        s.open.held = false;
    } else if (s.open.held)
        ok = s.endOpen(sink_, std::max(end, s.open.start + SHORTEST_DELAY));
    return ok && (!s.closed.held || s.emit(sink_, s.closed));
}
