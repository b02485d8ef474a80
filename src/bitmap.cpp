// The off-screen frame buffer, the textured wall strips, floor and ceiling.
#include <bit>
#include <cstdlib>
#include <cstring>

#include "render.h"

// The floor pass's AVX2 rows and the strips' AVX-512 columns exist where the
// compiler targets x86; elsewhere (the page's WebAssembly) every row and
// strip takes the plain path.
#if defined(__x86_64__) || defined(__i386__)
// GCC's AVX-512 intrinsics pass an undefined vector through their unmasked
// forms, which its own inliner then warns of.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif
#define WIDE_PASSES 1
#define AVX512_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))
#endif
// The page's WebAssembly has 128-bit vectors where it is built with them.
#ifdef __wasm_simd128__
#include <wasm_simd128.h>
#endif

uint8_t *ScreenBuffer;
std::atomic<int32_t> animate{0};
WideKind floorWide;
WideKind stripsWide;

void SetupBitmap()
{
#ifdef WIDE_PASSES
    const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
    floorWide = avx512 ? AVX512_WIDE : __builtin_cpu_supports("avx2") ? AVX2_WIDE : NOT_WIDE;
    stripsWide = avx512 ? AVX512_WIDE : NOT_WIDE;
#endif
#ifdef __wasm_simd128__
    floorWide = WASM_WIDE;
#endif
    ScreenBuffer = static_cast<uint8_t *>(calloc(64000, 1));
    if (!ScreenBuffer)
        t_fatal("SetupBitmap: Cannot allocate the frame buffer\n");
}

// The two ends of floor row i (16.16 world positions) and the step per column.
struct FloorRow {
    int32_t UL, VL, UR, VR, dU, dV;
};

// The rows the frame's walls have drawn in each column so far: top to
// bottom, none before the first wall (an empty run at the horizon: top 100,
// bottom 99). The walls come nearest first and each pixel is drawn by the
// first strip that reaches it, which leaves it as the painter's order, far
// to near, would have left it. Every strip of a projected wall crosses rows
// 99 and 100, so the drawn rows of a column stay one run and a later strip
// draws at most the rows above it and those below it. (Only a poly made by
// hand can miss the run; the rows between then count as drawn.) The floor
// and ceiling take the rows outside the run. Beside them, for the test of
// what the walls drawn so far hide, the most half-height of a strip about
// the horizon that the run holds (32767 for any, where the run reaches the
// screen's edge).
struct WallCover {
    int16_t top[320];
    int16_t bottom[320];
    int16_t reach[320];
};

static constexpr int16_t reachOf(int32_t top, int32_t bottom)
{
    const int32_t up = top == 0 ? 32767 : 100 - top;
    const int32_t down = bottom == 199 ? 32767 : bottom - 100;
    return static_cast<int16_t>(up < down ? up : down);
}

static constexpr WallCover openCover()
{
    WallCover c{};
    for (int32_t x = 0; x < 320; x++) {
        c.top[x] = 100;
        c.bottom[x] = 99;
        c.reach[x] = reachOf(100, 99);
    }
    return c;
}

static WallCover cover = openCover();

void clearWallCover()
{
    cover = openCover();
}

#ifdef WIDE_PASSES
// The same by the runs' reach, 32 columns at a time.
AVX512_TARGET static bool wallCoverHidesWide(int32_t from, int32_t to, int32_t halfHeight)
{
    const __m512i least = _mm512_set1_epi16(static_cast<int16_t>(halfHeight));
    for (int32_t x = from & ~31; x <= to; x += 32) {
        const int32_t low = from - x, high = to - x;
        const __mmask32 columns = (low <= 0 ? 0xFFFFFFFFu : 0xFFFFFFFFu << low) &
                                  (high >= 31 ? 0xFFFFFFFFu : 0xFFFFFFFFu >> (31 - high));
        if (_mm512_mask_cmplt_epi16_mask(columns, _mm512_loadu_si512(cover.reach + x), least))
            return false;
    }
    return true;
}
#endif

bool wallCoverHides(int32_t from, int32_t to, int32_t halfHeight)
{
    from = from < 0 ? 0 : from;
    to = to > 319 ? 319 : to;
#ifdef WIDE_PASSES
    // A run reaches 32767 only where it reaches both edges, as it must for
    // any half-height of 100 or more.
    if (stripsWide == AVX512_WIDE)
        return wallCoverHidesWide(from, to, halfHeight > 32767 ? 32767 : (halfHeight < -32768 ? -32768 : halfHeight));
#endif
    const int32_t top = 100 - halfHeight < 0 ? 0 : 100 - halfHeight;
    const int32_t bottom = 100 + halfHeight > 199 ? 199 : 100 + halfHeight;
    // Without a way out of the loop, so that it goes many columns a step.
    bool open = false;
    for (int32_t x = from; x <= to; x++)
        open |= (cover.top[x] > top) | (cover.bottom[x] < bottom);
    return !open;
}

// Floor texel in the low byte, ceiling texel in the high one, so that one
// load serves both pixels of a column; one spare entry for the wide loads,
// which read four bytes at a time. Paired when the textures load, and again
// only for textures of other pixels.
struct FloorTexels {
    const uint8_t *floor;
    const uint8_t *ceiling;
    uint16_t pairs[4096 + 1];
};

static FloorTexels floorTexels;

// Texels are addressed with 64 and 63 directly: any other image would be
// read past its end, so it is not drawn at all.
static bool isTexture(const blitbuf *t)
{
    return t && t->pixels && t->width == 64 && t->height == 64;
}

// The vertical step of a strip of each height a strip on the screen has,
// so that most columns cost no division.
enum { STEP_SPANS = 512 };

struct StripSteps {
    int32_t step[STEP_SPANS];
};

static constexpr StripSteps stepsBySpan()
{
    StripSteps s{};
    for (int32_t span = 1; span < STEP_SPANS; span++)
        s.step[span] = (64 << 16) / span;
    return s;
}

static constexpr StripSteps stripSteps = stepsBySpan();

// One column's strip: its rows, the part of them still open, its vertical
// step and where its texels start.
struct Strip {
    const uint8_t *src; // texel 0 of the strip, or of the texture when it wraps
    int32_t o;          // first texel offset, for a strip that wraps
    int32_t first, last, vstep;
    int32_t above;      // rows first..above are open, and below..last
    int32_t below;
    bool wrap;          // the texture's last row: one past its end is byte 0
};

// Fills s for column x with top edge T, bottom edge B and texture position
// U, and takes its rows into the column's cover; false when the column
// draws nothing.
static inline bool stripAt(int32_t x, int32_t T, int32_t B, int32_t U, const uint8_t *pixels,
                           Strip *s)
{
    const int32_t top = T >> 16;
    const int32_t bottom = B >> 16;
    // A strip of no height has no vertical step.
    if (bottom <= top)
        return false;
    const int32_t first = top < 0 ? 0 : top;
    const int32_t last = top < 0 ? 199 : (bottom < 199 ? bottom : 199);
    if (first > last)
        return false;
    // Nearer walls drew every row of it: no division for a hidden strip.
    const int32_t drawnTop = cover.top[x];
    const int32_t drawnBottom = cover.bottom[x];
    if (first >= drawnTop && last <= drawnBottom)
        return false;
    // isTexture holds the height at 64.
    const int32_t span = bottom - top;
    const int32_t vstep = span < STEP_SPANS ? stripSteps.step[span] : (64 << 16) / span;
    const int32_t o = top < 0 ? -((vstep * top) >> 16) : 0;
    // A projected wall never runs past the texture row's end by more than
    // one texel; a strip that would is not drawn.
    if (o < 0 || o > 64 || o + (((last - first) * vstep) >> 16) > 64)
        return false;

    cover.top[x] = static_cast<int16_t>(first < drawnTop ? first : drawnTop);
    cover.bottom[x] = static_cast<int16_t>(last > drawnBottom ? last : drawnBottom);
    cover.reach[x] = reachOf(cover.top[x], cover.bottom[x]);
    const int32_t c = ((U >> 16) + animate.load(std::memory_order_relaxed)) & 63;
    s->wrap = c == 63;
    s->src = s->wrap ? pixels : pixels + 64 * c + o;
    s->o = o;
    s->first = first;
    s->last = last;
    s->vstep = vstep;
    if (drawnTop > drawnBottom) {
        // The column's first strip: one run.
        s->above = last;
        s->below = last + 1;
    } else {
        s->above = last < drawnTop - 1 ? last : drawnTop - 1;
        s->below = first > drawnBottom + 1 ? first : drawnBottom + 1;
    }
    return true;
}

