// The off-screen frame buffer, the textured wall strips, floor and ceiling.
#include <bit>
#include <cstdlib>
#include <cstring>

#include "render.h"

// The floor pass's AVX2 rows exist where the compiler targets x86; elsewhere
// (the page's WebAssembly) every row takes the plain path.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define FLOOR_WIDE_ROWS 1
#endif

uint8_t *ScreenBuffer;
std::atomic<int32_t> animate{0};
bool floorWide;

void SetupBitmap()
{
#ifdef FLOOR_WIDE_ROWS
    floorWide = __builtin_cpu_supports("avx2");
#endif
    ScreenBuffer = static_cast<uint8_t *>(calloc(64000, 1));
    if (!ScreenBuffer)
        t_fatal("SetupBitmap: Cannot allocate the frame buffer\n");
}

// The two ends of floor row i (16.16 world positions) and the step per column.
struct FloorRow {
    int32_t UL, VL, UR, VR, dU, dV;
};

// The floor pass leaves out the band next to the horizon that the last
// frame's walls reached, trusting this frame's walls to cover it. Where they
// do not (the view turned, or a wall's far end lies nearer the horizon than
// any second end) the band would show old frames, so fillFloorGaps fills
// those pixels after the walls from what the floor pass keeps here. Row 0,
// the ceiling one row beyond the floor pass's last, is filled the same way.
struct FloorGaps {
    bool ready;             // a floor pass ran and no fill has used it yet
    int32_t band;           // row distances 1..band were left out
    FloorRow rows[101];     // 100: row 0
    // Floor texel in the low byte, ceiling texel in the high one, so that one
    // load serves both pixels of a column. A copy, since the fill must not
    // outlive the caller's textures; one spare entry for the wide loads,
    // which read four bytes at a time.
    uint16_t texels[4096 + 1];
    int32_t coverTop[320];  // rows the wall strips cover in each column
    int32_t coverBottom[320];
    // The fill belongs to the floor pass of the same view and buffer.
    uint8_t *screen;
    int32_t x, y, angle;
};

static FloorGaps gaps;

// Texels are addressed with 64 and 63 directly: any other image would be
// read past its end, so it is not drawn at all.
static bool isTexture(const blitbuf *t)
{
    return t && t->pixels && t->width == 64 && t->height == 64;
}

// One column's strip: its rows, its vertical step and where its texels start.
struct Strip {
    const uint8_t *src; // texel 0 of the strip, or of the texture when it wraps
    int32_t o;          // first texel offset, for a strip that wraps
    int32_t first, last, vstep;
    bool wrap;          // the texture's last row: one past its end is byte 0
};

// Fills s for the column with top edge T, bottom edge B and texture position
// U; false when the column draws nothing.
static inline bool stripAt(int32_t x, int32_t T, int32_t B, int32_t U, const uint8_t *pixels,
                           Strip *s)
{
    const int32_t top = T >> 16;
    const int32_t bottom = B >> 16;
    // A strip of no height has no vertical step.
    if (bottom <= top)
        return false;
    // isTexture holds the height at 64.
    const int32_t vstep = (64 << 16) / (bottom - top);
    const int32_t c = ((U >> 16) + animate.load(std::memory_order_relaxed)) & 63;

    int32_t o;
    int32_t first;
    int32_t last;
    if (top < 0) {
        o = -((vstep * top) >> 16);
        first = 0;
        last = 199;
    } else {
        o = 0;
        first = top;
        last = bottom < 199 ? bottom : 199;
    }
    if (first > last)
        return false;
    const int32_t rows = last - first + 1;
    // A projected wall never runs past the texture row's end by more than
    // one texel; a strip that would is not drawn.
    if (o < 0 || o > 64 || o + (((rows - 1) * vstep) >> 16) > 64)
        return false;

    if (first < gaps.coverTop[x])
        gaps.coverTop[x] = first;
    if (last > gaps.coverBottom[x])
        gaps.coverBottom[x] = last;

    s->wrap = c == 63;
    s->src = s->wrap ? pixels : pixels + 64 * c + o;
    s->o = o;
    s->first = first;
    s->last = last;
    s->vstep = vstep;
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

// Four neighbouring strips, the first at a column divisible by four: the rows
// they share go out as one word a row, the rest column by column.
static_assert(std::endian::native == std::endian::little, "a word's first byte is its left column");
static inline void stripQuad(uint8_t *screen, int32_t stride, const uint8_t *pixels, int32_t x,
                             const Strip *s)
{
    int32_t lo = s[0].first;
    int32_t hi = s[0].last;
    bool wrap = s[0].wrap;
    for (int i = 1; i < 4; i++) {
        lo = s[i].first > lo ? s[i].first : lo;
        hi = s[i].last < hi ? s[i].last : hi;
        wrap |= s[i].wrap;
    }
    if (wrap || lo > hi) {
        for (int i = 0; i < 4; i++)
            stripRows(screen, stride, x + i, s[i], s[i].first, s[i].last);
        return;
    }
    for (int i = 0; i < 4; i++) {
        stripRows(screen, stride, x + i, s[i], s[i].first, lo - 1);
        stripRows(screen, stride, x + i, s[i], hi + 1, s[i].last);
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
    uint64_t q01 = q[0] | q[1] << 32;
    uint64_t q23 = q[2] | q[3] << 32;
    const uint64_t v01 = v[0] | v[1] << 32;
    const uint64_t v23 = v[2] | v[3] << 32;
    uint8_t *dst = screen + lo * stride + x;
    for (int32_t r = lo; r <= hi; r++) {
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

// Each strip shows one texture row, stretched from the wall's top edge to
// its bottom edge; the top edge and the texture column advance linearly.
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
                        stripRows(screen, stride, x - 4 + i, s[i], s[i].first, s[i].last);
            }
        } else {
            Strip s;
            if (stripAt(x, T, B, U0 + (x - xa) * du, pixels, &s))
                stripRows(screen, stride, x, s, s.first, s.last);
            x++;
            T += slope;
            B -= slope;
        }
    }
}

