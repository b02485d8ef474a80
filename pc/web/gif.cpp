// The page's GIF encoder is JavaScript (page/capture.js, as
// Module.pageCapture): each image goes to it as the whole screen with its
// palette when it has one of its own; the rectangle the plan gives is what
// changed, and an encoder that writes whole screens shows the same.
#include "web/gif.h"

#include <emscripten/emscripten.h>

#include "core/vga.h"

namespace {

EM_JS(bool, encoderBegin, (int slot, const uint8_t *rgb), {
    var capture = Module['pageCapture'];
    return !!capture && capture.gifBegin(slot, HEAPU8.slice(rgb, rgb + 768));
});

EM_JS(bool, encoderImage,
      (int slot, const uint8_t *pixels, int x, int y, int w, int h, int delay, const uint8_t *rgb), {
    var own = rgb ? HEAPU8.slice(rgb, rgb + 768) : null;
    return Module['pageCapture'].gifImage(slot, HEAPU8.subarray(pixels, pixels + 64000), x, y, w, h, delay, own);
});

// The bytes written into the file system at file, or offered as name.
EM_JS(bool, encoderFinish, (int slot, const char *file, const char *name), {
    var bytes = Module['pageCapture'].gifEnd(slot);
    if (!bytes)
        return false;
    var path = UTF8ToString(file);
    try {
        if (path)
            FS.writeFile(path, bytes);
        else
            Module['pageCapture'].offer(UTF8ToString(name), new Blob([bytes], { type: 'image/gif' }));
    } catch (e) {
        return false;
    }
    return true;
});

} // namespace

bool PageGif::gif_begin(const uint8_t dac[768])
{
    uint8_t rgb[768];
    vga_dac_to_rgb8(dac, rgb);
    return encoderBegin(slot_, rgb);
}

bool PageGif::gif_image(const GifImage &image)
{
    uint8_t rgb[768];
    if (image.ownPalette)
        vga_dac_to_rgb8(image.dac, rgb);
    return encoderImage(slot_, image.pixels, image.x, image.y, image.w, image.h, image.delay,
                        image.ownPalette ? rgb : nullptr);
}

bool PageGif::finish(const std::string &file, const std::string &name)
{
    return plan_.finish() && encoderFinish(slot_, file.c_str(), name.c_str());
}
