// Contrast stretch and error diffusion, written step by step as the handheld's pictures define
// them. The streaming packer (pack.cpp) does the same work row by row with tables; these two
// functions are the plain form that it must agree with.
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gray/dither_tables.h"
#include "gray/pipeline.h"

namespace korvane {
namespace gray_detail {
namespace {

// Widens `range` by the n bytes at p, one by one.
void WidenRange(const uint8_t* p, size_t n, ValueRange& range) {
    for (size_t i = 0; i < n; ++i) {
        if (p[i] < range.lo) range.lo = p[i];
        if (p[i] > range.hi) range.hi = p[i];
    }
}

// Without SSE2 (WebAssembly): 16 bytes at a time, spread over the 16-bit lanes of four 64-bit
// words. A lane plus 255 - hi reaches 256 exactly when its value exceeds hi, and a lane plus
// 256 - lo reaches 256 exactly when its value is at least lo, so one test tells whether all 16
// bytes lie within the range found so far. Once the range has settled they nearly always do (it
// can only widen 255 times each way); only the 16 bytes that widen it are looked at one by one.
// A range of 0..255 can widen no further, and the rest is not read.
size_t ScanWords(const uint8_t* p, size_t n, ValueRange& range) {
    constexpr uint64_t kLanes = 0x00FF00FF00FF00FF;
    constexpr uint64_t kEachLane = 0x0001000100010001;
    constexpr uint64_t kBit8 = 0x0100010001000100;
    uint64_t overHi = static_cast<uint64_t>(255 - range.hi) * kEachLane;
    uint64_t atLo = static_cast<uint64_t>(256 - range.lo) * kEachLane;
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        uint64_t a, b;
        std::memcpy(&a, p + i, 8);
        std::memcpy(&b, p + i + 8, 8);
        const uint64_t a0 = a & kLanes, a1 = (a >> 8) & kLanes, b0 = b & kLanes, b1 = (b >> 8) & kLanes;
        const uint64_t above = ((a0 + overHi) | (a1 + overHi) | (b0 + overHi) | (b1 + overHi)) & kBit8;
        const uint64_t notBelow = (a0 + atLo) & (a1 + atLo) & (b0 + atLo) & (b1 + atLo) & kBit8;
        if (above == 0 && notBelow == kBit8) continue;
        WidenRange(p + i, 16, range);
        if (range.lo == 0 && range.hi == 255) return n;
        overHi = static_cast<uint64_t>(255 - range.hi) * kEachLane;
        atLo = static_cast<uint64_t>(256 - range.lo) * kEachLane;
    }
    return i;
}

}  // namespace

ValueRange ScanRangePortable(std::span<const uint8_t> pixels) {
    ValueRange range;
    const size_t done = ScanWords(pixels.data(), pixels.size(), range);
    WidenRange(pixels.data() + done, pixels.size() - done, range);
    return range;
}

ValueRange ScanRange(std::span<const uint8_t> pixels) {
#if !defined(__SSE2__)
    return ScanRangePortable(pixels);
#else
    ValueRange range;
    size_t i = 0;
    const size_t n = pixels.size();
    const uint8_t* p = pixels.data();
    if (n >= 64) {
        __m128i lo0 = _mm_set1_epi8(-1), lo1 = lo0;
        __m128i hi0 = _mm_setzero_si128(), hi1 = hi0;
        for (; i + 64 <= n; i += 64) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 32));
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 48));
            lo0 = _mm_min_epu8(lo0, _mm_min_epu8(a, b));
            lo1 = _mm_min_epu8(lo1, _mm_min_epu8(c, d));
            hi0 = _mm_max_epu8(hi0, _mm_max_epu8(a, b));
            hi1 = _mm_max_epu8(hi1, _mm_max_epu8(c, d));
        }
        alignas(16) uint8_t los[16];
        alignas(16) uint8_t his[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(los), _mm_min_epu8(lo0, lo1));
        _mm_store_si128(reinterpret_cast<__m128i*>(his), _mm_max_epu8(hi0, hi1));
        for (int k = 0; k < 16; ++k) {
            if (los[k] < range.lo) range.lo = los[k];
            if (his[k] > range.hi) range.hi = his[k];
        }
    }
    WidenRange(p + i, n - i, range);
    return range;
#endif
}

}  // namespace gray_detail

std::vector<uint8_t> StretchContrast(std::span<const uint8_t> pixels) {
    const gray_detail::ValueRange range = gray_detail::ScanRange(pixels);
    std::vector<uint8_t> out(pixels.begin(), pixels.end());
    // One value everywhere leaves nothing to spread: the picture stays as it is.
    if (range.hi <= range.lo) return out;
    const double factor = 255.0 / (range.hi - range.lo);
    for (uint8_t& v : out) {
        v = static_cast<uint8_t>(std::floor(static_cast<double>(v - range.lo) * factor));
    }
    return out;
}

std::vector<uint8_t> DitherToLevels(int32_t width, int32_t height, std::span<const uint8_t> stretched) {
    assert(width >= 0 && height >= 0);
    const size_t w = static_cast<size_t>(width);
    const size_t count = w * static_cast<size_t>(height);
    assert(stretched.size() == count);
    std::vector<uint8_t> grid(count);
    int32_t down = 0;
    for (size_t y = 0; y < static_cast<size_t>(height) && w > 0; ++y) {
        const uint8_t* in = stretched.data() + y * w;
        uint8_t* out = grid.data() + y * w;
        int32_t carry = 0;
        int32_t share0 = 0;
        int32_t share1 = 0;
        for (size_t x = 0; x < w; ++x) {
            const int32_t c = gray_detail::ClampByte(in[x] + (x == 0 ? down : carry));
            const int k = gray_detail::NearestLevel(c);
            out[x] = static_cast<uint8_t>(k);
            const int32_t e = c - gray_detail::kLevels[k];
            const int32_t h = e >> 1;
            carry = h;
            if (x == 0) share0 = gray_detail::DownShare(e, h);
            if (x == 1) share1 = gray_detail::DownShare(e, h);
        }
        down = w == 1 ? share0 : share0 + share1;
    }
    return grid;
}

}  // namespace korvane