// Rows from..to of column x's strip.
static inline void stripRows(uint8_t *screen, int32_t stride, int32_t x, const Strip &s, int32_t from,
                             int32_t to)
{
    uint8_t *dst = screen + from * stride + x;
    // No wrap: at most 199 steps of at most 64 << 16.
    int32_t pos = (from - s.first) * s.vstep;
    if (!s.wrap) {
        // One past the end of rows 0..62 is the next row's first texel.
        for (int32_t r = from; r <= to; r++) {
            *dst = s.src[pos >> 16];
            pos += s.vstep;
            dst += stride;
        }
    } else {
        // For the last row that texel lies past the texture: wrap to byte 0.
        const int32_t base = 64 * 63 + s.o;
        for (int32_t r = from; r <= to; r++) {
            *dst = s.src[(base + (pos >> 16)) & 4095];
            pos += s.vstep;
            dst += stride;
        }
    }
}

#ifdef __wasm_simd128__
// Rows 0..n-1 (n at most 16) of one strip: its texel positions q + k * v,
// looked up among the texels from the first one's on, sixteen at a time
// (the last at most 64 bytes on, and within the texture: this is no strip
// that wraps). The lanes past n hold nothing of use.
static inline v128_t columnBlock(const uint8_t *pixels, uint32_t q, uint32_t v, int32_t n)
{
    const uint8_t *const base = pixels + (q >> 16);
    const uint32_t last = ((q + static_cast<uint32_t>(n - 1) * v) >> 16) - (q >> 16);
    const v128_t step = wasm_i32x4_splat(static_cast<int32_t>(4 * v));
    const v128_t p0 = wasm_i32x4_add(wasm_i32x4_splat(static_cast<int32_t>(q & 0xFFFF)),
                                     wasm_i32x4_mul(wasm_i32x4_make(0, 1, 2, 3), wasm_i32x4_splat(static_cast<int32_t>(v))));
    const v128_t p1 = wasm_i32x4_add(p0, step);
    const v128_t p2 = wasm_i32x4_add(p1, step);
    const v128_t p3 = wasm_i32x4_add(p2, step);
    const v128_t at = wasm_u8x16_narrow_i16x8(
        wasm_u16x8_narrow_i32x4(wasm_u32x4_shr(p0, 16), wasm_u32x4_shr(p1, 16)),
        wasm_u16x8_narrow_i32x4(wasm_u32x4_shr(p2, 16), wasm_u32x4_shr(p3, 16)));
    v128_t texels = wasm_i8x16_swizzle(wasm_v128_load(base), at);
    // An index past a vector's sixteen bytes picks nothing from it.
    const v128_t sixteen = wasm_i8x16_splat(16);
    v128_t rest = at;
    for (uint32_t from = 16; from <= last; from += 16) {
        rest = wasm_i8x16_sub(rest, sixteen);
        texels = wasm_v128_or(texels, wasm_i8x16_swizzle(wasm_v128_load(base + from), rest));
    }
    return texels;
}

