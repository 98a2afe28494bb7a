#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvane::cli {

// An 8-bit grayscale PNG of the pixels (rows top first, `width` bytes each); empty when libpng or
// memory fails, with libpng's text in `problem` when it gave one.
std::vector<uint8_t> EncodeGrayPng(uint32_t width, uint32_t height, const std::vector<uint8_t>& pixels,
                                   std::string& problem);

}  // namespace korvane::cli
