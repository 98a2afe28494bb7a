// The weighted box sums behind ReduceToFit, one output row at a time. Exposed so that tests can
// compare every sum, bit for bit, before the division and truncation hide small differences.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "gray/gray_image.h"

namespace korvane::gray_detail {

// Half-width of the sampling window (in samples, rounded up) and the weight of its two end samples.
struct AxisWindow {
    int64_t radius = 0;
    double edgeWeight = 1.0;
};

// The samples of one output column's window along a source row: the first and the last (clamped
// into the picture) and, between them, the inner samples: `leftRepeats` copies of column 0, the
// columns [begin, end), then `rightRepeats` copies of the last column.
struct ColumnWindow {
    int32_t first = 0;
    int32_t last = 0;
    int32_t leftRepeats = 0;
    int32_t begin = 0;
    int32_t end = 0;
    int32_t rightRepeats = 0;
};

// The sum of the n bytes at p, in plain code: what the inner window rows use where SSE2 is not
// there (WebAssembly). Exposed so that tests reach it on any processor.
uint64_t SumBytesPortable(const uint8_t* p, int32_t n);

class BoxSummer {
public:
    // `picture` must be larger than w2 x h2 in both directions (w2, h2 > 0); it must outlive this.
    BoxSummer(GrayView picture, int32_t w2, int32_t h2);

    // The weighted sums of output row oy, one per output column (w2 of them).
    void RowSums(int32_t oy, std::span<double> sums) const;

    // fy * fx, what each sum is divided by.
    double BoxWeight() const { return boxWeight_; }

private:
    GrayView picture_;
    int32_t w2_ = 0;
    double fy_ = 0;
    int64_t rowRadius_ = 0;
    double boxWeight_ = 0;
    bool wholeRuns_ = true;
    double sideTerm_[256] = {};
    double edgeRowTerm_[256] = {};
    double cornerTerm_[256] = {};
    std::vector<ColumnWindow> columns_;
    std::vector<bool> fourInside_;  // the windows of columns ox..ox+3 lie inside the picture
};

}  // namespace korvane::gray_detail
