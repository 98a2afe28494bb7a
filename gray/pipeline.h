// From an 8-bit gray picture to the handheld's 4-bit packed bitmap: contrast stretch, dithering to
// 15 gray levels by error diffusion, packing two pixels to a byte, and reduction of large pictures
// to fit within 160 by 160 pixels. The arithmetic (double precision, truncation, arithmetic right
// shifts, the order of operations) is part of the format: the handheld's pictures depend on it bit
// for bit.
//
// Functions that allocate may throw std::bad_alloc; callers that report errors catch it. Sizes that
// do not match (negative sides, a pixel count other than width x height, an output of the wrong
// length) are the caller's mistake: they are asserted, not reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "gray/gray_image.h"

namespace korvane {

// Spreads the picture's values over 0..255: floor((v - lo) * (255.0 / (hi - lo))).
std::vector<uint8_t> StretchContrast(std::span<const uint8_t> pixels);

// Error diffusion to level indices 0..14 (index k stands for the gray 240 - 16k).
std::vector<uint8_t> DitherToLevels(int32_t width, int32_t height, std::span<const uint8_t> stretched);

// Length in bytes of the packed bitmap (gray/packed_bitmap.h) of a width x height picture:
// 8 + 4 * ceil(width / 8) * height.
size_t PackedGray4Length(int32_t width, int32_t height);

// Stretches, dithers and packs the picture into `out`, which must be exactly
// PackedGray4Length(width, height) bytes. Works row by row: no full-size working buffer.
void PackGray4Into(GrayView picture, std::span<uint8_t> out);

// The same, into a new buffer.
std::vector<uint8_t> PackGray4(GrayView picture);

// The reduced picture, both sides at most 160. A picture that already fits comes back as itself
// (the very same pixels, no copy); otherwise the reduced pixels are put in `storage` and the
// returned view looks at them.
GrayView ReduceToFit(GrayView picture, std::vector<uint8_t>& storage);

}  // namespace korvane