// Sixteen rows of four strips, the columns turned into rows: each row's
// four bytes one 32-bit lane, rows 0-3 in rows[0] and so on.
static inline void quadBlock(const uint8_t *pixels, const uint32_t *p, const uint32_t *w, int32_t n,
                             v128_t *rows)
{
    const v128_t c0 = columnBlock(pixels, p[0], w[0], n);
    const v128_t c1 = columnBlock(pixels, p[1], w[1], n);
    const v128_t c2 = columnBlock(pixels, p[2], w[2], n);
    const v128_t c3 = columnBlock(pixels, p[3], w[3], n);
    const v128_t lo01 = wasm_i8x16_shuffle(c0, c1, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const v128_t hi01 = wasm_i8x16_shuffle(c0, c1, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    const v128_t lo23 = wasm_i8x16_shuffle(c2, c3, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const v128_t hi23 = wasm_i8x16_shuffle(c2, c3, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    rows[0] = wasm_i16x8_shuffle(lo01, lo23, 0, 8, 1, 9, 2, 10, 3, 11);
    rows[1] = wasm_i16x8_shuffle(lo01, lo23, 4, 12, 5, 13, 6, 14, 7, 15);
    rows[2] = wasm_i16x8_shuffle(hi01, hi23, 0, 8, 1, 9, 2, 10, 3, 11);
    rows[3] = wasm_i16x8_shuffle(hi01, hi23, 4, 12, 5, 13, 6, 14, 7, 15);
}

// Rows of four neighbouring strips sixteen at a time, as the word loop
// below draws them, and the last few as one more block when there are
// enough of them; q steps on past them. Returns the rows drawn.
static inline int32_t quadBlocks(uint8_t *dst, int32_t stride, const uint8_t *pixels, uint64_t *q,
                                 const uint64_t *v, int32_t rows)
{
    int32_t done = 0;
    uint32_t p[4], w[4];
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<uint32_t>(q[i]), w[i] = static_cast<uint32_t>(v[i]);
    v128_t block[4];
    for (; done + 16 <= rows; done += 16) {
        quadBlock(pixels, p, w, 16, block);
        for (int i = 0; i < 4; i++)
            p[i] += 16 * w[i];
        uint8_t *row = dst + done * stride;
#define ROW(vec, lane, k) wasm_v128_store32_lane(row + (k) * stride, block[vec], lane)
        ROW(0, 0, 0); ROW(0, 1, 1); ROW(0, 2, 2); ROW(0, 3, 3);
        ROW(1, 0, 4); ROW(1, 1, 5); ROW(1, 2, 6); ROW(1, 3, 7);
        ROW(2, 0, 8); ROW(2, 1, 9); ROW(2, 2, 10); ROW(2, 3, 11);
        ROW(3, 0, 12); ROW(3, 1, 13); ROW(3, 2, 14); ROW(3, 3, 15);
#undef ROW
    }
    const int32_t n = rows - done;
    if (n >= 4) {
        quadBlock(pixels, p, w, n, block);
        for (int i = 0; i < 4; i++)
            p[i] += static_cast<uint32_t>(n) * w[i];
        uint8_t words[64];
        memcpy(words, block, sizeof words);
        uint8_t *row = dst + done * stride;
        for (int32_t k = 0; k < n; k++, row += stride)
            memcpy(row, words + 4 * k, 4);
        done = rows;
    }
    for (int i = 0; i < 4; i++)
        q[i] = p[i];
    return done;
}
#endif

// Rows from..to of four neighbouring strips, the first at a column
// divisible by four: the rows all four share go out as one word a row, the
// rest column by column.
static_assert(std::endian::native == std::endian::little, "a word's first byte is its left column");
static inline void quadRuns(uint8_t *screen, int32_t stride, const uint8_t *pixels, int32_t x,
                            const Strip *s, const int32_t *from, const int32_t *to)
{
    int32_t lo = from[0];
    int32_t hi = to[0];
    bool wrap = s[0].wrap;
    for (int i = 1; i < 4; i++) {
        lo = from[i] > lo ? from[i] : lo;
        hi = to[i] < hi ? to[i] : hi;
        wrap |= s[i].wrap;
    }
    if (wrap || lo > hi) {
        for (int i = 0; i < 4; i++)
            stripRows(screen, stride, x + i, s[i], from[i], to[i]);
        return;
    }
    for (int i = 0; i < 4; i++) {
        stripRows(screen, stride, x + i, s[i], from[i], lo - 1);
        stripRows(screen, stride, x + i, s[i], hi + 1, to[i]);
    }
    // Each texel position carries its strip's start in the texture, so that
    // all four read from one base; two positions share a 64-bit word, whose
    // low half never carries into the high one (it stays below 1 << 29).
    uint64_t q[4];
    uint64_t v[4];
    for (int i = 0; i < 4; i++) {
        q[i] = static_cast<uint32_t>(((s[i].src - pixels) << 16) + (lo - s[i].first) * s[i].vstep);
        v[i] = static_cast<uint32_t>(s[i].vstep);
    }
    uint8_t *dst = screen + lo * stride + x;
    int32_t r = lo;
#ifdef __wasm_simd128__
    r = quadBlocks(dst, stride, pixels, q, v, hi - lo + 1) + lo;
    dst += (r - lo) * stride;
#endif
    uint64_t q01 = q[0] | q[1] << 32;
    uint64_t q23 = q[2] | q[3] << 32;
    const uint64_t v01 = v[0] | v[1] << 32;
    const uint64_t v23 = v[2] | v[3] << 32;
    for (; r <= hi; r++) {
        const uint32_t w = pixels[static_cast<uint32_t>(q01) >> 16] |
                           static_cast<uint32_t>(pixels[q01 >> 48]) << 8 |
                           static_cast<uint32_t>(pixels[static_cast<uint32_t>(q23) >> 16]) << 16 |
                           static_cast<uint32_t>(pixels[q23 >> 48]) << 24;
        memcpy(dst, &w, 4);
        q01 += v01;
        q23 += v23;
        dst += stride;
    }
}

// The open rows of four neighbouring strips: those above what nearer walls
// drew, then those below it.
static inline void stripQuad(uint8_t *screen, int32_t stride, const uint8_t *pixels, int32_t x,
                             const Strip *s)
{
    int32_t from[4];
    int32_t to[4];
    for (int i = 0; i < 4; i++)
        from[i] = s[i].first, to[i] = s[i].above;
    quadRuns(screen, stride, pixels, x, s, from, to);
    for (int i = 0; i < 4; i++)
        from[i] = s[i].below, to[i] = s[i].last;
    quadRuns(screen, stride, pixels, x, s, from, to);
}

// The open rows of one strip.
static inline void stripOpen(uint8_t *screen, int32_t stride, int32_t x, const Strip &s)
{
    stripRows(screen, stride, x, s, s.first, s.above);
    stripRows(screen, stride, x, s, s.below, s.last);
}

#ifdef WIDE_PASSES
// Sixteen neighbouring columns' strips, the first at a column divisible by
// sixteen: per column its texture row (read with the one after it, row 0
// after the last), where its texels start in it, and its open rows. A
// column that draws nothing has no open row.
struct StripGroup {
    const uint8_t *pixels;
    uint32_t shown; // the columns that draw
    alignas(64) int32_t row[16];  // 64 * its texture row
    alignas(64) int32_t next[16]; // and of the row after it
    alignas(64) int32_t at0[16];  // its texel position at row 0, o << 16 - first * vstep
    alignas(64) int32_t vstep[16];
    alignas(64) int32_t vstep16[16]; // sixteen rows' step
    alignas(32) int16_t from[16]; // open: from..above, below..last
    alignas(32) int16_t above[16];
    alignas(32) int16_t below[16];
    alignas(32) int16_t last[16];
};

// Column i's texels for the 64 rows from row r on, rows holding r to
// r + 15: the strip's texel positions at0 + row * vstep, each at most 64,
// look up the 128 bytes of its row and the next at once. The start o rides
// in each position's third byte, which is then the texel's index (the
// lookup reads only its low seven bits), picked out of the positions by
// byte permutes. Every value a column brings is read as a broadcast.
AVX512_TARGET static inline __m512i groupTexels(const StripGroup &g, int i, __m512i rows)
{
    // Byte 2 of each 32-bit lane of the first vector, then of the second,
    // in both halves.
    const __m512i third = _mm512_set_epi8(
        126, 122, 118, 114, 110, 106, 102, 98, 94, 90, 86, 82, 78, 74, 70, 66, 62, 58, 54, 50, 46, 42, 38, 34,
        30, 26, 22, 18, 14, 10, 6, 2, 126, 122, 118, 114, 110, 106, 102, 98, 94, 90, 86, 82, 78, 74, 70, 66,
        62, 58, 54, 50, 46, 42, 38, 34, 30, 26, 22, 18, 14, 10, 6, 2);
    const __m512i p0 = _mm512_add_epi32(_mm512_mullo_epi32(rows, _mm512_set1_epi32(g.vstep[i])),
                                        _mm512_set1_epi32(g.at0[i]));
    const __m512i p1 = _mm512_add_epi32(p0, _mm512_set1_epi32(g.vstep16[i]));
    const __m512i p2 = _mm512_add_epi32(p1, _mm512_set1_epi32(g.vstep16[i]));
    const __m512i p3 = _mm512_add_epi32(p2, _mm512_set1_epi32(g.vstep16[i]));
    const __m512i low = _mm512_permutex2var_epi8(p0, third, p1);
    const __m512i high = _mm512_permutex2var_epi8(p2, third, p3);
    const __m512i index = _mm512_mask_blend_epi8(0xFFFFFFFF00000000ull, low, high);
    return _mm512_permutex2var_epi8(_mm512_loadu_si512(g.pixels + g.row[i]), index,
                                    _mm512_loadu_si512(g.pixels + g.next[i]));
}

// The same for 16 rows.
AVX512_TARGET static inline __m128i groupTexels16(const StripGroup &g, int i, __m512i rows)
{
    const __m512i third = _mm512_set_epi8(
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 62, 58, 54, 50, 46, 42, 38, 34, 30, 26, 22, 18, 14, 10, 6, 2);
    const __m512i pos = _mm512_add_epi32(_mm512_mullo_epi32(rows, _mm512_set1_epi32(g.vstep[i])),
                                         _mm512_set1_epi32(g.at0[i]));
    const __m512i index = _mm512_permutexvar_epi8(third, pos);
    return _mm512_castsi512_si128(_mm512_permutex2var_epi8(_mm512_loadu_si512(g.pixels + g.row[i]), index,
                                                           _mm512_loadu_si512(g.pixels + g.next[i])));
}

// Rows r to r + 15.
AVX512_TARGET static inline __m512i rowsFrom(int32_t r)
{
    return _mm512_add_epi32(_mm512_set1_epi32(r), _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}

// The wide strips draw on the frame buffer's rows of 320 alone, each row's
// place then a constant distance on.
constexpr int32_t wideStride = 320;

// Rows m..end-1 of a block (row m at dst), each stored where its columns are
// open: row m's sixteen bytes at rows + at[m].
AVX512_TARGET static inline uint8_t *testedRows(uint8_t *dst, const StripGroup &g,
                                                const uint8_t *rows, const uint16_t *at, int32_t r0, int32_t m,
                                                int32_t end)
{
    const __m256i opens = _mm256_load_si256(reinterpret_cast<const __m256i *>(g.from));
    const __m256i aboves = _mm256_load_si256(reinterpret_cast<const __m256i *>(g.above));
    const __m256i belows = _mm256_load_si256(reinterpret_cast<const __m256i *>(g.below));
    const __m256i lasts = _mm256_load_si256(reinterpret_cast<const __m256i *>(g.last));
    __m256i r = _mm256_set1_epi16(static_cast<int16_t>(r0 + m));
    for (; m < end; m++, dst += wideStride, r = _mm256_add_epi16(r, _mm256_set1_epi16(1))) {
        const __mmask16 open =
            _mm256_mask_cmp_epi16_mask(_mm256_cmp_epi16_mask(opens, r, _MM_CMPINT_LE), r, aboves, _MM_CMPINT_LE) |
            _mm256_mask_cmp_epi16_mask(_mm256_cmp_epi16_mask(belows, r, _MM_CMPINT_LE), r, lasts, _MM_CMPINT_LE);
        _mm_mask_storeu_epi8(dst, open, _mm_load_si128(reinterpret_cast<const __m128i *>(rows + at[m])));
    }
    return dst;
}

// Rows r0..r0+n-1 of a group, turned into rows as testedRows has them; in
// rows full0..full1 all the columns that draw are open, and no test is made.
AVX512_TARGET static inline void storeGroupRows(uint8_t *dst, const StripGroup &g,
                                                const uint8_t *rows, const uint16_t *at, int32_t r0, int32_t n,
                                                int32_t full0, int32_t full1)
{
    const __mmask16 shown = static_cast<__mmask16>(g.shown);
    const int32_t fullFrom = full0 - r0 < 0 ? 0 : (full0 - r0 > n ? n : full0 - r0);
    const int32_t fullTo = full1 - r0 + 1 < fullFrom ? fullFrom : (full1 - r0 + 1 > n ? n : full1 - r0 + 1);
    dst = testedRows(dst, g, rows, at, r0, 0, fullFrom);
    if (shown == 0xFFFF) {
        for (int32_t m = fullFrom; m < fullTo; m++, dst += wideStride)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), _mm_load_si128(reinterpret_cast<const __m128i *>(rows + at[m])));
    } else {
        for (int32_t m = fullFrom; m < fullTo; m++, dst += wideStride)
            _mm_mask_storeu_epi8(dst, shown, _mm_load_si128(reinterpret_cast<const __m128i *>(rows + at[m])));
    }
    testedRows(dst, g, rows, at, r0, fullTo, n);
}

// The unpacks leave the rows in bit-reversed order: where each row of a
// block of 16 lies, and of a block of 64 (its 16-byte quarters).
static constexpr struct RowPlaces {
    uint16_t of16[16];
    uint16_t of64[64];
} rowPlaces = [] {
    RowPlaces p{};
    const int reversed[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    for (int m = 0; m < 64; m++) {
        if (m < 16)
            p.of16[m] = static_cast<uint16_t>(16 * reversed[m]);
        p.of64[m] = static_cast<uint16_t>(64 * reversed[m & 15] + 16 * (m >> 4));
    }
    return p;
}();

// Sixteen columns a[0..15] turned into rows, by four stages of unpacks
// (b is scratch): one text for the 128-bit and the 512-bit blocks, the
// vectors' prefix P naming the width.
#define TURN_SIXTEEN(P, a, b)                                                            \
    do {                                                                                 \
        for (int i = 0; i < 8; i++) {                                                    \
            b[2 * i] = P##_unpacklo_epi8(a[2 * i], a[2 * i + 1]);                        \
            b[2 * i + 1] = P##_unpackhi_epi8(a[2 * i], a[2 * i + 1]);                    \
        }                                                                                \
        for (int i = 0; i < 4; i++)                                                      \
            for (int j = 0; j < 2; j++) {                                                \
                a[4 * i + j] = P##_unpacklo_epi16(b[4 * i + j], b[4 * i + j + 2]);       \
                a[4 * i + j + 2] = P##_unpackhi_epi16(b[4 * i + j], b[4 * i + j + 2]);   \
            }                                                                            \
        for (int i = 0; i < 2; i++)                                                      \
            for (int j = 0; j < 4; j++) {                                                \
                b[8 * i + j] = P##_unpacklo_epi32(a[8 * i + j], a[8 * i + j + 4]);       \
                b[8 * i + j + 4] = P##_unpackhi_epi32(a[8 * i + j], a[8 * i + j + 4]);   \
            }                                                                            \
        for (int j = 0; j < 8; j++) {                                                    \
            a[j] = P##_unpacklo_epi64(b[j], b[j + 8]);                                   \
            a[j + 8] = P##_unpackhi_epi64(b[j], b[j + 8]);                               \
        }                                                                                \
    } while (0)

// The rows of a group from r0 on, to at most 15 past it, as groupRows
// stores them: sixteen by sixteen, turned in 128-bit vectors at a quarter
// of the cost of a block of 64.
AVX512_TARGET static void groupRows16(uint8_t *screen, int32_t x, const StripGroup &g,
                                      int32_t r0, int32_t to, int32_t full0, int32_t full1)
{
    __m128i a[16];
    __m128i b[16];
    const __m512i rowNumbers = rowsFrom(r0);
#pragma GCC unroll 16
    for (int i = 0; i < 16; i++)
        a[i] = groupTexels16(g, i, rowNumbers);
    TURN_SIXTEEN(_mm, a, b);
    const int32_t n = to - r0 < 15 ? to - r0 + 1 : 16;
    uint8_t *const dst = screen + r0 * wideStride + x;
    if (full0 <= r0 && full1 >= r0 + n - 1) {
        // All n rows open where the columns draw: a[j] is row reversed[j],
        // left out (at row 0, stored nowhere) past the n.
        const __mmask16 shown = static_cast<__mmask16>(g.shown);
#pragma GCC unroll 16
        for (int j = 0; j < 16; j++) {
            const int32_t m = rowPlaces.of16[j] / 16;
            _mm_mask_storeu_epi8(dst + (m < n ? m * wideStride : 0), m < n ? shown : 0, a[j]);
        }
        return;
    }
    alignas(64) __m128i rows[16];
    for (int j = 0; j < 16; j++)
        rows[j] = a[j];
    storeGroupRows(dst, g, reinterpret_cast<const uint8_t *>(rows), rowPlaces.of16, r0, n, full0, full1);
}

// Rows from..to of a group: 64 rows of all sixteen columns at a time, turned
// from columns into rows, each row stored where its columns are open (in
// rows full0..full1 all that draw are, and no test is made); the last 16 or
// fewer as groupRows16. Columns that draw nothing are looked up too
// (row 0 of the texture, never stored): no branch a column.
AVX512_TARGET static void groupRows(uint8_t *screen, int32_t x, const StripGroup &g,
                                    int32_t from, int32_t to, int32_t full0, int32_t full1)
{
    for (int32_t r0 = from; r0 <= to; r0 += 64) {
        if (to - r0 < 32) {
            for (; r0 <= to; r0 += 16)
                groupRows16(screen, x, g, r0, to, full0, full1);
            return;
        }
        __m512i a[16];
        __m512i b[16];
        const __m512i rowNumbers = rowsFrom(r0);
#pragma GCC unroll 16
        for (int i = 0; i < 16; i++)
            a[i] = groupTexels(g, i, rowNumbers);
        TURN_SIXTEEN(_mm512, a, b);
        uint8_t *const dst = screen + r0 * wideStride + x;
        if (to - r0 >= 63 && full0 <= r0 && full1 >= r0 + 63) {
            // All 64 rows open where the columns draw: straight from the
            // vectors, a[j] holding rows reversed[j], 16 + reversed[j] and so on.
            const __mmask16 shown = static_cast<__mmask16>(g.shown);
            if (shown == 0xFFFF) {
#pragma GCC unroll 16
                for (int j = 0; j < 16; j++) {
                    uint8_t *const row = dst + rowPlaces.of16[j] / 16 * wideStride;
                    _mm_storeu_si128(reinterpret_cast<__m128i *>(row), _mm512_castsi512_si128(a[j]));
                    _mm_storeu_si128(reinterpret_cast<__m128i *>(row + 16 * wideStride), _mm512_extracti32x4_epi32(a[j], 1));
                    _mm_storeu_si128(reinterpret_cast<__m128i *>(row + 32 * wideStride), _mm512_extracti32x4_epi32(a[j], 2));
                    _mm_storeu_si128(reinterpret_cast<__m128i *>(row + 48 * wideStride), _mm512_extracti32x4_epi32(a[j], 3));
                }
            } else {
#pragma GCC unroll 16
                for (int j = 0; j < 16; j++) {
                    uint8_t *const row = dst + rowPlaces.of16[j] / 16 * wideStride;
                    _mm_mask_storeu_epi8(row, shown, _mm512_castsi512_si128(a[j]));
                    _mm_mask_storeu_epi8(row + 16 * wideStride, shown, _mm512_extracti32x4_epi32(a[j], 1));
                    _mm_mask_storeu_epi8(row + 32 * wideStride, shown, _mm512_extracti32x4_epi32(a[j], 2));
                    _mm_mask_storeu_epi8(row + 48 * wideStride, shown, _mm512_extracti32x4_epi32(a[j], 3));
                }
            }
            continue;
        }
        alignas(64) __m512i rows[16];
        for (int j = 0; j < 16; j++)
            rows[j] = a[j];
        storeGroupRows(dst, g, reinterpret_cast<const uint8_t *>(rows), rowPlaces.of64,
                       r0, to - r0 < 63 ? to - r0 + 1 : 64, full0, full1);
    }
}

// What stripAt finds for each column of a group, sixteen at a time: the
// strips of columns x..gEnd of it (the group starting at g0; T and B the
// edges at column x), the cover taken in; the mask of those that draw.
AVX512_TARGET static uint32_t groupStrips(int32_t g0, int32_t x, int32_t gEnd, int32_t xa, int32_t T, int32_t B,
                                          int32_t slope, int32_t U0, int32_t du, const uint8_t *pixels,
                                          StripGroup &g)
{
    const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i column = _mm512_add_epi32(_mm512_set1_epi32(g0), lanes);
    const __mmask16 inWall = _mm512_cmpge_epi32_mask(column, _mm512_set1_epi32(x)) &
                             _mm512_cmple_epi32_mask(column, _mm512_set1_epi32(gEnd));
    const __m512i along = _mm512_mullo_epi32(_mm512_sub_epi32(column, _mm512_set1_epi32(x)), _mm512_set1_epi32(slope));
    const __m512i top = _mm512_srai_epi32(_mm512_add_epi32(_mm512_set1_epi32(T), along), 16);
    const __m512i bottom = _mm512_srai_epi32(_mm512_sub_epi32(_mm512_set1_epi32(B), along), 16);
    const __m512i zero = _mm512_setzero_si512();
    const __m512i last199 = _mm512_set1_epi32(199);
    const __mmask16 cut = _mm512_cmplt_epi32_mask(top, zero);
    const __m512i first = _mm512_max_epi32(top, zero);
    const __m512i last = _mm512_mask_blend_epi32(cut, _mm512_min_epi32(bottom, last199), last199);
    __mmask16 shows = inWall & _mm512_cmpgt_epi32_mask(bottom, top) & _mm512_cmple_epi32_mask(first, last);
    // Nearer walls drew every row of it: no step for a hidden strip.
    const __m512i drawnTop = _mm512_cvtepi16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(cover.top + g0)));
    const __m512i drawnBottom =
        _mm512_cvtepi16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(cover.bottom + g0)));
    shows &= ~(_mm512_cmpge_epi32_mask(first, drawnTop) & _mm512_cmple_epi32_mask(last, drawnBottom));
    if (!shows)
        return 0;
    const __m512i span = _mm512_sub_epi32(bottom, top);
    // (64 << 16) / span in single floats, truncated: the same quotient. A
    // span up to 2^24 is exact as a float, and the rounded quotient lies
    // within 2^-2 / span of the exact one, which lies at least 1 / span
    // short of the next whole number; a longer span's quotient is 0 both ways.
    const __m512i vstep = _mm512_maskz_cvttps_epi32(
        shows, _mm512_div_ps(_mm512_set1_ps(64 << 16), _mm512_cvtepi32_ps(_mm512_max_epi32(span, _mm512_set1_epi32(1)))));
    const __m512i o = _mm512_maskz_sub_epi32(cut, zero, _mm512_srai_epi32(_mm512_mullo_epi32(vstep, top), 16));
    // A projected wall never runs past the texture row's end by more than
    // one texel; a strip that would is not drawn.
    const __m512i sixtyFour = _mm512_set1_epi32(64);
    const __m512i lastTexel =
        _mm512_add_epi32(o, _mm512_srai_epi32(_mm512_mullo_epi32(_mm512_sub_epi32(last, first), vstep), 16));
    shows &= _mm512_cmpge_epi32_mask(o, zero) & _mm512_cmple_epi32_mask(o, sixtyFour) &
             _mm512_cmple_epi32_mask(lastTexel, sixtyFour);
    if (!shows)
        return 0;

    const __m256i newTop = _mm512_cvtepi32_epi16(_mm512_min_epi32(first, drawnTop));
    const __m256i newBottom = _mm512_cvtepi32_epi16(_mm512_max_epi32(last, drawnBottom));
    _mm256_mask_storeu_epi16(cover.top + g0, shows, newTop);
    _mm256_mask_storeu_epi16(cover.bottom + g0, shows, newBottom);
    const __m256i up = _mm256_mask_blend_epi16(_mm256_cmpeq_epi16_mask(newTop, _mm256_setzero_si256()),
                                               _mm256_sub_epi16(_mm256_set1_epi16(100), newTop), _mm256_set1_epi16(32767));
    const __m256i down = _mm256_mask_blend_epi16(_mm256_cmpeq_epi16_mask(newBottom, _mm256_set1_epi16(199)),
                                                 _mm256_sub_epi16(newBottom, _mm256_set1_epi16(100)), _mm256_set1_epi16(32767));
    _mm256_mask_storeu_epi16(cover.reach + g0, shows, _mm256_min_epi16(up, down));
    // One load for all sixteen: sixteen stores read back as one vector stall.
    const __m512i scroll = _mm512_set1_epi32(animate.load(std::memory_order_relaxed));
    const __m512i U = _mm512_add_epi32(_mm512_set1_epi32(U0),
                                       _mm512_mullo_epi32(_mm512_sub_epi32(column, _mm512_set1_epi32(xa)), _mm512_set1_epi32(du)));
    const __m512i texRow = _mm512_and_si512(_mm512_add_epi32(_mm512_srai_epi32(U, 16), scroll),
                                            _mm512_set1_epi32(63));
    // The column's first strip: one run.
    const __mmask16 firstStrip = _mm512_cmpgt_epi32_mask(drawnTop, drawnBottom);
    const __m512i one = _mm512_set1_epi32(1);
    const __m512i above = _mm512_mask_blend_epi32(
        firstStrip, _mm512_min_epi32(last, _mm512_sub_epi32(drawnTop, one)), last);
    const __m512i below = _mm512_mask_blend_epi32(
        firstStrip, _mm512_max_epi32(first, _mm512_add_epi32(drawnBottom, one)), _mm512_add_epi32(last, one));

    // Columns that draw nothing have no open row.
    g.pixels = pixels;
    g.shown = shows;
    const __m512i row = _mm512_maskz_slli_epi32(shows, texRow, 6);
    _mm512_store_si512(g.row, row);
    _mm512_store_si512(g.next, _mm512_and_si512(_mm512_add_epi32(row, sixtyFour), _mm512_set1_epi32(4095)));
    _mm512_store_si512(g.at0, _mm512_maskz_sub_epi32(shows, _mm512_slli_epi32(o, 16), _mm512_mullo_epi32(first, vstep)));
    _mm512_store_si512(g.vstep, _mm512_maskz_mov_epi32(shows, vstep));
    _mm512_store_si512(g.vstep16, _mm512_maskz_slli_epi32(shows, vstep, 4));
    _mm256_store_si256(reinterpret_cast<__m256i *>(g.from),
                       _mm512_cvtepi32_epi16(_mm512_mask_blend_epi32(shows, _mm512_set1_epi32(200), first)));
    _mm256_store_si256(reinterpret_cast<__m256i *>(g.above),
                       _mm512_cvtepi32_epi16(_mm512_mask_blend_epi32(shows, _mm512_set1_epi32(-1), above)));
    _mm256_store_si256(reinterpret_cast<__m256i *>(g.below),
                       _mm512_cvtepi32_epi16(_mm512_mask_blend_epi32(shows, _mm512_set1_epi32(200), below)));
    _mm256_store_si256(reinterpret_cast<__m256i *>(g.last),
                       _mm512_cvtepi32_epi16(_mm512_mask_blend_epi32(shows, _mm512_set1_epi32(-1), last)));
    return shows;
}

