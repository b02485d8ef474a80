// One animated GIF of a run (giflib). 256 colours fit GIF exactly, so the
// palette indices and the palette in force are kept and nothing is lost.
// Frames are held back: a frame's delay is known only when the next
// different frame comes, and the rectangle written is what changed since
// the frame shown before. Browsers play a delay under 2 hundredths as 10,
// so no frame is shorter: above 50 frames a second a picture gives way to
// the next one before it is written, and the GIF still lasts the run's time.
// A GIF that cannot be completed is removed.
#include <gif_lib.h>
#include <string>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/vga.h"
#include "desktop/capture_writer.h"
#include "pc.h"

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

class GifRun : public CaptureWriter {
public:
    explicit GifRun(const std::string &path) : path_(path), map_(GifMakeMapObject(256, nullptr)) {}

    ~GifRun() override
    {
        if (gif_)
            EGifCloseFile(gif_, nullptr);
        if (!complete_)
            removeWritten();
        GifFreeMapObject(map_);
    }

    bool write(const CaptureFrame &frame) override
    {
        if (!failure().empty() || (!gif_ && !begin(frame.dac)))
            return false;
        int start = clock_.centis();
        clock_.tick(frame.pacing > 0 ? frame.pacing : UNPACED_RATE);
        // A frame that changes nothing lengthens the one before it.
        if (open_.held && memcmp(frame.pixels, open_.screen->pixels, W * H) == 0 &&
            memcmp(frame.dac, open_.screen->dac, 768) == 0)
            return true;
        if (open_.held && start - open_.start >= SHORTEST_DELAY && !endOpen(start))
            return false;
        // A picture shown too briefly for a frame of its own gives its time
        // to this one.
        if (!open_.held)
            open_.start = start;
        open_.held = true;
        memcpy(open_.screen->pixels, frame.pixels, W * H);
        memcpy(open_.screen->dac, frame.dac, 768);
        return true;
    }

    // No frame, no file: what to say of that is the caller's.
    bool finish() override
    {
        if (!failure().empty())
            return false;
        if (!gif_)
            return true;
        int end = clock_.centis();
        bool ok = true;
        if (open_.held && closed_.held && end - open_.start < SHORTEST_DELAY) {
            // Too short to end the GIF on its own: the last picture takes
            // the time of the one before as well.
            std::swap(closed_.screen, open_.screen);
            closed_.end = end;
            open_.held = false;
        } else if (open_.held)
            ok = endOpen(std::max(end, open_.start + SHORTEST_DELAY));
        ok = ok && (!closed_.held || emit(closed_));
        int error = 0;
        errno = 0;
        bool closed = EGifCloseFile(gif_, &error) == GIF_OK;
        gif_ = nullptr;
        complete_ = ok && (closed || fail(path_, reason(error)));
        return complete_;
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

    // The file, created at the first frame, and its screen with dac as the
    // global palette.
    bool begin(const uint8_t dac[768])
    {
        errno = 0;
        int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0)
            return fail(path_, strerror(errno));
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            writtenDev_ = st.st_dev;
            writtenIno_ = st.st_ino;
            written_ = true;
        }
        int error = 0;
        gif_ = EGifOpenFileHandle(fd, &error);
        if (!gif_) {
            close(fd);
            return fail(path_, reason(error));
        }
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

    // The file the capture created, wherever a link led: an incomplete GIF
    // is no use to any reader. A device (/dev/null) is left alone.
    void removeWritten() const
    {
        if (!written_)
            return;
        char *real = realpath(path_.c_str(), nullptr);
        struct stat st;
        if (real && stat(real, &st) == 0 && st.st_dev == writtenDev_ && st.st_ino == writtenIno_)
            unlink(real);
        free(real);
    }

    // The open picture ends at end; the one that ended before it is written
    // now that it is known not to be the last.
    bool endOpen(int end)
    {
        if (closed_.held && !emit(closed_))
            return false;
        std::swap(closed_, open_);
        closed_.end = end;
        open_.held = false;
        return true;
    }

    // What must be drawn again: pixels of another index, and pixels whose
    // colour the palette changed (the DAC recolours the whole screen).
    bool redrawn(const Screen &next, int i) const
    {
        return first_ || next.pixels[i] != shown_->pixels[i] || recoloured_[shown_->pixels[i]];
    }

    Rect changed(const Screen &next)
    {
        bool anyRecoloured = false;
        for (int i = 0; i < 256; i++) {
            recoloured_[i] = memcmp(next.dac + 3 * i, shown_->dac + 3 * i, 3) != 0;
            anyRecoloured = anyRecoloured || recoloured_[i];
        }
        Rect r;
        for (int y = 0; y < H; y++) {
            const uint8_t *now = next.pixels + W * y, *was = shown_->pixels + W * y;
            if (!first_ && !anyRecoloured && memcmp(now, was, W) == 0)
                continue;
            for (int x = 0; x < W; x++)
                if (redrawn(next, W * y + x))
                    r.add(x, y);
        }
        return r;
    }

    bool putFrame(Screen &next, const Rect &r, int delay, bool localMap)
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
            if (!check(EGifPutLine(gif_, next.pixels + W * y + r.x0, w)))
                return false;
        return true;
    }

    bool emit(const Held &picture)
    {
        int delay = picture.end - picture.start;
        Rect r = changed(*picture.screen);
        if (r.empty())
            r.add(0, 0); // a frame needs a pixel to carry its delay
        bool localMap = memcmp(picture.screen->dac, global_, 768) != 0;
        if (localMap)
            setMap(picture.screen->dac);
        while (delay > 0) {
            int part = std::min(delay, LONGEST_DELAY);
            if (delay - part == 1)
                part--; // no part shorter than the shortest delay
            if (!putFrame(*picture.screen, r, part, localMap))
                return false;
            first_ = false;
            memcpy(shown_.get(), picture.screen.get(), sizeof(Screen));
            delay -= part;
            // A longer stillness goes on in frames of one unchanged pixel.
            r = Rect{};
            r.add(0, 0);
        }
        return true;
    }

    std::string path_;
    GifFileType *gif_ = nullptr;
    ColorMapObject *map_;
    bool written_ = false; // a regular file was created: writtenDev_, writtenIno_
    dev_t writtenDev_ = 0;
    ino_t writtenIno_ = 0;
    bool complete_ = false;
    RunClock clock_;
    bool first_ = true;
    uint8_t global_[768];
    bool recoloured_[256] = {};
    Held open_;   // the newest picture; its end is not known yet
    Held closed_; // the one before, written when the next ends, so that a short last one can join it
    std::unique_ptr<Screen> shown_ = std::make_unique<Screen>();
};

} // namespace

std::unique_ptr<CaptureWriter> open_gif(const std::string &path)
{
    return std::make_unique<GifRun>(path);
}
