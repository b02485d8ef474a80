// Indexed PNG files of the screen: captures and screenshots.
#include <png.h>

#include "devices.h"

bool pc_write_png(const std::string &path, const uint8_t *pixels, const uint8_t dac[768])
{
    FILE *fp = fopen(path.c_str(), "wb");
    if (!fp)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(fp);
        remove(path.c_str());
        return false;
    }
    png_init_io(png, fp);
    png_set_IHDR(png, info, 320, 200, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[256];
    for (int i = 0; i < 256; i++) {
        // 6-bit DAC values to 8 bits, rounded: v * 255 / 63.
        palette[i].red = static_cast<png_byte>(((dac[3 * i] & 63) * 255 + 31) / 63);
        palette[i].green = static_cast<png_byte>(((dac[3 * i + 1] & 63) * 255 + 31) / 63);
        palette[i].blue = static_cast<png_byte>(((dac[3 * i + 2] & 63) * 255 + 31) / 63);
    }
    png_set_PLTE(png, info, palette, 256);
    png_write_info(png, info);
    for (int y = 0; y < 200; y++)
        png_write_row(png, const_cast<png_bytep>(pixels + 320 * y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return fclose(fp) == 0;
}
