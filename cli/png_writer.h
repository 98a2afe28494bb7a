#pragma once

#include <cstdint>
#include <vector>

namespace korvane::cli {

// An 8-bit grayscale PNG of the pixels (rows top first, `width` bytes each); empty when libpng or
// memory fails.
std::vector<uint8_t> EncodeGrayPng(uint32_t width, uint32_t height, const std::vector<uint8_t>& pixels);

}  // namespace korvane::cli