// Column i of a group alone, its open rows sixteen texels at a time.
AVX512_TARGET static void columnRuns(uint8_t *screen, int32_t g0, const StripGroup &g, int i)
{
    const int32_t runs[2][2] = {{g.from[i], g.above[i]}, {g.below[i], g.last[i]}};
    for (const auto &run : runs) {
        int32_t r = run[0];
        for (; r + 15 <= run[1]; r += 16) {
            const __m128i texels = groupTexels16(g, i, rowsFrom(r));
            uint8_t *const dst = screen + r * wideStride + g0 + i;
            // Spelled out: the lane of an extract must be a constant to every compiler.
#define ROW(k) dst[(k) * wideStride] = static_cast<uint8_t>(_mm_extract_epi8(texels, k))
            ROW(0); ROW(1); ROW(2); ROW(3); ROW(4); ROW(5); ROW(6); ROW(7);
            ROW(8); ROW(9); ROW(10); ROW(11); ROW(12); ROW(13); ROW(14); ROW(15);
#undef ROW
        }
        if (r <= run[1]) {
            alignas(16) uint8_t texels[16];
            _mm_store_si128(reinterpret_cast<__m128i *>(texels), groupTexels16(g, i, rowsFrom(r)));
            uint8_t *dst = screen + r * wideStride + g0 + i;
            for (int32_t k = 0; k <= run[1] - r; k++, dst += wideStride)
                *dst = texels[k];
        }
    }
}

