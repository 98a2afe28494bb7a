// Reduction of large pictures to fit within 160 x 160 pixels by area averaging.
//
// Each output pixel is a weighted sum over a box of source pixels, formed in double precision in
// a fixed order (window rows top to bottom, each row left to right), then divided and truncated.
// The handheld's pictures depend on every rounding of that sum, so the order stays exactly as it
// is; what is saved is the work of the long runs of whole-number terms.
//
// Inside a window row that is neither the first nor the last, every sample but the two at the
// ends adds its plain value: a whole number of at most 255. Once the running sum s is at least
// 256 such an addition can move s into the next power-of-two range at most, never further. While
// s stays within one range [2^e, 2^(e+1)) the additions are exact (whole numbers lie on the grid
// of that range as long as s < 2^50); the one that enters the next range rounds s to the coarser
// grid, and how it rounds depends only on the fraction of s, not on the whole number added (the
// whole number is a multiple of four grid steps). So a run of whole numbers with total P gives
// the same double as adding P in pieces that each cross at most one range boundary: the same
// boundaries are crossed with the same fractions. Pieces no larger than s cross at most one.
// While s is below 256 (a dark start of a window) the terms are added one by one.
#include <algorithm>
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

#include "gray/packed_bitmap.h"
#include "gray/pipeline.h"
#include "gray/reduce_detail.h"

namespace korvane {
namespace {

using gray_detail::AxisWindow;
using gray_detail::ColumnWindow;

// The reduced copy fits within the side limit of the stored bitmaps.
constexpr int32_t kSideLimit = static_cast<int32_t>(kReducedSideLimit);

AxisWindow MakeAxisWindow(double step) {
    const double half = step * 0.5;
    AxisWindow window;
    window.radius = static_cast<int64_t>(half);
    window.edgeWeight = half - static_cast<double>(window.radius);
    if (window.edgeWeight > 0) {
        window.radius += 1;
    } else {
        window.edgeWeight = 1.0;
    }
    return window;
}

int32_t ClampIndex(int64_t i, int32_t size) {
    return static_cast<int32_t>(i < 0 ? 0 : (i >= size ? size - 1 : i));
}

ColumnWindow MakeColumnWindow(int64_t start, int64_t radius, int32_t width) {
    ColumnWindow cw;
    const int64_t count = 2 * radius - 2;
    const int64_t innerLo = start + 1;
    const int64_t innerHi = start + 2 * radius - 1;  // exclusive
    cw.first = ClampIndex(start, width);
    cw.last = ClampIndex(start + 2 * radius - 1, width);
    cw.leftRepeats = static_cast<int32_t>(std::min(count, std::max<int64_t>(0, -innerLo)));
    cw.rightRepeats = static_cast<int32_t>(std::min(count, std::max<int64_t>(0, innerHi - width)));
    cw.begin = static_cast<int32_t>(std::max<int64_t>(innerLo, 0));
    cw.end = static_cast<int32_t>(std::max<int64_t>(cw.begin, std::min<int64_t>(innerHi, width)));
    return cw;
}

#if defined(__SSE2__)
// Sixteen zero bytes, then sixteen 0xFF: 16 bytes read from offset r keep the last r bytes.
alignas(16) constexpr uint8_t kKeepLast[32] = {0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
                                               0,    0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
#endif

// The sum of the n bytes at p. `readable` bytes before p may be read as well (and never more):
// a short tail is read as the 16 bytes that end where the run ends, masked.
uint64_t SumBytes(const uint8_t* p, int32_t n, [[maybe_unused]] ptrdiff_t readable) {
#if defined(__SSE2__)
    int32_t i = 0;
    uint64_t sum = 0;
    const __m128i zero = _mm_setzero_si128();
    __m128i acc = zero;
    for (; i + 16 <= n; i += 16) {
        acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), zero));
    }
    const int32_t tail = n - i;
    if (tail > 0 && readable + n >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16));
        const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKeepLast + tail));
        acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_and_si128(v, keep), zero));
        i = n;
    }
    sum = static_cast<uint64_t>(_mm_cvtsi128_si64(acc)) + static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc)));
    for (; i < n; ++i) sum += p[i];
    return sum;
