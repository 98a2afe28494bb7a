/*
 * Box sums gather in sums_ until a band of step_ rows is full or the picture ends; then their
 * means go into planes_ and the sums return to zero. nextRow_ steers this: it picks the band,
 * turns away rows past the end, and must equal height_ before Take gives a picture. Parts decoded
 * separately are joined by TakeRowsFrom, which copies the lower bands out of another thumbnail's
 * planes.
 */
#include "gray/thumbnail.h"

#include <algorithm>
#include <cstddef>
#include <new>

#include "gray/orientation.h"
#include "gray/preview.h"

namespace korvane {

size_t ColourThumbnail::StepFor(size_t width, size_t height, int orientation) const {
    // The limits apply to the upright picture: 4000 x 3000 stored on its side is measured as 3000
    // x 4000.
    const bool swapped = OrientationSwapsSides(orientation);
    return static_cast<size_t>(FitStep(swapped ? height : width, swapped ? width : height, fitWidth_, fitHeight_));
}

bool ColourThumbnail::Start(size_t width, size_t height, int orientation, size_t firstRow) noexcept {
    // They stay 0 until both buffers are sized, so after a false return AddRow, TakeRowsFrom and
    // Take do nothing.
    width_ = height_ = 0;
    step_ = StepFor(width, height, orientation);
    if (firstRow % step_ != 0 || firstRow >= height) return false;
    // Rounded up: width 10 at step 4 gives 3 columns, the last 2 pixels wide.
    columns_ = (width + step_ - 1) / step_;
    rows_ = (height + step_ - 1) / step_;
    try {
        sums_.assign(3 * columns_, 0);
        planes_.assign(3 * columns_ * rows_, 0);
    } catch (const std::bad_alloc&) {
        sums_ = {};
        planes_ = {};
        return false;
    }
    width_ = width;
    height_ = height;
    orientation_ = orientation;
    firstRow_ = nextRow_ = firstRow;
    return true;
}

bool ColourThumbnail::TakeRowsFrom(const uint8_t* planes, size_t size, size_t firstRow) noexcept {
    // A join inside a band is refused, because that band's pixels would still be in sums_.
    if (height_ == 0 || size != planes_.size() || firstRow != nextRow_ || firstRow % step_ != 0) return false;
    const size_t plane = columns_ * rows_;
    const size_t from = firstRow / step_ * columns_;
    for (size_t c = 0; c < 3; ++c) {
        std::copy(planes + c * plane + from, planes + (c + 1) * plane, planes_.begin() + ptrdiff_t(c * plane + from));
    }
    // Marks the picture as full: later rows are ignored.
    nextRow_ = height_;
    return true;
}

template <int Channels>
void ColourThumbnail::AddRow(const uint8_t* pixels) noexcept {
    if (nextRow_ >= height_) return;
    uint64_t* sum = sums_.data();
    for (size_t x = 0; x < width_; x += step_, sum += 3) {
        const uint8_t* p = pixels + x * Channels;
        const uint8_t* const end = pixels + std::min(width_, x + step_) * Channels;
        uint32_t r = 0, g = 0, b = 0;  // a row of one box: at most 255 x 65535 x 3
        for (; p < end; p += Channels) {
            r += p[0];
            if constexpr (Channels == 3) {
                g += p[1];
                b += p[2];
            }
        }
        sum[0] += r;
        sum[1] += Channels == 3 ? g : r;
        sum[2] += Channels == 3 ? b : r;
    }
    ++nextRow_;
    if (nextRow_ % step_ != 0 && nextRow_ != height_) return;
    // The band of rows is complete: its boxes' means, rounded half up.
    const size_t row = (nextRow_ - 1) / step_;
    // The last band may be short: with height 10 and step 4 it is row 2, 10 - 8 = 2 high.
    const uint64_t tall = nextRow_ - row * step_;
    const size_t plane = columns_ * rows_;
    for (size_t box = 0; box < columns_; ++box) {
        const uint64_t count = (std::min(width_, (box + 1) * step_) - box * step_) * tall;
        for (size_t c = 0; c < 3; ++c) {
            uint64_t& s = sums_[3 * box + c];
            // A sum of 10 over 4 pixels gives (20 + 4) / 8 = 3.
            planes_[c * plane + row * columns_ + box] = static_cast<uint8_t>((2 * s + count) / (2 * count));
            s = 0;
        }
    }
}

void ColourThumbnail::AddRgbRow(const uint8_t* rgb) noexcept { AddRow<3>(rgb); }

void ColourThumbnail::AddGrayRow(const uint8_t* gray) noexcept { AddRow<1>(gray); }

ColourThumbnail::Picture ColourThumbnail::Take() const {
    Picture picture;
    if (height_ == 0 || firstRow_ != 0 || nextRow_ != height_) return picture;
    const bool swapped = OrientationSwapsSides(orientation_);
    picture.width = static_cast<uint32_t>(swapped ? rows_ : columns_);
    picture.height = static_cast<uint32_t>(swapped ? columns_ : rows_);
    picture.sourceWidth = static_cast<uint32_t>(swapped ? height_ : width_);
    picture.sourceHeight = static_cast<uint32_t>(swapped ? width_ : height_);
    const size_t plane = columns_ * rows_;
    std::vector<uint8_t> upright(plane);
    // Filling with 255 sets alpha, since the loop below writes just the first three bytes of each
    // pixel.
    picture.rgba.assign(4 * plane, 255);
    for (size_t c = 0; c < 3; ++c) {
        PlaceStoredRows(planes_.data() + c * plane, 0, rows_, columns_, rows_, orientation_, upright.data());
        for (size_t i = 0; i < plane; ++i) picture.rgba[4 * i + c] = upright[i];
    }
    return picture;
}

}  // namespace korvane
