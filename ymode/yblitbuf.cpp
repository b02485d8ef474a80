// Blit buffers, PCX files, scaling, flips and colour conversion.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ymode.h"

// ---- helpers ----

static bool has_image(const blitbuf *image)
{
    return image->pixels && image->width && image->height;
}

static size_t pixel_count(uint16_t width, uint16_t height)
{
    return static_cast<size_t>(width) * height;
}

// Rows move as 32-bit words, then at most three single bytes.
static void copy_row(uint8_t *dest, const uint8_t *src, uint32_t n)
{
    uint32_t words = n / 4;
    for (uint32_t i = 0; i < words; i++, dest += 4, src += 4) {
        uint32_t w;
        memcpy(&w, src, 4);
        memcpy(dest, &w, 4);
    }
    for (uint32_t i = 0; i < n % 4; i++)
        *dest++ = *src++;
}

static void swap_rows(uint8_t *a, uint8_t *b, uint32_t n)
{
    uint32_t words = n / 4;
    for (uint32_t i = 0; i < words; i++, a += 4, b += 4) {
        uint32_t wa, wb;
        memcpy(&wa, a, 4);
        memcpy(&wb, b, 4);
        memcpy(a, &wb, 4);
        memcpy(b, &wa, 4);
    }
    for (uint32_t i = 0; i < n % 4; i++, a++, b++) {
        uint8_t t = *a;
        *a = *b;
        *b = t;
    }
}

// The part of an image at (x, y) that lies on the screen. Nothing is
// drawn or read outside video memory, nor before mode 13h filled RowsY.
static bool on_screen(uint8_t x, uint8_t y, const blitbuf *image, uint16_t *cols, uint16_t *rows)
{
    if (!has_image(image) || y >= 200 || !RowsY[y])
        return false;
    *cols = image->width < 320 - x ? image->width : static_cast<uint16_t>(320 - x);
    *rows = image->height < 200 - y ? image->height : static_cast<uint16_t>(200 - y);
    return true;
}

// ---- blit buffers ----

void alloc_blitbuf(blitbuf *image, uint16_t width, uint16_t height)
{
    image->width = width;
    image->height = height;
    // An image without pixels takes no storage.
    size_t size = pixel_count(width, height);
    image->pixels = size ? static_cast<uint8_t *>(calloc(size, 1)) : nullptr;
}

void clear_blitbuf(blitbuf *image)
{
    free(image->pixels);
    image->width = 0;
    image->height = 0;
    image->pixels = nullptr;
}

void fill_blitbuf(uint8_t colour, blitbuf *image)
{
    if (has_image(image))
        memset(image->pixels, colour, pixel_count(image->width, image->height));
}

void bitblit(uint8_t x, uint8_t y, blitbuf *image)
{
    uint16_t cols, rows;
    if (!on_screen(x, y, image, &cols, &rows))
        return;
    for (uint16_t k = 0; k < rows; k++)
        copy_row(RowsY[y] + x + 320 * k, image->pixels + pixel_count(image->width, k), cols);
}

void getblit(uint8_t x, uint8_t y, blitbuf *image)
{
    uint16_t cols, rows;
    if (!on_screen(x, y, image, &cols, &rows))
        return;
    for (uint16_t k = 0; k < rows; k++)
        copy_row(image->pixels + pixel_count(image->width, k), RowsY[y] + x + 320 * k, cols);
}

void transparent_bitblit(uint8_t x, uint8_t y, blitbuf *image)
{
    uint16_t cols, rows;
    if (!on_screen(x, y, image, &cols, &rows))
        return;
    for (uint16_t k = 0; k < rows; k++) {
        const uint8_t *src = image->pixels + pixel_count(image->width, k);
        uint8_t *dest = RowsY[y] + x + 320 * k;
        for (uint16_t c = 0; c < cols; c++)
            if (src[c])
                dest[c] = src[c];
    }
}

// ---- PCX files ----

enum { PCX_HEADER = 128, PCX_PALETTE = 768 };

static uint16_t get16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

