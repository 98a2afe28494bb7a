// What the handheld shows of a picture: its two packed bitmaps drawn as gray pixels, one byte
// each, level k as gray 240 - 16k. The command line writes the side-by-side canvas as a PNG; the
// page draws each bitmap on a canvas of its own, shrunk to what it shows. Both draw with the same
// code, so the two agree pixel for pixel where nothing is shrunk.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/reporter.h"
#include "gray/packed_bitmap.h"

namespace korvane {

// Between the full-size bitmap and the reduced copy on the side-by-side canvas.
inline constexpr uint32_t kPreviewGap = 8;
// A preview is allocated whole, one byte a pixel: at most 2 GiB. A very narrow, very tall picture
// makes a canvas many times its own size (the gap and the reduced copy beside every row).
inline constexpr uint64_t kMostCanvasPixels = uint64_t{1} << 31;

struct GrayCanvas {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;  // rows top first, `width` bytes each
};

// Both bitmaps side by side on white: the full size at the left, the reduced copy kPreviewGap
// pixels to its right, tops aligned; at least one row. Nothing, with "Unable to preview a picture
// this large", when the canvas would pass kMostCanvasPixels.
std::optional<GrayCanvas> PreviewCanvas(const std::array<PackedBitmapView, 2>& bitmaps, Reporter& reporter);

// The least whole step, at least 1, by which a width x height picture shrinks to fit
// fitWidth x fitHeight (a fit of 0 counts as 1).
uint64_t FitStep(uint64_t width, uint64_t height, uint32_t fitWidth, uint32_t fitHeight);

// One bitmap drawn to fit `fitWidth` x `fitHeight` pixels of a screen (the page's): at its own
// size when it fits; else each box of step x step pixels, the least whole step that fits, becomes
// one pixel, their mean rounded half up (the boxes at the right and bottom edges hold what is
// left). Drawn a row of the bitmap at a time: nothing full-size is made.
struct FittedPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;  // rows top first, `width` bytes each
};
FittedPicture FitBitmap(const PackedBitmapView& bitmap, uint32_t fitWidth, uint32_t fitHeight);

}  // namespace korvane