static void floorRowEnds(int32_t i, int32_t xv, int32_t yv, int32_t va, int32_t sn, int32_t cs,
                         FloorRow *r)
{
    const int32_t D = 7197 / i;
    const int32_t W = 3000 / i;
    const int32_t Wn = -3000 / i;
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

// Columns from..to of a floor row and its mirrored ceiling row, starting at
// the ground position (u, v).
static inline void floorRun(uint8_t *floorRow, uint8_t *ceilingRow, const uint16_t *texels,
                            int32_t u, int32_t v, int32_t du, int32_t dv, int32_t from, int32_t to)
{
    for (int32_t c = from; c <= to; c++) {
        const uint16_t t = texels[groundTexel(u, v)];
        floorRow[c] = static_cast<uint8_t>(t);
        ceilingRow[c] = static_cast<uint8_t>(t >> 8);
        u += du;
        v += dv;
    }
}

// The row is laid from both ends; where the runs meet, columns 159 and 160
// belong to the right run and 161 to the left one.
static void floorRowPair(uint8_t *floorRow, uint8_t *ceilingRow, const uint16_t *texels,
                         const FloorRow &r)
{
    floorRun(floorRow, ceilingRow, texels, r.UL, r.VL, r.dU, r.dV, 0, 158);
    floorRun(floorRow, ceilingRow, texels, r.UR - 161 * r.dU, r.VR - 161 * r.dV, r.dU, r.dV, 159, 160);
    floorRun(floorRow, ceilingRow, texels, r.UL + 161 * r.dU, r.VL + 161 * r.dV, r.dU, r.dV, 161, 161);
    floorRun(floorRow, ceilingRow, texels, r.UR - 158 * r.dU, r.VR - 158 * r.dV, r.dU, r.dV, 162, 319);
}

#ifdef FLOOR_WIDE_ROWS
// Eight columns' texel pairs from their ground positions.
__attribute__((target("avx2"))) static inline __m256i texelPairs(const uint16_t *texels, __m256i u,
                                                                  __m256i v)
{
    const __m256i i = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(u, 10), _mm256_set1_epi32(0xFC0)),
                                      _mm256_and_si256(_mm256_srli_epi32(v, 16), _mm256_set1_epi32(63)));
    const __m256i pairs = _mm256_i32gather_epi32(reinterpret_cast<const int *>(texels), i, 2);
    return _mm256_and_si256(pairs, _mm256_set1_epi32(0xFFFF));
}

// The same row sixteen columns at a time: the left run's positions below
// column 160, the right run's from there, the two columns where the runs
// overlap the other way put right after.
__attribute__((target("avx2"))) static void floorRowPairWide(uint8_t *floorRow, uint8_t *ceilingRow,
                                                             const uint16_t *texels, const FloorRow &r)
{
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i uLanes = _mm256_mullo_epi32(lanes, _mm256_set1_epi32(r.dU));
    const __m256i vLanes = _mm256_mullo_epi32(lanes, _mm256_set1_epi32(r.dV));
    const __m256i u8 = _mm256_set1_epi32(8 * r.dU);
    const __m256i v8 = _mm256_set1_epi32(8 * r.dV);
    const __m128i lowBytes = _mm_set1_epi16(0xFF);
    for (int32_t c = 0; c < 320; c += 16) {
        const int32_t u0 = c < 160 ? r.UL + c * r.dU : r.UR - (320 - c) * r.dU;
        const int32_t v0 = c < 160 ? r.VL + c * r.dV : r.VR - (320 - c) * r.dV;
        __m256i u = _mm256_add_epi32(_mm256_set1_epi32(u0), uLanes);
        __m256i v = _mm256_add_epi32(_mm256_set1_epi32(v0), vLanes);
        const __m256i a = texelPairs(texels, u, v);
        const __m256i b = texelPairs(texels, _mm256_add_epi32(u, u8), _mm256_add_epi32(v, v8));
        // Packing works within each half: put the four quarters back in column order.
        const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8);
        const __m128i lo = _mm256_castsi256_si128(words);
        const __m128i hi = _mm256_extracti128_si256(words, 1);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(floorRow + c),
                         _mm_packus_epi16(_mm_and_si128(lo, lowBytes), _mm_and_si128(hi, lowBytes)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(ceilingRow + c),
                         _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8)));
    }
    floorRun(floorRow, ceilingRow, texels, r.UR - 161 * r.dU, r.VR - 161 * r.dV, r.dU, r.dV, 159, 159);
    floorRun(floorRow, ceilingRow, texels, r.UL + 161 * r.dU, r.VL + 161 * r.dV, r.dU, r.dV, 161, 161);
}
#endif

