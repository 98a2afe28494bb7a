#include "gray/preview.h"

#include <algorithm>
#include <cmath>

#include "base/messages.h"

namespace korvane {
namespace {

// Draws the bitmap into rows `stride` bytes apart from `out`.
void Draw(const PackedBitmapView& bitmap, uint8_t* out, size_t stride) {
    for (uint32_t y = 0; y < bitmap.rowCount; ++y) {
        uint8_t* row = out + size_t{y} * stride;
        for (uint32_t x = 0; x < bitmap.columns(); ++x) row[x] = LevelGray(bitmap.Level(x, y));
    }
}

}  // namespace

std::optional<GrayCanvas> PreviewCanvas(const std::array<PackedBitmapView, 2>& bitmaps, Reporter& reporter) {
    const PackedBitmapView& full = bitmaps[0];
    const PackedBitmapView& small = bitmaps[1];
    const uint64_t width = full.columns() + kPreviewGap + small.columns();
    const uint64_t height = std::max<uint64_t>({uint64_t{full.rowCount}, uint64_t{small.rowCount}, uint64_t{1}});
    if (width * height > kMostCanvasPixels || width > 0x7FFFFFFF) {
        reporter.Report(kUnableToPreviewLarge);
        return std::nullopt;
    }
    GrayCanvas canvas;
    canvas.width = static_cast<uint32_t>(width);
    canvas.height = static_cast<uint32_t>(height);
    canvas.pixels.assign(static_cast<size_t>(width * height), 255);
    Draw(full, canvas.pixels.data(), canvas.width);
    Draw(small, canvas.pixels.data() + full.columns() + kPreviewGap, canvas.width);
    return canvas;
}

uint64_t FitStep(uint64_t width, uint64_t height, uint32_t fitWidth, uint32_t fitHeight) {
    const double steps = std::ceil(std::max(static_cast<double>(width) / std::max(fitWidth, 1u),
                                            static_cast<double>(height) / std::max(fitHeight, 1u)));
    return std::max<uint64_t>(1, static_cast<uint64_t>(steps));
}

FittedPicture FitBitmap(const PackedBitmapView& bitmap, uint32_t fitWidth, uint32_t fitHeight) {
    const uint64_t width = bitmap.columns();
    const uint64_t height = bitmap.rowCount;
    const uint64_t step = FitStep(width, height, fitWidth, fitHeight);
    FittedPicture fitted;
    fitted.width = static_cast<uint32_t>(std::max<uint64_t>(1, (width + step - 1) / step));
    fitted.height = static_cast<uint32_t>(std::max<uint64_t>(1, (height + step - 1) / step));
    fitted.pixels.assign(size_t{fitted.width} * fitted.height, 255);
    if (width == 0 || height == 0) return fitted;
    if (step == 1) {
        Draw(bitmap, fitted.pixels.data(), fitted.width);
        return fitted;
    }
    // The levels are summed, two pixels a byte where a box holds both; a box's grays add up to
    // 240 for each pixel less 16 for each level.
    const size_t rowBytes = size_t{bitmap.groupsPerRow} * kBytesPerGroup;
    std::vector<uint64_t> levels(fitted.width);
    for (uint64_t top = 0; top < height; top += step) {
        const uint64_t bottom = std::min(height, top + step);
        std::fill(levels.begin(), levels.end(), 0);
        for (uint64_t y = top; y < bottom; ++y) {
            const uint8_t* row = bitmap.rows.data() + static_cast<size_t>(y) * rowBytes;
            uint64_t x = 0;
            for (uint32_t box = 0; box < fitted.width; ++box) {
                const uint64_t end = std::min(width, x + step);
                uint64_t sum = 0;
                if (x % 2 == 1 && x < end) sum += row[static_cast<size_t>(x++ / 2)] & 0x0F;
                for (; x + 1 < end; x += 2) {
                    const uint8_t byte = row[static_cast<size_t>(x / 2)];
                    sum += static_cast<uint64_t>(byte >> 4) + (byte & 0x0F);
                }
                if (x < end) sum += row[static_cast<size_t>(x++ / 2)] >> 4;
                levels[box] += sum;
            }
        }
        uint8_t* out = fitted.pixels.data() + static_cast<size_t>(top / step) * fitted.width;
        for (uint32_t box = 0; box < fitted.width; ++box) {
            const uint64_t count = (std::min(width, (box + 1) * step) - box * step) * (bottom - top);
            const uint64_t sum = 240 * count - 16 * levels[box];
            out[box] = static_cast<uint8_t>((2 * sum + count) / (2 * count));
        }
    }
    return fitted;
}

}  // namespace korvane