#else
    return gray_detail::SumBytesPortable(p, n);
#endif
}

inline void Prefetch(const uint8_t* p) {
#if defined(__SSE2__)
    _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0);
#else
    (void)p;
#endif
}

// The total of the inner samples of one window row: plain values, repeats included.
uint64_t InnerTotal(const uint8_t* row, const ColumnWindow& cw, int32_t width, ptrdiff_t readableBeforeRow) {
    return static_cast<uint64_t>(cw.leftRepeats) * row[0] +
           SumBytes(row + cw.begin, cw.end - cw.begin, readableBeforeRow + cw.begin) +
           static_cast<uint64_t>(cw.rightRepeats) * row[width - 1];
}

// Adds a run of whole numbers whose total is `rest` to s (s >= 256 unless rest is 0), giving
// exactly the double that adding them one by one gives (see the top of this file).
double AddWholeNumbers(double s, uint64_t rest) {
    double r = static_cast<double>(rest);
    while (r > s) {
        const double piece = std::floor(s);
        s += piece;
        r -= piece;
    }
    return s + r;
}

constexpr double kOneByOneBelow = 256.0;

// The inner samples of a window row that is neither the first nor the last, added one by one
// while the sum is below 256, the rest as one run of whole numbers (or all one by one).
double AddInnerRun(double s, const uint8_t* row, const ColumnWindow& cw, int32_t width, bool wholeRuns) {
    const uint8_t left = row[0];
    const uint8_t right = row[width - 1];
    if (!wholeRuns) {
        for (int32_t k = 0; k < cw.leftRepeats; ++k) s += left;
        for (int32_t c = cw.begin; c < cw.end; ++c) s += row[c];
        for (int32_t k = 0; k < cw.rightRepeats; ++k) s += right;
        return s;
    }
    int32_t k = 0;
    for (; k < cw.leftRepeats && s < kOneByOneBelow; ++k) s += left;
    uint64_t rest = static_cast<uint64_t>(cw.leftRepeats - k) * left;
    int32_t c = cw.begin;
    for (; c < cw.end && s < kOneByOneBelow; ++c) s += row[c];
    for (; c < cw.end; ++c) rest += row[c];
    int32_t kr = 0;
    for (; kr < cw.rightRepeats && s < kOneByOneBelow; ++kr) s += right;
    rest += static_cast<uint64_t>(cw.rightRepeats - kr) * right;
    return AddWholeNumbers(s, rest);
}

// A window row that is the first or the last: every sample weighted, one by one.
double AddEdgeRow(double s, const uint8_t* row, const ColumnWindow& cw, int32_t width, const double* inner,
                  const double* corner) {
    s += corner[row[cw.first]];
    for (int32_t k = 0; k < cw.leftRepeats; ++k) s += inner[row[0]];
    for (int32_t c = cw.begin; c < cw.end; ++c) s += inner[row[c]];
    for (int32_t k = 0; k < cw.rightRepeats; ++k) s += inner[row[width - 1]];
    s += corner[row[cw.last]];
    return s;
}