void RenderFloorCeiling(blitbuf *floorTex, blitbuf *ceilingTex)
{
    if (!ScreenBuffer || !isTexture(floorTex) || !isTexture(ceilingTex))
        return;

    const int32_t xv = xPos >> 16;
    const int32_t yv = yPos >> 16;
    const int32_t va = angleIndex(viewAngle);
    int32_t sn = 0;
    int32_t cs = 65536;
    if (va != 0) {
        sn = Sin[360 - va];
        cs = Cos[360 - va];
    }
    const uint8_t *const floorPix = floorTex->pixels;
    const uint8_t *const ceilingPix = ceilingTex->pixels;
    uint16_t *const texels = gaps.texels;
    for (int32_t i = 0; i < 4096; i++)
        texels[i] = static_cast<uint16_t>(floorPix[i] | ceilingPix[i] << 8);
    uint8_t *const screen = ScreenBuffer;
    [[maybe_unused]] const bool wide = floorWide; // the plain rows only, off x86

    // Row distance 0 is the horizon itself and would be divided by.
    const int32_t start = floorStart < 1 ? 1 : floorStart;
    for (int32_t i = start; i <= 99; i++) {
        FloorRow r;
        floorRowEnds(i, xv, yv, va, sn, cs, &r);
        uint8_t *floorRow = screen + 320 * (100 + i);
        uint8_t *ceilingRow = screen + 320 * (100 - i);
#ifdef FLOOR_WIDE_ROWS
        if (wide) {
            floorRowPairWide(floorRow, ceilingRow, texels, r);
            continue;
        }
#endif
        floorRowPair(floorRow, ceilingRow, texels, r);
    }

    gaps.ready = true;
    gaps.band = start > 100 ? 99 : start - 1;
    gaps.screen = screen;
    gaps.x = xPos;
    gaps.y = yPos;
    gaps.angle = viewAngle;
    for (int32_t i = 1; i <= gaps.band; i++)
        floorRowEnds(i, xv, yv, va, sn, cs, &gaps.rows[i]);
    floorRowEnds(100, xv, yv, va, sn, cs, &gaps.rows[100]);
    for (int32_t x = 0; x < 320; x++) {
        gaps.coverTop[x] = 200;
        gaps.coverBottom[x] = -1;
    }
}

// The same position the floor pass's runs reach at column x of row r.
static inline int32_t floorTexelAt(const FloorRow &r, int32_t x)
{
    const bool leftRun = x <= 158 || x == 161;
    return leftRun ? groundTexel(r.UL + x * r.dU, r.VL + x * r.dV)
                   : groundTexel(r.UR - (320 - x) * r.dU, r.VR - (320 - x) * r.dV);
}

void fillFloorGaps()
{
    const bool ready = gaps.ready;
    gaps.ready = false;
    if (!ready || ScreenBuffer != gaps.screen || xPos != gaps.x || yPos != gaps.y ||
        viewAngle != gaps.angle)
        return;
    const int32_t band = gaps.band;
    uint8_t *const screen = ScreenBuffer;
    for (int32_t x = 0; x < 320; x++) {
        const int32_t top = gaps.coverTop[x];
        const int32_t bottom = gaps.coverBottom[x];
        if (top > 0)
            screen[x] = static_cast<uint8_t>(gaps.texels[floorTexelAt(gaps.rows[100], x)] >> 8);
        if (top <= 100 - band && bottom >= 100 + band)
            continue;
        for (int32_t i = 1; i <= band; i++) {
            const bool ceiling = 100 - i < top || 100 - i > bottom;
            const bool ground = 100 + i < top || 100 + i > bottom;
            if (!ceiling && !ground)
                continue;
            const uint16_t t = gaps.texels[floorTexelAt(gaps.rows[i], x)];
            if (ground)
                screen[320 * (100 + i) + x] = static_cast<uint8_t>(t);
            if (ceiling)
                screen[320 * (100 - i) + x] = static_cast<uint8_t>(t >> 8);
        }
    }
}
