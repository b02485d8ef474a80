// One animated GIF of a run (giflib). 256 colours fit GIF exactly, so the
// palette indices and the palette in force are kept and nothing is lost.
// Frames are held back by one: a frame's delay is known only when the next
// different frame comes, and the rectangle written is what changed since
// the frame shown before.
#include <gif_lib.h>
#include <string>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "core/vga.h"
#include "desktop/capture_writer.h"
#include "pc.h"

namespace {

constexpr int W = 320, H = 200;
// A run that is never paced plays at the program's own rate.
constexpr int UNPACED_RATE = 35;
constexpr int LONGEST_DELAY = 65535; // hundredths, the most a frame can say

struct Screen {
    uint8_t pixels[W * H];
    uint8_t dac[768];
};

// The run's time in hundredths of a second: whole frames at the pacing in
// force on top of the time at which it last changed, so that a steady rate
// spreads its remainder exactly (35 a second: 3, 3, 3, 2, 3, ...).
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

class GifRun : public CaptureWriter {
public:
    explicit GifRun(const std::string &path) : path_(path), map_(GifMakeMapObject(256, nullptr))
    {
        int error = 0;
        errno = 0;
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        gif_ = fd < 0 ? nullptr : EGifOpenFileHandle(fd, &error);
        if (!gif_)
            openFailure_ = reason(error);
        if (fd >= 0 && !gif_)
            close(fd);
    }

    ~GifRun() override
    {
        if (gif_)
            EGifCloseFile(gif_, nullptr);
        GifFreeMapObject(map_);
    }

    bool write(const CaptureFrame &frame) override
    {
        if (!gif_)
            return fail(path_, openFailure_);
        int start = clock_.centis();
        clock_.tick(frame.pacing > 0 ? frame.pacing : UNPACED_RATE);
        if (!begun_ && !begin(frame.dac))
            return false;
        // A frame that changes nothing lengthens the one before it.
        if (pendingHeld_ && memcmp(frame.pixels, pending_->pixels, W * H) == 0 &&
            memcmp(frame.dac, pending_->dac, 768) == 0)
            return true;
        if (pendingHeld_ && !emit(start))
            return false;
        memcpy(pending_->pixels, frame.pixels, W * H);
        memcpy(pending_->dac, frame.dac, 768);
        pendingStart_ = start;
        pendingHeld_ = true;
        return true;
    }

    bool finish() override
    {
        if (!gif_)
            return fail(path_, openFailure_);
        static const uint8_t black[768] = {};
        bool ok = (begun_ || begin(black)) && (!pendingHeld_ || emit(clock_.centis()));
        int error = 0;
        errno = 0;
        bool closed = EGifCloseFile(gif_, &error) == GIF_OK;
        gif_ = nullptr;
        return ok && (closed || fail(path_, reason(error)));
    }

private:
    std::string reason(int error) const { return errno ? strerror(errno) : GifErrorString(error); }

    bool check(int result)
    {
        return result == GIF_OK || fail(path_, reason(gif_->Error));
    }

    void setMap(const uint8_t dac[768])
    {
        uint8_t rgb[768];
        vga_dac_to_rgb8(dac, rgb);
        for (int i = 0; i < 256; i++)
            map_->Colors[i] = GifColorType{rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]};
    }

    bool begin(const uint8_t dac[768])
    {
        begun_ = true;
        memcpy(global_, dac, 768);
        memcpy(shown_->dac, dac, 768);
        setMap(dac);
        errno = 0;
        EGifSetGifVersion(gif_, true);
        static const uint8_t loopForever[3] = {1, 0, 0};
        return check(EGifPutScreenDesc(gif_, W, H, 8, 0, map_)) &&
               check(EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE)) &&
               check(EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0")) &&
               check(EGifPutExtensionBlock(gif_, 3, loopForever)) && check(EGifPutExtensionTrailer(gif_));
    }

    // What must be drawn again: pixels of another index, and pixels whose
    // colour the palette changed (the DAC recolours the whole screen).
    bool redrawn(int i) const
    {
        return first_ || pending_->pixels[i] != shown_->pixels[i] || recoloured_[shown_->pixels[i]];
    }

    Rect changed()
    {
        bool anyRecoloured = false;
        for (int i = 0; i < 256; i++) {
            recoloured_[i] = memcmp(pending_->dac + 3 * i, shown_->dac + 3 * i, 3) != 0;
            anyRecoloured = anyRecoloured || recoloured_[i];
        }
        Rect r;
        for (int y = 0; y < H; y++) {
            const uint8_t *now = pending_->pixels + W * y, *was = shown_->pixels + W * y;
            if (!first_ && !anyRecoloured && memcmp(now, was, W) == 0)
                continue;
            for (int x = 0; x < W; x++)
                if (redrawn(W * y + x))
                    r.add(x, y);
        }
        return r;
    }

    bool putFrame(const Rect &r, int delay, bool localMap)
    {
        GraphicsControlBlock gcb{DISPOSE_DO_NOT, false, delay, NO_TRANSPARENT_COLOR};
        GifByteType ext[4];
        size_t len = EGifGCBToExtension(&gcb, ext);
        int w = r.x1 - r.x0 + 1;
        // giflib drops the last frame's own colour map without freeing it
        // when a frame has none.
        if (!localMap && gif_->Image.ColorMap) {
            GifFreeMapObject(gif_->Image.ColorMap);
            gif_->Image.ColorMap = nullptr;
        }
        errno = 0;
        if (!check(EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(len), ext)) ||
            !check(EGifPutImageDesc(gif_, r.x0, r.y0, w, r.y1 - r.y0 + 1, false, localMap ? map_ : nullptr)))
            return false;
        for (int y = r.y0; y <= r.y1; y++)
            if (!check(EGifPutLine(gif_, pending_->pixels + W * y + r.x0, w)))
                return false;
        return true;
    }

    // Writes the held frame, shown until end (hundredths of the run).
    bool emit(int end)
    {
        int delay = end - pendingStart_;
        // Shown for no time at this pacing: no frame; the next is measured
        // against what is on the screen.
        if (delay <= 0)
            return true;
        Rect r = changed();
        if (r.empty())
            r.add(0, 0); // a frame needs a pixel to carry its delay
        bool localMap = memcmp(pending_->dac, global_, 768) != 0;
        if (localMap)
            setMap(pending_->dac);
        while (delay > 0) {
            if (!putFrame(r, std::min(delay, LONGEST_DELAY), localMap))
                return false;
            first_ = false;
            memcpy(shown_.get(), pending_.get(), sizeof(Screen));
            delay -= LONGEST_DELAY;
            // A longer stillness goes on in frames of one unchanged pixel.
            r = Rect{};
            r.add(0, 0);
        }
        return true;
    }

    std::string path_;
    std::string openFailure_;
    GifFileType *gif_ = nullptr;
    ColorMapObject *map_;
    RunClock clock_;
    bool begun_ = false;
    bool first_ = true;
    bool pendingHeld_ = false;
    int pendingStart_ = 0;
    uint8_t global_[768];
    bool recoloured_[256] = {};
    std::unique_ptr<Screen> pending_ = std::make_unique<Screen>();
    std::unique_ptr<Screen> shown_ = std::make_unique<Screen>();
};

} // namespace

std::unique_ptr<CaptureWriter> open_gif(const std::string &path)
{
    return std::make_unique<GifRun>(path);
}
