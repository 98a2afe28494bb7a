// PNG files written by libpng: the preview's gray pictures and the icon theme's colour ones.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace korvane {

// The samples of a pixel, 8 bits each, in this order.
enum class PngPixels { kGray = 1, kRgba = 4 };

// A PNG of the pixels (rows top first, width x the pixel's samples bytes each); empty when the
// sizes do not match, or libpng or memory fails, with libpng's text in `problem` when it gave one.
std::vector<uint8_t> EncodePng(uint32_t width, uint32_t height, PngPixels layout, std::span<const uint8_t> pixels,
                               std::string& problem);

}  // namespace korvane
