// Reading a "GrayscaleFile2" payload back: two packed 4-bit bitmaps, full size then reduced, each
// behind a big-endian header of its groups per row (8 pixels each) and its row count.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace korvane {

struct PackedBitmapView {
    uint32_t groupsPerRow = 0;
    uint32_t rowCount = 0;
    std::span<const uint8_t> rows;  // rowCount rows of 4 * groupsPerRow bytes

    uint64_t columns() const { return uint64_t{groupsPerRow} * 8; }
    size_t length() const { return 8 + rows.size(); }
    // Level index (0 lightest .. 15) of one pixel.
    uint8_t Level(uint32_t x, uint32_t y) const {
        const uint8_t byte = rows[size_t{y} * groupsPerRow * 4 + x / 2];
        return (x % 2 == 0) ? static_cast<uint8_t>(byte >> 4) : static_cast<uint8_t>(byte & 0x0F);
    }
};

// Splits the payload into its two bitmaps; on a payload whose sizes do not add up, sets
// `problem` and returns nothing.
std::optional<std::array<PackedBitmapView, 2>> SplitGrayscalePayload(std::span<const uint8_t> payload,
                                                                     std::string& problem);

// The gray the handheld shows for a level index: 240 - 16k.
inline uint8_t LevelGray(uint8_t level) { return static_cast<uint8_t>(240 - 16 * (level & 0x0F)); }

}  // namespace korvane
