// One animated GIF of a run, written with giflib; which frames it holds,
// their delays, rectangles and palettes are the shared plan's
// (front/gifplan.cpp). A GIF that cannot be completed is removed.
#include <gif_lib.h>
#include <string>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/vga.h"
#include "desktop/capture_writer.h"
#include "front/gifplan.h"
#include "pc.h"

namespace {

constexpr int W = 320, H = 200;

class GifRun : public CaptureWriter, private GifSink {
public:
    explicit GifRun(const std::string &path) : path_(path), map_(GifMakeMapObject(256, nullptr)), plan_(*this) {}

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
        return failure().empty() && plan_.frame(frame.pixels, frame.dac, frame.pacing);
    }

    // No frame, no file: what to say of that is the caller's.
    bool finish() override
    {
        if (!failure().empty())
            return false;
        if (!gif_)
            return true;
        bool ok = plan_.finish();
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
    bool gif_begin(const uint8_t dac[768]) override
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

    bool gif_image(const GifImage &image) override
    {
        if (image.ownPalette)
            setMap(image.dac);
        GraphicsControlBlock gcb{DISPOSE_DO_NOT, false, image.delay, NO_TRANSPARENT_COLOR};
        GifByteType ext[4];
        size_t len = EGifGCBToExtension(&gcb, ext);
        // giflib drops the last frame's own colour map without freeing it
        // when a frame has none.
        if (!image.ownPalette && gif_->Image.ColorMap) {
            GifFreeMapObject(gif_->Image.ColorMap);
            gif_->Image.ColorMap = nullptr;
        }
        errno = 0;
        if (!check(EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(len), ext)) ||
            !check(EGifPutImageDesc(gif_, image.x, image.y, image.w, image.h, false,
                                    image.ownPalette ? map_ : nullptr)))
            return false;
        for (int y = image.y; y < image.y + image.h; y++)
            if (!check(EGifPutLine(gif_, const_cast<GifPixelType *>(image.pixels + W * y + image.x), image.w)))
                return false;
        return true;
    }

    std::string path_;
    GifFileType *gif_ = nullptr;
    ColorMapObject *map_;
    bool written_ = false; // a regular file was created: writtenDev_, writtenIno_
    dev_t writtenDev_ = 0;
    ino_t writtenIno_ = 0;
    bool complete_ = false;
    GifPlan plan_;
};

} // namespace

std::unique_ptr<CaptureWriter> open_gif(const std::string &path)
{
    return std::make_unique<GifRun>(path);
}