// The least and the most of sixteen rows from -1 to 200.
AVX512_TARGET static inline int32_t leastOf(__m256i v)
{
    const __m128i m = _mm_min_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    return _mm_extract_epi16(_mm_minpos_epu16(_mm_add_epi16(m, _mm_set1_epi16(1))), 0) - 1;
}

AVX512_TARGET static inline int32_t mostOf(__m256i v)
{
    const __m128i m = _mm_max_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    return 200 - _mm_extract_epi16(_mm_minpos_epu16(_mm_sub_epi16(_mm_set1_epi16(200), m)), 0);
}

// The open rows of one group's columns. A group of few strips goes column
// by column.
AVX512_TARGET static void drawGroup(uint8_t *screen, int32_t g0, const StripGroup &g)
{
    uint32_t shown = g.shown;
    if (__builtin_popcount(shown) < 4) {
        for (; shown; shown &= shown - 1)
            columnRuns(screen, g0, g, __builtin_ctz(shown));
        return;
    }
    // Columns that draw nothing have no open rows: from 200, above -1,
    // below 200, last -1, which none of these extremes takes.
    const __m256i from = _mm256_load_si256(reinterpret_cast<const __m256i *>(g.from));
    const __m256i above = _mm256_load_si256(reinterpret_cast<const __m256i *>(g.above));
    const int32_t top = leastOf(from);
    const int32_t aboveMost = mostOf(above);
    const int32_t belowLeast = leastOf(_mm256_load_si256(reinterpret_cast<const __m256i *>(g.below)));
    const int32_t bottom = mostOf(_mm256_load_si256(reinterpret_cast<const __m256i *>(g.last)));
    // The rows all the columns that draw draw in one run.
    const __mmask16 drawn = static_cast<__mmask16>(shown);
    const int32_t full0 = mostOf(_mm256_mask_blend_epi16(drawn, _mm256_set1_epi16(-1), from));
    const int32_t full1 = leastOf(_mm256_mask_blend_epi16(drawn, _mm256_set1_epi16(200), above));
    if (aboveMost + 1 < belowLeast) {
        // Open above and below a nearer wall, not between.
        groupRows(screen, g0, g, top, aboveMost, full0, full1);
        groupRows(screen, g0, g, belowLeast, bottom, full0, full1);
    } else {
        groupRows(screen, g0, g, top, bottom, full0, full1);
    }
}