// The same for four neighbouring output columns whose windows lie inside the picture (no
// repeats, equal lengths): four independent sums advance together, each in its own order.
void AddEdgeRowFour(double* sums, const uint8_t* row, const ColumnWindow* cw, const double* inner,
                    const double* corner) {
    double s0 = sums[0] + corner[row[cw[0].first]];
    double s1 = sums[1] + corner[row[cw[1].first]];
    double s2 = sums[2] + corner[row[cw[2].first]];
    double s3 = sums[3] + corner[row[cw[3].first]];
    const uint8_t* p0 = row + cw[0].begin;
    const uint8_t* p1 = row + cw[1].begin;
    const uint8_t* p2 = row + cw[2].begin;
    const uint8_t* p3 = row + cw[3].begin;
    const int32_t n = cw[0].end - cw[0].begin;
    for (int32_t j = 0; j < n; ++j) {
        s0 += inner[p0[j]];
        s1 += inner[p1[j]];
        s2 += inner[p2[j]];
        s3 += inner[p3[j]];
    }
    sums[0] = s0 + corner[row[cw[0].last]];
    sums[1] = s1 + corner[row[cw[1].last]];
    sums[2] = s2 + corner[row[cw[2].last]];
    sums[3] = s3 + corner[row[cw[3].last]];
}

}  // namespace

namespace gray_detail {

// Eight bytes at a time: the even and the odd bytes of a 64-bit word, masked apart, add into the
// four 16-bit lanes of one sum, each lane gaining at most 510 a word; every 128 words the lanes
// are added up before they could overflow. The few bytes past the last whole word one by one.
uint64_t SumBytesPortable(const uint8_t* p, int32_t n) {
    constexpr uint64_t kLanes = 0x00FF00FF00FF00FF;
    constexpr int32_t kWordsPerFlush = 128;
    uint64_t sum = 0;
    int32_t i = 0;
    while (n - i >= 8) {
        const int32_t end = i + std::min((n - i) / 8, kWordsPerFlush) * 8;
        uint64_t lanes = 0;
        for (; i < end; i += 8) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            lanes += (w & kLanes) + ((w >> 8) & kLanes);
        }
        const uint64_t pairs = (lanes & 0x0000FFFF0000FFFF) + ((lanes >> 16) & 0x0000FFFF0000FFFF);
        sum += (pairs & 0xFFFFFFFF) + (pairs >> 32);
    }
    for (; i < n; ++i) sum += p[i];
    return sum;
}

BoxSummer::BoxSummer(GrayView picture, int32_t w2, int32_t h2) : picture_(picture), w2_(w2) {
    const double fx = static_cast<double>(picture.width) / w2;
    fy_ = static_cast<double>(picture.height) / h2;
    const AxisWindow wx = MakeAxisWindow(fx);
    const AxisWindow wy = MakeAxisWindow(fy_);
    rowRadius_ = wy.radius;
    boxWeight_ = fy_ * fx;

    // Every product that a sample can contribute, by value: p * ax at the ends of inner rows,
    // p * ay inside the first and last rows, (p * ay) * ax at the four corners.
    for (int p = 0; p < 256; ++p) {
        const double v = p;
        sideTerm_[p] = v * wx.edgeWeight;
        edgeRowTerm_[p] = v * wy.edgeWeight;
        cornerTerm_[p] = edgeRowTerm_[p] * wx.edgeWeight;
    }
    columns_.resize(static_cast<size_t>(w2));
    for (int32_t ox = 0; ox < w2; ++ox) {
        const int64_t start = static_cast<int64_t>(ox * fx) - wx.radius;
        columns_[static_cast<size_t>(ox)] = MakeColumnWindow(start, wx.radius, picture.width);
    }
    fourInside_.assign(static_cast<size_t>(w2), false);
    for (int32_t ox = 0; ox + 4 <= w2; ++ox) {
        bool inside = true;
        for (int32_t k = 0; k < 4; ++k) {
            const ColumnWindow& cw = columns_[static_cast<size_t>(ox + k)];
            inside = inside && cw.leftRepeats == 0 && cw.rightRepeats == 0;
        }
        fourInside_[static_cast<size_t>(ox)] = inside;
    }
    // The whole-number runs keep every sum exact only below 2^50; a box whose largest possible
    // sum comes near that (never for a picture that fits in memory) is added one term at a time.
    wholeRuns_ = 255.0 * static_cast<double>(2 * wx.radius) * static_cast<double>(2 * wy.radius) < 0x1p49;
}

