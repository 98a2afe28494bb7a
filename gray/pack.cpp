// The packed 4-bit bitmap, made straight from the gray picture in one pass over its rows.
//
// The stretch only maps 256 values once the picture's lowest and highest values are known, and
// the error diffusion carries just one value to the right and, from each row's first two pixels,
// one value down to the next row's first pixel. So nothing full-size is needed besides the
// bitmap itself: the rows are stretched, dithered and packed as they are read. The bytes are the
// same as StretchContrast, then DitherToLevels, then packing the level indices.
//
// Where the processor has AVX2, 32 rows are dithered side by side, one row per byte lane: the
// rows depend on each other only through the down value, which a quick walk over the first two
// pixels of each row gives beforehand. Columns of 16 pixels are turned into lanes by byte
// transposes and the packed bytes are turned back the same way.
//
// Elsewhere (WebAssembly, processors without AVX2, the rows below the last band of 32 and the
// columns right of its last block of 32) bands of four rows are dithered side by side in plain
// code, each row with its own carry: four chains that do not wait on each other, where one row
// alone waits at every pixel for the pixel before it. A table indexed by the stretched value plus
// the carry gives the next carry and the level at once, with the clamp folded in.
#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KORVANE_HAVE_AVX2_PATH 1
#endif

#include "base/byte_order.h"
#include "gray/dither_tables.h"
#include "gray/pack_detail.h"
#include "gray/packed_bitmap.h"
#include "gray/pipeline.h"