// The wall's columns x..end sixteen at a time, each group's strips found
// before the group before it is drawn: finding them is one long chain of
// steps, which then runs beside the drawing. (No group's strips touch
// another's columns.)
AVX512_TARGET static void stripsInGroups(uint8_t *screen, const uint8_t *pixels, int32_t x,
                                         int32_t end, int32_t xa, int32_t T, int32_t B, int32_t slope,
                                         int32_t U0, int32_t du)
{
    StripGroup groups[2];
    int32_t at[2];
    int k = 0;
    bool found = false;
    while (x <= end || found) {
        const bool finding = x <= end;
        if (finding) {
            const int32_t g0 = x & ~15;
            const int32_t gEnd = g0 + 15 < end ? g0 + 15 : end;
            groups[k ^ 1].shown = groupStrips(g0, x, gEnd, xa, T, B, slope, U0, du, pixels, groups[k ^ 1]);
            at[k ^ 1] = g0;
            T += (gEnd + 1 - x) * slope;
            B -= (gEnd + 1 - x) * slope;
            x = gEnd + 1;
        }
        if (found && groups[k].shown)
            drawGroup(screen, at[k], groups[k]);
        found = finding;
        k ^= 1;
    }
}
#endif

// Each strip shows one texture row, stretched from the wall's top edge to
// its bottom edge; the top edge and the texture column advance linearly.
// Only the rows no nearer wall drew are drawn.
void NewTrapStretch(Poly *poly, blitbuf *texture, int32_t tStart, int32_t tEnd, int32_t texSpan,
                    int32_t texStart, int32_t from, int32_t to)
{
    const int32_t xa = poly->p[0].x;
    const int32_t xb = poly->p[1].x;
    if (!ScreenBuffer || !isTexture(texture) || xa < 0 || xb > 319 || xa >= xb)
        return;

    const int32_t slope = ((poly->p[1].y - poly->p[0].y) << 16) / (xb - xa);
    const int32_t du = ((tEnd - tStart) * texSpan) / (xb - xa);
    int32_t T = poly->p[0].y << 16;
    int32_t B = poly->p[3].y << 16;
    // The texture column is taken from the wall's start at each strip: a
    // running sum would step once past the last strip, out of 32 bits for
    // the widest spans.
    int32_t U0 = tStart * texSpan;
    // A texture start shows only modulo the texture's 64 columns: taken 64
    // columns back where the span climbs, every U stays within the 32 bits
    // that the span alone needs.
    if (texStart != 0)
        U0 += texSpan > 0 ? texStart - (64 << 16) : texStart;

    // Byte stores may alias any global: keep everything the loop needs local.
    const uint8_t *const pixels = texture->pixels;
    uint8_t *const screen = ScreenBuffer;
    const int32_t stride = screenWidth;

    int32_t x = from > xa ? from : xa;
    const int32_t end = to < xb ? to : xb;
    T += (x - xa) * slope;
    B -= (x - xa) * slope;
#ifdef WIDE_PASSES
    if (stripsWide == AVX512_WIDE && stride == wideStride) {
        stripsInGroups(screen, pixels, x, end, xa, T, B, slope, U0, du);
        return;
    }
#endif
    while (x <= end) {
        if ((x & 3) == 0 && x + 3 <= end) {
            Strip s[4];
            bool drawn[4];
            bool all = true;
            for (int i = 0; i < 4; i++, x++, T += slope, B -= slope) {
                drawn[i] = stripAt(x, T, B, U0 + (x - xa) * du, pixels, &s[i]);
                all &= drawn[i];
            }
            if (all) {
                stripQuad(screen, stride, pixels, x - 4, s);
            } else {
                for (int i = 0; i < 4; i++)
                    if (drawn[i])
                        stripOpen(screen, stride, x - 4 + i, s[i]);
            }
        } else {
            Strip s;
            if (stripAt(x, T, B, U0 + (x - xa) * du, pixels, &s))
                stripOpen(screen, stride, x, s);
            x++;
            T += slope;
            B -= slope;
        }
    }
}

// The forward distance and half-width of each floor row, by its distance
// from the horizon.
struct GroundRows {
    int32_t D[101], W[101];
};

static constexpr GroundRows groundByRow()
{
    GroundRows g{};
    for (int32_t i = 1; i <= 100; i++) {
        g.D[i] = 7197 / i;
        g.W[i] = 3000 / i;
    }
    return g;
}

static constexpr GroundRows groundRows = groundByRow();

static void floorRowEnds(int32_t i, int32_t xv, int32_t yv, int32_t va, int32_t sn, int32_t cs,
                         FloorRow *r)
{
    const int32_t D = groundRows.D[i];
    const int32_t W = groundRows.W[i];
    // -3000 / i, truncated toward zero like 3000 / i.
    const int32_t Wn = -W;
    int32_t xL;
    int32_t yL;
    int32_t xR;
    int32_t yR;
    if (va != 0) {
        xL = ((cs * Wn) >> 16) - ((sn * D) >> 16);
        yL = ((sn * Wn) >> 16) + ((cs * D) >> 16);
        xR = ((cs * W) >> 16) - ((sn * D) >> 16);
        yR = ((sn * W) >> 16) + ((cs * D) >> 16);
    } else {
        xL = Wn;
        yL = D;
        xR = W;
        yR = D;
    }
    r->UL = (xL + xv) << 16;
    r->VL = (yL + yv) << 16;
    r->UR = (xR + xv) << 16;
    r->VR = (yR + yv) << 16;
    r->dU = ((xR - xL) << 16) / 320;
    r->dV = ((yR - yL) << 16) / 320;
}

// 64 * ((u >> 16) & 63) + ((v >> 16) & 63)
static inline int32_t groundTexel(int32_t u, int32_t v)
{
    return ((u >> 10) & 0xFC0) | ((v >> 16) & 63);
}

// Columns from..to of a floor row and its mirrored ceiling row (either may
// be null: not drawn), starting at the ground position (u, v).
static inline void floorRun(uint8_t *floorRow, uint8_t *ceilingRow, const uint16_t *texels,
                            int32_t u, int32_t v, int32_t du, int32_t dv, int32_t from, int32_t to)
{
    if (floorRow && ceilingRow) {
        for (int32_t c = from; c <= to; c++, u += du, v += dv) {
            const uint16_t t = texels[groundTexel(u, v)];
            floorRow[c] = static_cast<uint8_t>(t);
            ceilingRow[c] = static_cast<uint8_t>(t >> 8);
        }
    } else if (floorRow) {
        for (int32_t c = from; c <= to; c++, u += du, v += dv)
            floorRow[c] = static_cast<uint8_t>(texels[groundTexel(u, v)]);
    } else if (ceilingRow) {
        for (int32_t c = from; c <= to; c++, u += du, v += dv)
            ceilingRow[c] = static_cast<uint8_t>(texels[groundTexel(u, v)] >> 8);
    }
}

// The row is laid from both ends: the left run's positions below column
// 160, the right run's from there. The two runs part by a fraction of a unit
// less than 1/200, a multiple of 1/1024 short of the right run's: among the
// middle columns only at 160 can that cross a whole unit (159 and 161 come
// out the same from either run). Columns from..to of the row.
static void floorSpan(uint8_t *floorRow, uint8_t *ceilingRow, const uint16_t *texels, const FloorRow &r,
                      int32_t from, int32_t to)
{
    if (from < 160) {
        const int32_t b = to < 159 ? to : 159;
        floorRun(floorRow, ceilingRow, texels, r.UL + from * r.dU, r.VL + from * r.dV, r.dU, r.dV, from, b);
        from = 160;
    }
    if (from <= to)
        floorRun(floorRow, ceilingRow, texels, r.UR - (320 - from) * r.dU, r.VR - (320 - from) * r.dV, r.dU,
                 r.dV, from, to);
}

// Per sixteen columns, the extremes of the walls' runs: whether a row of
// floor or ceiling is open there at all, or all of it.
struct CoverChunks {
    int32_t topLeast[20], topMost[20];
    int32_t bottomLeast[20], bottomMost[20];
};

