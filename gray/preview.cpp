#include "gray/preview.h"

#include <algorithm>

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

std::optional<std::vector<uint8_t>> PreviewPixels(const std::array<PackedBitmapView, 2>& bitmaps, Reporter& reporter) {
    uint64_t pixels = 0;
    for (const PackedBitmapView& b : bitmaps) pixels += b.columns() * b.rowCount;
    if (pixels > kMostCanvasPixels) {
        reporter.Report(kUnableToPreviewLarge);
        return std::nullopt;
    }
    std::vector<uint8_t> out(static_cast<size_t>(pixels));
    uint8_t* at = out.data();
    for (const PackedBitmapView& b : bitmaps) {
        Draw(b, at, static_cast<size_t>(b.columns()));
        at += b.columns() * b.rowCount;
    }
    return out;
}

}  // namespace korvane