namespace korvane {
namespace {

using gray_detail::ClampByte;
using gray_detail::DownShare;
using gray_detail::kLevelChoice;

int64_t GroupsPerRow(int32_t width) {
    return static_cast<int64_t>(std::ceil(static_cast<double>(width) * 0.125));
}

// The down value that the row below receives, from this row's first two pixels.
int32_t NextDown(const uint8_t* row, int32_t width, int32_t down, const uint8_t* stretch) {
    const int c0 = ClampByte(stretch[row[0]] + down);
    const int32_t e0 = kLevelChoice.error[c0];
    const int32_t h0 = e0 >> 1;
    const int32_t share0 = DownShare(e0, h0);
    if (width == 1) return share0;
    const int c1 = ClampByte(stretch[row[1]] + h0);
    const int32_t e1 = kLevelChoice.error[c1];
    return share0 + DownShare(e1, e1 >> 1);
}

// The stretch of a picture whose values already span 0..255 (or that has one value only) leaves
// every value as it is.
bool IsIdentity(const uint8_t* stretch) {
    bool identity = true;
    for (int v = 0; v < 256; ++v) identity = identity && stretch[v] == v;
    return identity;
}

// The carry is -8..7 and a row's first pixel receives a down value of -10..10 (two shares of
// -5..5); kCarryBias lifts both to indexes from 0.
constexpr int32_t kCarryBias = 10;
constexpr int32_t kStepCount = 256 + 2 * kCarryBias;

static_assert([] {
    for (int32_t e = -16; e <= 15; ++e) {
        const int32_t h = e >> 1;
        const int32_t share = DownShare(e, h);
        if (h < -kCarryBias || h > kCarryBias || 2 * share < -kCarryBias || 2 * share > kCarryBias) return false;
    }
    return true;
}());

// One pixel's step, for u = stretched value + incoming + kCarryBias: the carry that the next pixel
// receives (plus kCarryBias) and the level index as the high and as the low nibble of a byte.
struct StepTable {
    std::array<uint8_t, kStepCount> carry{};
    std::array<uint8_t, kStepCount> high{};
    std::array<uint8_t, kStepCount> low{};
};

inline constexpr StepTable kSteps = [] {
    StepTable t;
    for (int32_t u = 0; u < kStepCount; ++u) {
        const int c = ClampByte(u - kCarryBias);
        t.carry[u] = static_cast<uint8_t>((kLevelChoice.error[c] >> 1) + kCarryBias);
        t.high[u] = static_cast<uint8_t>(kLevelChoice.index[c] << 4);
        t.low[u] = kLevelChoice.index[c];
    }
    return t;
}();

constexpr int kBandRows = 4;

// Dithers and packs `count` rows (1 to kBandRows), `stride` bytes apart, from column x (even) to
// their end, into output rows `outStride` bytes apart; the pixel at x of row i receives incoming[i]
// (the down value when x is 0, the carry otherwise). The odd last pixel is dropped. A band of
// fewer rows runs its last row in the spare lanes too, which write that row's bytes once more.
//
// Four rows: two run a fifth slower under node and a third slower natively, eight no faster.
// kStretch false skips the lookup of a stretch that changes nothing.
//
// Out of line, and called from two places so that the WebAssembly optimiser, which inlines every
// function that has a single caller, leaves it so: V8 swaps in its optimised code for a function
// only between calls, and a packer inlined into PackGray4Into, which runs once per picture, would
// run the engine's first, quick code for the whole picture.
template <bool kStretch>
[[gnu::noinline]] void PackBand(const uint8_t* rows, size_t stride, int count, int32_t x, int32_t width,
                                const int32_t* incoming, const uint8_t* stretch, uint8_t* out, size_t outStride) {
    assert(count >= 1 && count <= kBandRows);
    size_t inAt[kBandRows];
    size_t outAt[kBandRows];
    uint32_t carry[kBandRows];
    for (int i = 0; i < kBandRows; ++i) {
        const int row = std::min(i, count - 1);
        inAt[i] = static_cast<size_t>(row) * stride;
        outAt[i] = static_cast<size_t>(row) * outStride;
        carry[i] = static_cast<uint32_t>(incoming[row] + kCarryBias);
    }
    for (; x + 1 < width; x += 2) {
        for (int i = 0; i < kBandRows; ++i) {
            const uint8_t* row = rows + inAt[i];
            const uint32_t u0 = (kStretch ? stretch[row[x]] : row[x]) + carry[i];
            const uint32_t u1 = (kStretch ? stretch[row[x + 1]] : row[x + 1]) + kSteps.carry[u0];
            carry[i] = kSteps.carry[u1];
            out[outAt[i] + static_cast<size_t>(x / 2)] = static_cast<uint8_t>(kSteps.high[u0] | kSteps.low[u1]);
        }
    }
}

// Rows y to the picture's end, in bands; row y receives `down`. Each band's down values come first,
// from a walk over the first two pixels of its rows.
template <bool kStretch>
void PackRowsFrom(const uint8_t* pixels, int32_t width, int32_t y, int32_t height, int32_t down, const uint8_t* stretch,
                  uint8_t* rowsOut, size_t rowBytes) {
    const size_t w = static_cast<size_t>(width);
    const auto downs = [&](int32_t top, int count, int32_t* into) {
        for (int i = 0; i < count; ++i) {
            into[i] = down;
            down = NextDown(pixels + static_cast<size_t>(top + i) * w, width, down, stretch);
        }
    };
    int32_t incoming[kBandRows];
    for (; y + kBandRows <= height; y += kBandRows) {
        downs(y, kBandRows, incoming);
        PackBand<kStretch>(pixels + static_cast<size_t>(y) * w, w, kBandRows, 0, width, incoming, stretch,
                           rowsOut + static_cast<size_t>(y) * rowBytes, rowBytes);
    }
    if (y < height) {
        downs(y, height - y, incoming);
        PackBand<kStretch>(pixels + static_cast<size_t>(y) * w, w, height - y, 0, width, incoming, stretch,
                           rowsOut + static_cast<size_t>(y) * rowBytes, rowBytes);
    }
}

#if KORVANE_HAVE_AVX2_PATH

// How the vector code forms stretched values: not at all (the stretch leaves every value as it
// is), as q = floor(255 * d / range) by a 16-bit multiply, or as q minus one where the double
// product of the plain formula falls just short of a whole number (a bit table says where).
enum class StretchMode { kNone, kQuotient, kQuotientWithDips };

struct VectorStretch {
    StretchMode mode = StretchMode::kNone;
    uint8_t lo = 0;
    uint16_t multHigh = 0;  // K = ceil(255 * 65536 / range) = multHigh * 65536 + multLow
    uint16_t multLow = 0;
    alignas(16) uint8_t dips[32] = {};  // bit d & 7 of byte d >> 3: the stretch of lo + d is q - 1
};

// Works out the multiplier and checks it, with the dips, against the stretch table for every
// value of the range. False when they disagree anywhere (then the rows take the plain path).
bool PrepareVectorStretch(gray_detail::ValueRange range, const uint8_t* stretch, VectorStretch& vs) {
    if (IsIdentity(stretch)) {
        vs.mode = StretchMode::kNone;
        return true;
    }
    const int span = range.hi - range.lo;
    const uint32_t k = (255u * 65536u + static_cast<uint32_t>(span) - 1) / static_cast<uint32_t>(span);
    vs.lo = static_cast<uint8_t>(range.lo);
    vs.multHigh = static_cast<uint16_t>(k >> 16);
    vs.multLow = static_cast<uint16_t>(k & 0xFFFF);
    bool anyDip = false;
    for (int d = 0; d <= span; ++d) {
        const uint32_t q = static_cast<uint32_t>(d) * vs.multHigh + ((static_cast<uint32_t>(d) * vs.multLow) >> 16);
        const uint32_t s = stretch[range.lo + d];
        if (q == s + 1) {
            vs.dips[d >> 3] = static_cast<uint8_t>(vs.dips[d >> 3] | (1u << (d & 7)));
            anyDip = true;
        } else if (q != s) {
            return false;
        }
    }
    vs.mode = anyDip ? StretchMode::kQuotientWithDips : StretchMode::kQuotient;
    return true;
}

#define KORVANE_AVX2 __attribute__((target("avx2")))

constexpr int32_t kPrefetchAhead = 512;

KORVANE_AVX2 inline __m256i Splat8(int v) { return _mm256_set1_epi8(static_cast<char>(v)); }

// Transposes 16 x 16 bytes within each 128-bit lane: byte j of v[i] goes to byte i of v[j].
KORVANE_AVX2 inline void Transpose16(__m256i v[16]) {
    __m256i t[16];
    for (int i = 0; i < 8; ++i) {
        t[i] = _mm256_unpacklo_epi8(v[2 * i], v[2 * i + 1]);
        t[i + 8] = _mm256_unpackhi_epi8(v[2 * i], v[2 * i + 1]);
    }
    __m256i u[16];
    for (int half = 0; half < 2; ++half) {
        for (int i = 0; i < 4; ++i) {
            u[8 * half + i] = _mm256_unpacklo_epi16(t[8 * half + 2 * i], t[8 * half + 2 * i + 1]);
            u[8 * half + i + 4] = _mm256_unpackhi_epi16(t[8 * half + 2 * i], t[8 * half + 2 * i + 1]);
        }
    }
    // u[4g + i]: columns 4g..4g+3 of rows 4i..4i+3, one column per 32-bit unit.
    __m256i w[16];
    for (int g = 0; g < 4; ++g) {
        for (int i = 0; i < 2; ++i) {
            w[4 * g + i] = _mm256_unpacklo_epi32(u[4 * g + 2 * i], u[4 * g + 2 * i + 1]);
            w[4 * g + 2 + i] = _mm256_unpackhi_epi32(u[4 * g + 2 * i], u[4 * g + 2 * i + 1]);
        }
    }
    // w[4g + i]: columns 4g, 4g+1 of rows 8i..8i+7; w[4g + 2 + i]: columns 4g+2, 4g+3.
    for (int p = 0; p < 8; ++p) {
        const int base = 4 * (p / 2) + 2 * (p % 2);
        v[2 * p] = _mm256_unpacklo_epi64(w[base], w[base + 1]);
        v[2 * p + 1] = _mm256_unpackhi_epi64(w[base], w[base + 1]);
    }
}

template <StretchMode kMode>
KORVANE_AVX2 inline __m256i StretchVector(__m256i v, const VectorStretch& vs) {
    if constexpr (kMode == StretchMode::kNone) {
        return v;
    } else {
        const __m256i zero = _mm256_setzero_si256();
        const __m256i d = _mm256_subs_epu8(v, Splat8(vs.lo));
        const __m256i kh = _mm256_set1_epi16(static_cast<short>(vs.multHigh));
        const __m256i kl = _mm256_set1_epi16(static_cast<short>(vs.multLow));
        const __m256i dl = _mm256_unpacklo_epi8(d, zero);
        const __m256i dh = _mm256_unpackhi_epi8(d, zero);
        const __m256i ql = _mm256_add_epi16(_mm256_mullo_epi16(dl, kh), _mm256_mulhi_epu16(dl, kl));
        const __m256i qh = _mm256_add_epi16(_mm256_mullo_epi16(dh, kh), _mm256_mulhi_epu16(dh, kl));
        const __m256i q = _mm256_packus_epi16(ql, qh);
        if constexpr (kMode == StretchMode::kQuotient) {
            return q;
        } else {
            const __m256i tableLo = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(vs.dips)));
            const __m256i tableHi =
                _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(vs.dips + 16)));
            const __m256i bits = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16,
                                                  32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0);
            const __m256i byteIndex = _mm256_and_si256(_mm256_srli_epi16(d, 3), Splat8(0x1F));
            const __m256i dipByte =
                _mm256_blendv_epi8(_mm256_shuffle_epi8(tableLo, byteIndex), _mm256_shuffle_epi8(tableHi, byteIndex), d);
            const __m256i bit = _mm256_shuffle_epi8(bits, _mm256_and_si256(d, Splat8(7)));
            const __m256i dip = _mm256_cmpeq_epi8(_mm256_and_si256(dipByte, bit), bit);
            return _mm256_add_epi8(q, dip);  // dip lanes are -1
        }
    }
}

