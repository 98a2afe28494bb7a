// 8-bit gray pictures: 0 is black, 255 white, one byte per pixel, top row first, rows of exactly
// `width` bytes with nothing between them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace korvane {

// A read-only look at a picture that somebody else owns.
struct GrayView {
    int32_t width = 0;
    int32_t height = 0;
    std::span<const uint8_t> pixels;  // width * height bytes
};

// A picture that owns its pixels.
struct GrayImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;  // width * height bytes

    GrayView View() const { return GrayView{width, height, pixels}; }
};

}  // namespace korvane