static void put16(uint8_t *p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// The coded pixels, read in blocks; the marker and the palette after them
// are never taken for pixel data.
struct pcx_reader {
    FILE *fp;
    long left;
    size_t at;
    size_t have;
    uint8_t block[4096];
};

static int next_byte(pcx_reader *in)
{
    if (in->at == in->have) {
        if (in->left <= 0)
            return -1;
        size_t want = in->left < static_cast<long>(sizeof in->block) ? static_cast<size_t>(in->left)
                                                                     : sizeof in->block;
        in->have = fread(in->block, 1, want, in->fp);
        in->at = 0;
        in->left -= static_cast<long>(want);
        if (in->have == 0) {
            in->left = 0;
            return -1;
        }
    }
    return in->block[in->at++];
}

// Decodes the data as one stream, so that runs may cross row ends as older
// savers wrote them. Rows coded wider than the image (bytes per line above
// the width, as writers that pad rows to an even length make them) lose
// their padding bytes. Pixels the data does not reach stay 0; a run past
// the end of the image is cut.
static void decode_pixels(pcx_reader *in, uint8_t *pixels, uint16_t width, uint16_t height,
                          uint16_t bytesPerLine)
{
    uint32_t stride = bytesPerLine > width ? bytesPerLine : width;
    size_t left = pixel_count(width, height);
    uint8_t *out = pixels;
    uint32_t col = 0;
    while (left > 0) {
        int b = next_byte(in);
        if (b < 0)
            return;
        uint32_t n = 1;
        if (b >= 192) {
            n = static_cast<uint32_t>(b - 192);
            b = next_byte(in);
            if (b < 0)
                return;
        }
        while (n > 0 && left > 0) {
            uint32_t chunk;
            if (col < width) {
                chunk = width - col < n ? width - col : n;
                if (chunk > left)
                    chunk = static_cast<uint32_t>(left);
                memset(out, b, chunk);
                out += chunk;
                left -= chunk;
            } else {
                chunk = stride - col < n ? stride - col : n;
            }
            col += chunk;
            n -= chunk;
            if (col == stride)
                col = 0;
        }
    }
}

// Why the last load gave 0, for the caller to tell its user.
static char pcx_why[96];

const char *pcx_refusal()
{
    return pcx_why;
}

// Sets the reason and gives the result of a refused load.
static int refuse_pcx(FILE *fp, uint8_t *pixels, blitbuf *image, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
static int refuse_pcx(FILE *fp, uint8_t *pixels, blitbuf *image, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(pcx_why, sizeof pcx_why, format, args);
    va_end(args);
    free(pixels);
    if (fp)
        fclose(fp);
    *image = blitbuf{};
    return 0;
}

// The most pixels n coded bytes can give: 63 from each pair, 1 from a byte left over.
static uint64_t most_pixels(long n)
{
    return n > 0 ? 63 * static_cast<uint64_t>(n / 2) + static_cast<uint64_t>(n % 2) : 0;
}

int load_blitbufPCX(const char *name, blitbuf *image)
{
    pcx_why[0] = 0;
    FILE *fp = fopen(name, "rb");
    if (!fp)
        return refuse_pcx(nullptr, nullptr, image, "cannot be opened");
    // Whatever cannot be read as a whole image with its whole palette is
    // refused before the palette or the record changes.
    uint8_t header[PCX_HEADER] = {};
    uint8_t palette[PCX_PALETTE];
    long size = -1;
    if (fread(header, 1, PCX_HEADER, fp) == PCX_HEADER) {
        // Other depths and planes decode to noise in this one-byte-a-pixel form.
        if (header[3] != 8 || header[65] != 1)
            return refuse_pcx(fp, nullptr, image,
                              "has %d bit%s per pixel in %d plane%s, not 8 bits in one plane", header[3],
                              header[3] == 1 ? "" : "s", header[65], header[65] == 1 ? "" : "s");
        if (fseek(fp, 0, SEEK_END) == 0)
            size = ftell(fp);
    }
    if (size < PCX_HEADER + PCX_PALETTE)
        return refuse_pcx(fp, nullptr, image, "is too short for a PCX picture with a palette");
    uint16_t width = static_cast<uint16_t>(get16(header + 8) + 1);
    uint16_t height = static_cast<uint16_t>(get16(header + 10) + 1);
    if (!width || !height)
        return refuse_pcx(fp, nullptr, image, "is 65536 pixels wide or high; at most 65535 are read");
    // A header claiming more pixels than its data could code is refused
    // before they are allocated.
    const long coded = size - PCX_PALETTE - 1 - PCX_HEADER;
    if (pixel_count(width, height) > most_pixels(coded))
        return refuse_pcx(fp, nullptr, image, "claims %u x %u pixels, more than its %ld data bytes can hold",
                          unsigned(width), unsigned(height), coded < 0 ? 0L : coded);
    uint8_t *pixels = static_cast<uint8_t *>(calloc(pixel_count(width, height), 1));
    if (!pixels)
        return refuse_pcx(fp, nullptr, image, "needs more memory than there is for %u x %u pixels",
                          unsigned(width), unsigned(height));
    if (fseek(fp, size - PCX_PALETTE, SEEK_SET) != 0 || fread(palette, 1, PCX_PALETTE, fp) != PCX_PALETTE ||
        fseek(fp, PCX_HEADER, SEEK_SET) != 0)
        return refuse_pcx(fp, pixels, image, "cannot be read");
    set_palette(palette, 1);

    pcx_reader in;
    in.fp = fp;
    // The data ends where the marker byte before the palette stands.
    in.left = size - PCX_PALETTE - 1 - PCX_HEADER;
    in.at = 0;
    in.have = 0;
    decode_pixels(&in, pixels, width, height, get16(header + 66));
    fclose(fp);
    image->width = width;
    image->height = height;
    image->pixels = pixels;
    return 1;
}

// Collects the coded bytes and writes them in blocks.
struct pcx_writer {
    FILE *fp;
    size_t used;
    uint8_t block[4096];
};

static void put_byte(pcx_writer *out, uint8_t b)
{
    if (out->used == sizeof out->block) {
        fwrite(out->block, 1, out->used, out->fp);
        out->used = 0;
    }
    out->block[out->used++] = b;
}

static void put_run(pcx_writer *out, uint32_t n, uint8_t v)
{
    if (n != 1 || v >= 192)
        put_byte(out, static_cast<uint8_t>(192 + n));
    put_byte(out, v);
}

int save_blitbufPCX(const char *name, blitbuf *image)
{
    // A PCX file cannot hold an image without pixels (its size fields
    // would say 65536): such a record is refused and no file is made.
    if (!has_image(image))
        return 0;
    FILE *fp = fopen(name, "wb");
    if (!fp)
        return 0;
    uint16_t width = image->width;
    uint16_t height = image->height;
    uint8_t header[PCX_HEADER];
    memset(header, 0, sizeof header);
    header[0] = 10;
    header[1] = 5;
    header[2] = 1;
    header[3] = 8;
    put16(header + 8, static_cast<uint16_t>(width - 1));
    put16(header + 10, static_cast<uint16_t>(height - 1));
    put16(header + 12, width);
    put16(header + 14, height);
    header[65] = 1;
    put16(header + 66, width);
    put16(header + 68, 1);
    fwrite(header, 1, sizeof header, fp);

    // Every run ends with its row: readers that decode scan line by scan
    // line refuse runs that cross a row end.
    pcx_writer out;
    out.fp = fp;
    out.used = 0;
    const uint8_t *p = image->pixels;
    for (uint16_t r = 0; r < height; r++) {
        uint8_t current = *p;
        uint32_t count = 0;
        for (uint16_t c = 0; c < width; c++, p++) {
            if (*p == current && count < 63) {
                count++;
            } else {
                put_run(&out, count, current);
                current = *p;
                count = 1;
            }
        }
        put_run(&out, count, current);
    }
    put_byte(&out, 12);
    fwrite(out.block, 1, out.used, fp);

    uint8_t palette[PCX_PALETTE];
    get_palette(palette, 1);
    fwrite(palette, 1, sizeof palette, fp);
    bool written = !ferror(fp);
    if (fclose(fp) != 0)
        written = false;
    return written ? 1 : 0;
}

// ---- scaling ----

static uint32_t fixed_step(uint32_t a, uint32_t b)
{
    return (a << 16) / b;
}

// Gives the new image to the destination, or to the source itself when
// there is none, releasing the storage it replaces.
static void place_image(blitbuf *source, blitbuf *dest, uint16_t width, uint16_t height, uint8_t *pixels)
{
    blitbuf *target = dest ? dest : source;
    free(target->pixels);
    target->width = width;
    target->height = height;
    target->pixels = pixels;
}

// Adds a 16.16 step to an accumulator and takes its whole part, but no
// more than room: how many times the replicating resizers repeat a pixel or row.
static uint32_t whole_steps(uint32_t *acc, uint32_t step, uint32_t room)
{
    *acc += step;
    uint32_t n = *acc >> 16;
    *acc &= 0xFFFF;
    return n < room ? n : room;
}

// Writes each of the n source bytes (step / 65536) times, exactly m bytes
// in all: very long rows, whose step rounds down too far, end with their
// last byte repeated.
static void widen_row(const uint8_t *src, uint8_t *dest, uint16_t n, uint16_t m, uint32_t step)
{
    uint32_t acc = 0x8000;
    uint32_t written = 0;
    for (uint16_t i = 0; i < n && written < m; i++) {
        uint32_t k = whole_steps(&acc, step, m - written);
        memset(dest + written, src[i], k);
        written += k;
    }
    if (written < m)
        memset(dest + written, src[n - 1], m - written);
}

// m samples of a row, walking the source by a 16.16 step from one half.
static void sample_row(const uint8_t *src, uint8_t *dest, uint16_t m, uint32_t step)
{
    uint32_t acc = 0x8000;
    uint32_t at = 0;
    for (uint16_t i = 0; i < m; i++) {
        *dest++ = src[at];
        acc += step;
        at += acc >> 16;
        acc &= 0xFFFF;
    }
}

// Rows past the last one produced (only with more than 32768 source rows,
// where the step rounds down too far) repeat it.
static void fill_missing_rows(uint8_t *out, uint16_t width, uint16_t height, uint16_t done)
{
    for (uint16_t r = done; r < height; r++) {
        if (r == 0)
            memset(out, 0, width);
        else
            copy_row(out + pixel_count(width, r), out + pixel_count(width, r - 1), width);
    }
}

void scale_blitbuf(uint16_t newWidth, uint16_t newHeight, blitbuf *source, blitbuf *dest)
{
    // Scaling from or to nothing gives an empty image.
    if (!has_image(source) || newWidth == 0 || newHeight == 0) {
        place_image(source, dest, 0, 0, nullptr);
        return;
    }
    uint8_t *out = static_cast<uint8_t *>(malloc(pixel_count(newWidth, newHeight)));
    if (!out)
        return; // no room: both records stay as they were
    uint16_t w = source->width;
    uint16_t h = source->height;
    const uint8_t *pixels = source->pixels;

    if (newWidth > w) {
        // Replicating: every source pixel at least once per row. A source
        // row whose share of the height rounds to no row is dropped, as
        // vertical_scale_blitbuf drops it, when the height shrinks.
        uint32_t hstep = fixed_step(newWidth, w);
        uint32_t vstep = fixed_step(newHeight, h);
        uint32_t vacc = 0x8000;
        uint16_t done = 0;
        for (uint16_t r = 0; r < h && done < newHeight; r++) {
            uint8_t *row = out + pixel_count(newWidth, done);
            widen_row(pixels + pixel_count(w, r), row, w, newWidth, hstep);
            uint32_t n = whole_steps(&vacc, vstep, static_cast<uint32_t>(newHeight - done));
            for (uint32_t i = 1; i < n; i++, row += newWidth)
                copy_row(row + newWidth, row, newWidth);
            done = static_cast<uint16_t>(done + n);
        }
        fill_missing_rows(out, newWidth, newHeight, done);
    } else {
        // Sampling: every output pixel from one source pixel.
        uint32_t hstep = fixed_step(w, newWidth);
        uint32_t vstep = fixed_step(h, newHeight);
        uint32_t vacc = 0x8000;
        uint32_t srcRow = 0;
        uint8_t *o = out;
        for (uint16_t r = 0; r < newHeight; r++) {
            const uint8_t *row = pixels + pixel_count(w, srcRow < h ? srcRow : h - 1u);
            sample_row(row, o, newWidth, hstep);
            o += newWidth;
            vacc += vstep;
            srcRow += vacc >> 16;
            vacc &= 0xFFFF;
        }
    }
    place_image(source, dest, newWidth, newHeight, out);
}

void vertical_scale_blitbuf(uint16_t newHeight, blitbuf *source, blitbuf *dest)
{
    if (!has_image(source) || newHeight == 0) {
        place_image(source, dest, 0, 0, nullptr);
        return;
    }
    uint16_t w = source->width;
    uint16_t h = source->height;
    uint8_t *out = static_cast<uint8_t *>(malloc(pixel_count(w, newHeight)));
    if (!out)
        return;
    uint32_t step = fixed_step(newHeight, h);
    uint32_t acc = 0x8000;
    uint16_t done = 0;
    for (uint16_t r = 0; r < h && done < newHeight; r++) {
        uint32_t n = whole_steps(&acc, step, static_cast<uint32_t>(newHeight - done));
        for (uint32_t i = 0; i < n; i++, done++)
            copy_row(out + pixel_count(w, done), source->pixels + pixel_count(w, r), w);
    }
    fill_missing_rows(out, w, newHeight, done);
    place_image(source, dest, w, newHeight, out);
}

void scale_scanline(const uint8_t *source, uint8_t *dest, uint16_t n, uint16_t f, uint16_t m)
{
    if (m > n) {
        if (n > 0)
            widen_row(source, dest, n, m, fixed_step(m, n));
        return;
    }
    if (m == 0) {
        memset(dest, 0, f);
        return;
    }
    // A field narrower than the result gets no margins rather than
    // margins wrapped round to thousands of bytes.
    uint16_t margins = f > m ? static_cast<uint16_t>(f - m) : 0;
    uint16_t left = margins / 2;
    uint16_t right = static_cast<uint16_t>(margins - left);
    memset(dest, 0, left);
    dest += left;
    sample_row(source, dest, m, fixed_step(n, m));
    memset(dest + m, 0, right);
}

// ---- flips ----

// Both flips exchange pixels in place, so they need no heap and cannot fail.
void flip_vertical_blitbuf(blitbuf *image)
{
    if (!has_image(image))
        return;
    uint16_t w = image->width;
    uint16_t h = image->height;
    for (uint16_t k = 0; k < h / 2; k++)
        swap_rows(image->pixels + pixel_count(w, k), image->pixels + pixel_count(w, h - 1 - k), w);
}

void flip_horizontal_blitbuf(blitbuf *image)
{
    if (!has_image(image))
        return;
    uint16_t w = image->width;
    for (uint16_t r = 0; r < image->height; r++) {
        uint8_t *row = image->pixels + pixel_count(w, r);
        for (uint16_t a = 0, b = static_cast<uint16_t>(w - 1); a < b; a++, b--) {
            uint8_t t = row[a];
            row[a] = row[b];
            row[b] = t;
        }
    }
}

// ---- colour conversion ----

// Every pixel through a table of the 256 colours.
static void map_pixels(blitbuf *image, const uint8_t table[256])
{
    if (!has_image(image))
        return;
    size_t n = pixel_count(image->width, image->height);
    for (size_t i = 0; i < n; i++)
        image->pixels[i] = table[image->pixels[i]];
}

void greyscale_blitbuf(blitbuf *image)
{
    uint8_t pal[768], grey[256];
    get_palette(pal, 0);
    for (int i = 0; i < 256; i++)
        grey[i] = static_cast<uint8_t>((19u * pal[3 * i] + 37u * pal[3 * i + 1] + 8u * pal[3 * i + 2]) / 64);
    map_pixels(image, grey);
}

void RGB_blitbuf(blitbuf *image)
{
    uint8_t pal[768], cube[256];
    get_palette(pal, 0);
    for (int i = 0; i < 256; i++) {
        uint32_t r = (pal[3 * i] + 4u) / 8;
        uint32_t g = (pal[3 * i + 1] + 4u) / 8;
        uint32_t b = (pal[3 * i + 2] + 8u) / 16;
        if (r > 7)
            r = 7;
        if (g > 7)
            g = 7;
        if (b > 3)
            b = 3;
        cube[i] = static_cast<uint8_t>(32 * r + 4 * g + b);
    }
    map_pixels(image, cube);
}