// One pixel of 32 rows, on values biased by -128 so that the clamp to 0..255 is one signed
// saturating addition: c = clamp(s + carry). The nearest level is (c + 8) rounded down to a
// multiple of 16, kept within 16..240 (so 24 goes to 32, the lighter of two equal choices). The
// carry is floor((c - level) / 2), which the unsigned average of c and 255 - level gives plus 128.
// Returns 255 - level = 15 + 16k for the level index k.
KORVANE_AVX2 inline __m256i DitherColumn(__m256i biasedStretched, __m256i& carry) {
    const __m256i sign = Splat8(0x80);
    const __m256i biased = _mm256_adds_epi8(biasedStretched, carry);
    const __m256i c = _mm256_xor_si256(biased, sign);
    const __m256i rounded = _mm256_and_si256(_mm256_adds_epi8(biased, Splat8(8)), Splat8(0xF0));
    const __m256i level = _mm256_max_epi8(rounded, Splat8(16 - 128));
    const __m256i notLevel = _mm256_xor_si256(level, Splat8(0x7F));
    carry = _mm256_xor_si256(_mm256_avg_epu8(c, notLevel), sign);
    return notLevel;
}

// Dithers and packs columns [0, columns) of 32 rows, columns a multiple of 32. Lane i of the low
// 128 bits stands for row i, lane i of the high 128 bits for row 16 + i. `downs` gives each row's
// down value; `carries` receives each row's carry after the last column.
template <StretchMode kMode>
KORVANE_AVX2 void PackBand32(const uint8_t* const* rows, uint8_t* const* outRows, int32_t columns,
                             const VectorStretch& vs, const int8_t* downs, int32_t* carries) {
    // The first column receives the down values.
    __m256i carry = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(downs));

    for (int32_t x0 = 0; x0 + 32 <= columns; x0 += 32) {
        // 32 rows are read side by side, more streams than the hardware prefetcher follows.
        if ((x0 & 63) == 0 && x0 + kPrefetchAhead < columns) {
            for (int i = 0; i < 32; ++i) _mm_prefetch(reinterpret_cast<const char*>(rows[i] + x0 + kPrefetchAhead), _MM_HINT_T0);
        }
        __m256i packed[16];
        for (int half = 0; half < 2; ++half) {
            const int32_t x = x0 + 16 * half;
            __m256i v[16];
            for (int i = 0; i < 16; ++i) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[i] + x));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[16 + i] + x));
                v[i] = _mm256_xor_si256(StretchVector<kMode>(_mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1), vs),
                                        Splat8(0x80));
            }
            Transpose16(v);
            for (int m = 0; m < 8; ++m) {
                const __m256i even = DitherColumn(v[2 * m], carry);
                const __m256i odd = DitherColumn(v[2 * m + 1], carry);
                packed[8 * half + m] = _mm256_or_si256(_mm256_and_si256(even, Splat8(0xF0)),
                                                       _mm256_and_si256(_mm256_srli_epi16(odd, 4), Splat8(0x0F)));
            }
        }
        Transpose16(packed);
        for (int i = 0; i < 16; ++i) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(outRows[i] + x0 / 2), _mm256_castsi256_si128(packed[i]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(outRows[16 + i] + x0 / 2), _mm256_extracti128_si256(packed[i], 1));
        }
    }
    alignas(32) int8_t last[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(last), carry);
    for (int i = 0; i < 32; ++i) carries[i] = last[i];
}