void BoxSummer::RowSums(int32_t oy, std::span<double> sums) const {
    const int32_t width = picture_.width;
    const int64_t top = static_cast<int64_t>(oy * fy_) - rowRadius_;
    for (double& s : sums) s = 0.0;
    const int64_t rows = 2 * rowRadius_;
    const size_t stride = static_cast<size_t>(width);
    const ColumnWindow* const cws = columns_.data();
    uint64_t totals[kSideLimit];
    for (int64_t dy = 0; dy < rows; ++dy) {
        const size_t rowOffset = static_cast<size_t>(ClampIndex(top + dy, picture_.height)) * stride;
        const uint8_t* row = picture_.pixels.data() + rowOffset;
        if (dy == 0 || dy == rows - 1) {
            int32_t ox = 0;
            while (ox < w2_) {
                if (ox + 4 <= w2_ && fourInside_[static_cast<size_t>(ox)]) {
                    AddEdgeRowFour(&sums[ox], row, cws + ox, edgeRowTerm_, cornerTerm_);
                    ox += 4;
                } else {
                    sums[ox] = AddEdgeRow(sums[ox], row, cws[ox], width, edgeRowTerm_, cornerTerm_);
                    ox += 1;
                }
            }
            continue;
        }
        if (wholeRuns_) {
            // The rows are long and read once each: ask for the next one while summing this one.
            const uint8_t* next = picture_.pixels.data() +
                                  static_cast<size_t>(ClampIndex(top + dy + 1, picture_.height)) * stride;
            for (int32_t ox = 0; ox < w2_; ++ox) {
                Prefetch(next + cws[ox].begin);
                totals[ox] = InnerTotal(row, cws[ox], width, static_cast<ptrdiff_t>(rowOffset));
            }
        }
        for (int32_t ox = 0; ox < w2_; ++ox) {
            const ColumnWindow& cw = cws[ox];
            double s = sums[ox] + sideTerm_[row[cw.first]];
            if (wholeRuns_ && s >= kOneByOneBelow) {
                s = AddWholeNumbers(s, totals[ox]);
            } else {
                s = AddInnerRun(s, row, cw, width, wholeRuns_);
            }
            sums[ox] = s + sideTerm_[row[cw.last]];
        }
    }
}

}  // namespace gray_detail

GrayView ReduceToFit(GrayView picture, std::vector<uint8_t>& storage) {
    const int32_t width = picture.width;
    const int32_t height = picture.height;
    assert(width >= 0 && height >= 0);
    assert(picture.pixels.size() == static_cast<size_t>(width) * static_cast<size_t>(height));
    if (width <= kSideLimit && height <= kSideLimit) return picture;

    const int32_t longer = width > height ? width : height;
    const double scale = 160.0 / longer;
    const int32_t w2 = static_cast<int32_t>(width * scale);
    const int32_t h2 = static_cast<int32_t>(height * scale);
    storage.resize(static_cast<size_t>(w2) * static_cast<size_t>(h2));
    GrayView reduced{w2, h2, std::span<const uint8_t>(storage.data(), storage.size())};
    if (w2 == 0 || h2 == 0) return reduced;

    const gray_detail::BoxSummer summer(picture, w2, h2);
    std::vector<double> sums(static_cast<size_t>(w2));
    for (int32_t oy = 0; oy < h2; ++oy) {
        summer.RowSums(oy, sums);
        uint8_t* out = storage.data() + static_cast<size_t>(oy) * static_cast<size_t>(w2);
        for (int32_t ox = 0; ox < w2; ++ox) {
            double q = sums[ox] / summer.BoxWeight();
            if (q > 255.0) q = 255.0;
            if (q < 0.0) q = 0.0;
            out[ox] = static_cast<uint8_t>(q);
        }
    }
    return reduced;
}

}  // namespace korvane