// The open pixels of a floor row and its mirrored ceiling row (no floor row,
// null, beside the ceiling's row 0), sixteen columns at a time where the
// walls leave them all open or all shut, column by column where not.
static void floorRowPair(uint8_t *floorRow, int32_t floorY, uint8_t *ceilingRow, int32_t ceilingY,
                         const uint16_t *texels, const FloorRow &r, const CoverChunks &chunks)
{
    for (int32_t k = 0; k < 20; k++) {
        const int32_t x = 16 * k;
        const bool floorShut = !floorRow || chunks.bottomLeast[k] >= floorY;
        const bool ceilingShut = chunks.topMost[k] <= ceilingY;
        const bool floorAll = floorRow && chunks.bottomMost[k] < floorY;
        const bool ceilingAll = chunks.topLeast[k] > ceilingY;
        if ((floorShut || floorAll) && (ceilingShut || ceilingAll)) {
            if (floorAll || ceilingAll)
                floorSpan(floorAll ? floorRow : nullptr, ceilingAll ? ceilingRow : nullptr, texels, r, x, x + 15);
            continue;
        }
        for (int32_t c = x; c < x + 16; c++) {
            const bool floorOpen = floorRow && cover.bottom[c] < floorY;
            const bool ceilingOpen = cover.top[c] > ceilingY;
            if (floorOpen || ceilingOpen)
                floorSpan(floorOpen ? floorRow : nullptr, ceilingOpen ? ceilingRow : nullptr, texels, r, c, c);
        }
    }
}

#ifdef WIDE_PASSES
// Eight columns' texel pairs from their ground positions.
__attribute__((target("avx2"))) static inline __m256i texelPairs(const uint16_t *texels, __m256i u,
                                                                  __m256i v)
{
    const __m256i i = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(u, 10), _mm256_set1_epi32(0xFC0)),
                                      _mm256_and_si256(_mm256_srli_epi32(v, 16), _mm256_set1_epi32(63)));
    const __m256i pairs = _mm256_i32gather_epi32(reinterpret_cast<const int *>(texels), i, 2);
    return _mm256_and_si256(pairs, _mm256_set1_epi32(0xFFFF));
}

// Sixteen bytes into a row where the mask's bytes are set, the others kept.
__attribute__((target("avx2"))) static inline void storeOpen(uint8_t *row, __m128i bytes, __m128i open,
                                                             bool all)
{
    __m128i *const at = reinterpret_cast<__m128i *>(row);
    if (!all)
        bytes = _mm_blendv_epi8(_mm_loadu_si128(at), bytes, open);
    _mm_storeu_si128(at, bytes);
}

// Sixteen int16 masks as sixteen byte masks.
__attribute__((target("avx2"))) static inline __m128i byteMask(__m256i m)
{
    return _mm_packs_epi16(_mm256_castsi256_si128(m), _mm256_extracti128_si256(m, 1));
}

// The same row pair sixteen columns at a time, as floorSpan lays it. A
// block of sixteen that the walls shut for both rows costs no load.
__attribute__((target("avx2"))) static void floorRowPairWide(uint8_t *floorRow, int32_t floorY,
                                                             uint8_t *ceilingRow, int32_t ceilingY,
                                                             const uint16_t *texels, const FloorRow &r,
                                                             const CoverChunks &chunks)
{
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i uLanes = _mm256_mullo_epi32(lanes, _mm256_set1_epi32(r.dU));
    const __m256i vLanes = _mm256_mullo_epi32(lanes, _mm256_set1_epi32(r.dV));
    const __m256i u8 = _mm256_set1_epi32(8 * r.dU);
    const __m256i v8 = _mm256_set1_epi32(8 * r.dV);
    const __m128i lowBytes = _mm_set1_epi16(0xFF);
    const __m256i floorRowY = _mm256_set1_epi16(static_cast<int16_t>(floorY));
    const __m256i ceilingRowY = _mm256_set1_epi16(static_cast<int16_t>(ceilingY));
    // As floorRowPairWidest steps them.
    const __m256i u16 = _mm256_set1_epi32(16 * r.dU);
    const __m256i v16 = _mm256_set1_epi32(16 * r.dV);
    __m256i ua = _mm256_add_epi32(_mm256_set1_epi32(r.UL), uLanes);
    __m256i va = _mm256_add_epi32(_mm256_set1_epi32(r.VL), vLanes);
    for (int32_t k = 0; k < 20; k++, ua = _mm256_add_epi32(ua, u16), va = _mm256_add_epi32(va, v16)) {
        const int32_t c = 16 * k;
        if (c == 160) {
            ua = _mm256_add_epi32(_mm256_set1_epi32(r.UR - 160 * r.dU), uLanes);
            va = _mm256_add_epi32(_mm256_set1_epi32(r.VR - 160 * r.dV), vLanes);
        }
        const bool floorOpen = floorRow && chunks.bottomLeast[k] < floorY;
        const bool ceilingOpen = chunks.topMost[k] > ceilingY;
        if (!floorOpen && !ceilingOpen)
            continue;
        const __m256i ub = _mm256_add_epi32(ua, u8);
        const __m256i vb = _mm256_add_epi32(va, v8);
        // Packing works within each half: put the four quarters back in column order.
        const __m256i words = _mm256_permute4x64_epi64(
            _mm256_packus_epi32(texelPairs(texels, ua, va), texelPairs(texels, ub, vb)), 0xD8);
        const __m128i lo = _mm256_castsi256_si128(words);
        const __m128i hi = _mm256_extracti128_si256(words, 1);
        if (floorOpen) {
            const __m256i bottoms = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(cover.bottom + c));
            storeOpen(floorRow + c, _mm_packus_epi16(_mm_and_si128(lo, lowBytes), _mm_and_si128(hi, lowBytes)),
                      byteMask(_mm256_cmpgt_epi16(floorRowY, bottoms)), chunks.bottomMost[k] < floorY);
        }
        if (ceilingOpen) {
            const __m256i tops = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(cover.top + c));
            storeOpen(ceilingRow + c, _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8)),
                      byteMask(_mm256_cmpgt_epi16(tops, ceilingRowY)), chunks.topLeast[k] > ceilingY);
        }
    }
}

// The same row pair sixteen columns at a time with one gather, and each
// sixteen stored only where the walls left the row open.
AVX512_TARGET static void floorRowPairWidest(uint8_t *floorRow, int32_t floorY, uint8_t *ceilingRow,
                                             int32_t ceilingY, const uint16_t *texels, const FloorRow &r)
{
    const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i uLanes = _mm512_mullo_epi32(lanes, _mm512_set1_epi32(r.dU));
    const __m512i vLanes = _mm512_mullo_epi32(lanes, _mm512_set1_epi32(r.dV));
    const __m256i floorRowY = _mm256_set1_epi16(static_cast<int16_t>(floorY));
    const __m256i ceilingRowY = _mm256_set1_epi16(static_cast<int16_t>(ceilingY));
    // The positions step sixteen columns at a time, shut blocks too, so
    // that no block waits on its own product; the right run from 160.
    const __m512i u16 = _mm512_set1_epi32(16 * r.dU);
    const __m512i v16 = _mm512_set1_epi32(16 * r.dV);
    __m512i u = _mm512_add_epi32(_mm512_set1_epi32(r.UL), uLanes);
    __m512i v = _mm512_add_epi32(_mm512_set1_epi32(r.VL), vLanes);
    for (int32_t c = 0; c < 320; c += 16, u = _mm512_add_epi32(u, u16), v = _mm512_add_epi32(v, v16)) {
        if (c == 160) {
            u = _mm512_add_epi32(_mm512_set1_epi32(r.UR - 160 * r.dU), uLanes);
            v = _mm512_add_epi32(_mm512_set1_epi32(r.VR - 160 * r.dV), vLanes);
        }
        const __mmask16 floorOpen =
            floorRow ? _mm256_cmp_epi16_mask(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(cover.bottom + c)),
                                             floorRowY, _MM_CMPINT_LT)
                     : 0;
        const __mmask16 ceilingOpen = _mm256_cmp_epi16_mask(
            ceilingRowY, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(cover.top + c)), _MM_CMPINT_LT);
        if ((floorOpen | ceilingOpen) == 0)
            continue;
        const __m512i i = _mm512_or_si512(_mm512_and_si512(_mm512_srli_epi32(u, 10), _mm512_set1_epi32(0xFC0)),
                                          _mm512_and_si512(_mm512_srli_epi32(v, 16), _mm512_set1_epi32(63)));
        // Each lane's low byte the floor texel, the next the ceiling's.
        const __m512i pairs = _mm512_i32gather_epi32(i, texels, 2);
        if (floorOpen)
            _mm_mask_storeu_epi8(floorRow + c, floorOpen, _mm512_cvtepi32_epi8(pairs));
        if (ceilingOpen)
            _mm_mask_storeu_epi8(ceilingRow + c, ceilingOpen, _mm512_cvtepi32_epi8(_mm512_srli_epi32(pairs, 8)));
    }
}
#endif

#ifdef __wasm_simd128__
// Four columns' texel indices from their ground positions.
static inline v128_t groundTexels(v128_t u, v128_t v)
{
    return wasm_v128_or(wasm_v128_and(wasm_u32x4_shr(u, 10), wasm_i32x4_splat(0xFC0)),
                        wasm_v128_and(wasm_u32x4_shr(v, 16), wasm_i32x4_splat(63)));
}