bool HaveAvx2() {
    static const bool have = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return have;
}

#endif  // KORVANE_HAVE_AVX2_PATH

}  // namespace

size_t PackedGray4Length(int32_t width, int32_t height) {
    assert(width >= 0 && height >= 0);
    return kBitmapHeaderSize + kBytesPerGroup * static_cast<size_t>(GroupsPerRow(width)) * static_cast<size_t>(height);
}

namespace {

// PackGray4Into, with the AVX2 bands where `vectors` allows them and the processor has them.
void PackInto(GrayView picture, std::span<uint8_t> out, [[maybe_unused]] bool vectors) {
    const int32_t width = picture.width;
    const int32_t height = picture.height;
    const size_t length = PackedGray4Length(width, height);
    assert(out.size() == length);
    const size_t w = static_cast<size_t>(width);
    assert(picture.pixels.size() == w * static_cast<size_t>(height));
    const int64_t groups = GroupsPerRow(width);
    StoreBE32(out.data() + kBitmapGroupsAt, static_cast<uint32_t>(groups));
    StoreBE32(out.data() + kBitmapRowsAt, static_cast<uint32_t>(height));
    if (length == kBitmapHeaderSize) return;

    const size_t rowBytes = kBytesPerGroup * static_cast<size_t>(groups);
    const size_t pixelBytes = w / 2;
    uint8_t* const rowsOut = out.data() + kBitmapHeaderSize;
    for (size_t y = 0; y < static_cast<size_t>(height); ++y) {
        std::memset(rowsOut + y * rowBytes + pixelBytes, 0, rowBytes - pixelBytes);
    }
    if (width == 0) return;

    const gray_detail::ValueRange range = gray_detail::ScanRange(picture.pixels);
    const std::array<uint8_t, 256> stretchTable = gray_detail::StretchTable(range);
    const uint8_t* const stretch = stretchTable.data();
    const uint8_t* const pixels = picture.pixels.data();

    int32_t down = 0;
    int32_t y = 0;
#if KORVANE_HAVE_AVX2_PATH
    VectorStretch vs;
    if (vectors && width >= 32 && height >= 32 && HaveAvx2() && PrepareVectorStretch(range, stretch, vs)) {
        const int32_t columns = width & ~31;
        for (; y + 32 <= height; y += 32) {
            const uint8_t* rows[32];
            uint8_t* outRows[32];
            int8_t downs[32];
            int32_t carries[32];
            for (int i = 0; i < 32; ++i) {
                rows[i] = pixels + static_cast<size_t>(y + i) * w;
                outRows[i] = rowsOut + static_cast<size_t>(y + i) * rowBytes;
                downs[i] = static_cast<int8_t>(down);
                down = NextDown(rows[i], width, down, stretch);
            }
            switch (vs.mode) {
                case StretchMode::kNone:
                    PackBand32<StretchMode::kNone>(rows, outRows, columns, vs, downs, carries);
                    break;
                case StretchMode::kQuotient:
                    PackBand32<StretchMode::kQuotient>(rows, outRows, columns, vs, downs, carries);
                    break;
                case StretchMode::kQuotientWithDips:
                    PackBand32<StretchMode::kQuotientWithDips>(rows, outRows, columns, vs, downs, carries);
                    break;
            }
            // The last columns, fewer than 32, through the plain bands (with the stretch table,
            // right for every picture).
            if (columns < width) {
                for (int i = 0; i < 32; i += kBandRows) {
                    PackBand<true>(rows[i], w, kBandRows, columns, width, carries + i, stretch, outRows[i], rowBytes);
                }
            }
        }
    }
#endif
    // The rows left below the last band of 32: all of them where the AVX2 bands did not run.
    if (IsIdentity(stretch)) {
        PackRowsFrom<false>(pixels, width, y, height, down, stretch, rowsOut, rowBytes);
    } else {
        PackRowsFrom<true>(pixels, width, y, height, down, stretch, rowsOut, rowBytes);
    }
}

}  // namespace

void PackGray4Into(GrayView picture, std::span<uint8_t> out) { PackInto(picture, out, true); }

namespace gray_detail {

void PackGray4IntoPortable(GrayView picture, std::span<uint8_t> out) { PackInto(picture, out, false); }

}  // namespace gray_detail

std::vector<uint8_t> PackGray4(GrayView picture) {
    std::vector<uint8_t> out(PackedGray4Length(picture.width, picture.height));
    PackGray4Into(picture, out);
    return out;
}

}  // namespace korvane
