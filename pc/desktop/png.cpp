// Indexed PNG files of the screen (libpng): one file a frame, and screenshots.
#include <png.h>
#include <string>

#include <cerrno>
#include <cstring>

#include "core/vga.h"
#include "desktop/capture_writer.h"
#include "machine.h"
#include "pc.h"

namespace {

// Each frame becomes a complete file of its own through pc_write_png, so nothing stays open
// between frames and the inherited finish() has nothing left to complete.
class PngFrames : public CaptureWriter {
public:
    explicit PngFrames(const std::string &dir) : dir_(dir) {}

    bool write(const CaptureFrame &frame) override
    {
        char name[32];
        // Padding to five digits keeps the names in frame order up to 99999: index 7 gives
        // /frame_00007.png. Even a ten-digit index takes only 22 bytes with its terminator.
        snprintf(name, sizeof name, "/frame_%05u.png", frame.index);
        // Cleared so that a failure libpng finds by itself, with no system call behind it, is not
        // given a stale reason.
        errno = 0;
        if (pc_write_png(dir_ + name, frame.pixels, frame.dac))
            return true;
        return fail(dir_ + name, errno ? strerror(errno) : "the PNG could not be written");
    }

private:
    std::string dir_;
};

// The caller says what failed, once; libpng's own words would come on top.
void quietError(png_structp png, png_const_charp)
{
    // libpng's error handler must not return; this lands at the setjmp in pc_write_png, which
    // cleans up.
    png_longjmp(png, 1);
}

void quietWarning(png_structp, png_const_charp) {}

} // namespace

std::unique_ptr<CaptureWriter> open_png_frames(const std::string &dir)
{
    return std::make_unique<PngFrames>(dir);
}

bool pc_write_png(const std::string &path, const uint8_t *pixels, const uint8_t dac[768])
{
    FILE *fp = fopen(path.c_str(), "wb");
    if (!fp)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, quietError, quietWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // setjmp gives 0 at first and 1 when quietError jumps back, so a libpng failure further down
    // ends in this block. The null tests come first because png_jmpbuf needs a valid png.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        int why = errno; // the write's own reason, not the clean-up's
        png_destroy_write_struct(&png, &info);
        fclose(fp);
        remove(path.c_str());
        errno = why;
        return false;
    }
    png_init_io(png, fp);
    png_set_IHDR(png, info, 320, 200, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    uint8_t rgb[768];
    vga_dac_to_rgb8(dac, rgb);
    png_color palette[256];
    for (int i = 0; i < 256; i++)
        palette[i] = png_color{rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]};
    png_set_PLTE(png, info, palette, 256);
    png_write_info(png, info);
    for (int y = 0; y < 200; y++)
        png_write_row(png, const_cast<png_bytep>(pixels + 320 * y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    if (fclose(fp) == 0)
        return true;
    int why = errno;
    remove(path.c_str()); // its end was still in the buffer: half a PNG
    errno = why;
    return false;
}