// Sixteen bytes into a row where the mask's bytes are set, the others kept.
static inline void storeOpen(uint8_t *row, v128_t bytes, v128_t open, bool all)
{
    if (!all)
        bytes = wasm_v128_bitselect(bytes, wasm_v128_load(row), open);
    wasm_v128_store(row, bytes);
}

// The same row pair sixteen columns at a time, positions stepped as
// floorRowPairWide steps them; WebAssembly has no gather, so the sixteen
// texel pairs come in one lane at a time.
static void floorRowPairWasm(uint8_t *floorRow, int32_t floorY, uint8_t *ceilingRow, int32_t ceilingY,
                             const uint16_t *texels, const FloorRow &r, const CoverChunks &chunks)
{
    const v128_t lanes = wasm_i32x4_make(0, 1, 2, 3);
    const v128_t uLanes = wasm_i32x4_mul(lanes, wasm_i32x4_splat(r.dU));
    const v128_t vLanes = wasm_i32x4_mul(lanes, wasm_i32x4_splat(r.dV));
    const v128_t u4 = wasm_i32x4_splat(4 * r.dU);
    const v128_t v4 = wasm_i32x4_splat(4 * r.dV);
    const v128_t u16 = wasm_i32x4_splat(16 * r.dU);
    const v128_t v16 = wasm_i32x4_splat(16 * r.dV);
    const v128_t floorRowY = wasm_i16x8_splat(static_cast<int16_t>(floorY));
    const v128_t ceilingRowY = wasm_i16x8_splat(static_cast<int16_t>(ceilingY));
    v128_t u = wasm_i32x4_add(wasm_i32x4_splat(r.UL), uLanes);
    v128_t v = wasm_i32x4_add(wasm_i32x4_splat(r.VL), vLanes);
    for (int32_t k = 0; k < 20; k++, u = wasm_i32x4_add(u, u16), v = wasm_i32x4_add(v, v16)) {
        const int32_t c = 16 * k;
        if (c == 160) {
            u = wasm_i32x4_add(wasm_i32x4_splat(r.UR - 160 * r.dU), uLanes);
            v = wasm_i32x4_add(wasm_i32x4_splat(r.VR - 160 * r.dV), vLanes);
        }
        const bool floorOpen = floorRow && chunks.bottomLeast[k] < floorY;
        const bool ceilingOpen = chunks.topMost[k] > ceilingY;
        if (!floorOpen && !ceilingOpen)
            continue;
        const v128_t i0 = groundTexels(u, v);
        const v128_t i1 = groundTexels(wasm_i32x4_add(u, u4), wasm_i32x4_add(v, v4));
        const v128_t u8 = wasm_i32x4_add(u, wasm_i32x4_add(u4, u4));
        const v128_t v8 = wasm_i32x4_add(v, wasm_i32x4_add(v4, v4));
        const v128_t i2 = groundTexels(u8, v8);
        const v128_t i3 = groundTexels(wasm_i32x4_add(u8, u4), wasm_i32x4_add(v8, v4));
        v128_t lo = wasm_i16x8_splat(0);
        v128_t hi = wasm_i16x8_splat(0);
#define PAIR(to, i, l, at) to = wasm_v128_load16_lane(texels + wasm_i32x4_extract_lane(i, l), to, at)
        PAIR(lo, i0, 0, 0); PAIR(lo, i0, 1, 1); PAIR(lo, i0, 2, 2); PAIR(lo, i0, 3, 3);
        PAIR(lo, i1, 0, 4); PAIR(lo, i1, 1, 5); PAIR(lo, i1, 2, 6); PAIR(lo, i1, 3, 7);
        PAIR(hi, i2, 0, 0); PAIR(hi, i2, 1, 1); PAIR(hi, i2, 2, 2); PAIR(hi, i2, 3, 3);
        PAIR(hi, i3, 0, 4); PAIR(hi, i3, 1, 5); PAIR(hi, i3, 2, 6); PAIR(hi, i3, 3, 7);
#undef PAIR
        if (floorOpen) {
            const v128_t b0 = wasm_v128_load(cover.bottom + c);
            const v128_t b1 = wasm_v128_load(cover.bottom + c + 8);
            storeOpen(floorRow + c,
                      wasm_i8x16_shuffle(lo, hi, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30),
                      wasm_i8x16_narrow_i16x8(wasm_i16x8_gt(floorRowY, b0), wasm_i16x8_gt(floorRowY, b1)),
                      chunks.bottomMost[k] < floorY);
        }
        if (ceilingOpen) {
            const v128_t t0 = wasm_v128_load(cover.top + c);
            const v128_t t1 = wasm_v128_load(cover.top + c + 8);
            storeOpen(ceilingRow + c,
                      wasm_i8x16_shuffle(lo, hi, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31),
                      wasm_i8x16_narrow_i16x8(wasm_i16x8_gt(t0, ceilingRowY), wasm_i16x8_gt(t1, ceilingRowY)),
                      chunks.topLeast[k] > ceilingY);
        }
    }
}
#endif

void pairFloorTexels(blitbuf *floorTex, blitbuf *ceilingTex)
{
    if (!isTexture(floorTex) || !isTexture(ceilingTex))
        return;
    const uint8_t *const floorPix = floorTex->pixels;
    const uint8_t *const ceilingPix = ceilingTex->pixels;
    for (int32_t i = 0; i < 4096; i++)
        floorTexels.pairs[i] = static_cast<uint16_t>(floorPix[i] | ceilingPix[i] << 8);
    floorTexels.floor = floorPix;
    floorTexels.ceiling = ceilingPix;
}

void RenderFloorCeiling(blitbuf *floorTex, blitbuf *ceilingTex)
{
    if (!ScreenBuffer || !isTexture(floorTex) || !isTexture(ceilingTex))
        return;
    if (floorTexels.floor != floorTex->pixels || floorTexels.ceiling != ceilingTex->pixels)
        pairFloorTexels(floorTex, ceilingTex);

    const int32_t xv = xPos >> 16;
    const int32_t yv = yPos >> 16;
    const int32_t va = angleIndex(viewAngle);
    int32_t sn = 0;
    int32_t cs = 65536;
    if (va != 0) {
        sn = Sin[360 - va];
        cs = Cos[360 - va];
    }
    const uint16_t *const texels = floorTexels.pairs;
    uint8_t *const screen = ScreenBuffer;
    [[maybe_unused]] const WideKind wide = floorWide; // the plain rows only, off x86 and wasm SIMD

    CoverChunks chunks;
    int32_t topMost = -1, bottomLeast = 200;
    for (int32_t k = 0; k < 20; k++) {
        int32_t tLeast = 200, tMost = -1, bLeast = 200, bMost = -1;
        for (int32_t x = 16 * k; x < 16 * k + 16; x++) {
            const int32_t t = cover.top[x], b = cover.bottom[x];
            tLeast = t < tLeast ? t : tLeast;
            tMost = t > tMost ? t : tMost;
            bLeast = b < bLeast ? b : bLeast;
            bMost = b > bMost ? b : bMost;
        }
        chunks.topLeast[k] = tLeast, chunks.topMost[k] = tMost;
        chunks.bottomLeast[k] = bLeast, chunks.bottomMost[k] = bMost;
        topMost = tMost > topMost ? tMost : topMost;
        bottomLeast = bLeast < bottomLeast ? bLeast : bottomLeast;
    }

    // Row distance 0 is the horizon itself, never drawn; row 0 of the
    // ceiling is distance 100, one beyond the floor's last row. Next to the
    // horizon the walls may leave a pair of rows shut all the way across.
    for (int32_t i = 1; i <= 100; i++) {
        if (100 + i <= bottomLeast && 100 - i >= topMost)
            continue;
        FloorRow r;
        floorRowEnds(i, xv, yv, va, sn, cs, &r);
        uint8_t *floorRow = i < 100 ? screen + 320 * (100 + i) : nullptr;
        uint8_t *ceilingRow = screen + 320 * (100 - i);
#ifdef WIDE_PASSES
        if (wide == AVX512_WIDE) {
            floorRowPairWidest(floorRow, 100 + i, ceilingRow, 100 - i, texels, r);
            continue;
        }
        if (wide == AVX2_WIDE) {
            floorRowPairWide(floorRow, 100 + i, ceilingRow, 100 - i, texels, r, chunks);
            continue;
        }
#endif
#ifdef __wasm_simd128__
        if (wide == WASM_WIDE) {
            floorRowPairWasm(floorRow, 100 + i, ceilingRow, 100 - i, texels, r, chunks);
            continue;
        }
#endif
        floorRowPair(floorRow, 100 + i, ceilingRow, 100 - i, texels, r, chunks);
    }
}
