// Pieces shared by the dithering code and the streaming packer: the 15 gray levels, the nearest
// level of every clamped value (found by the level search itself, once, at compile time), the
// error that each choice leaves, and the stretch table of one picture.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <span>

namespace korvane::gray_detail {

// Level k stands for the gray 240 - 16k. Entry 15 (black) is never chosen.
inline constexpr std::array<uint8_t, 16> kLevels = [] {
    std::array<uint8_t, 16> levels{};
    for (int k = 0; k < 16; ++k) levels[k] = static_cast<uint8_t>(240 - 16 * k);
    return levels;
}();

// The search over levels 0..14: strictly smaller squared distance wins, so on a tie the first,
// lighter level stays (24 gives 13, not 14).
constexpr int NearestLevel(int c) {
    int best = 0;
    int bestDistance = 16581376;
    for (int k = 0; k < 15; ++k) {
        const int d = c - kLevels[k];
        if (d * d < bestDistance) {
            bestDistance = d * d;
            best = k;
        }
    }
    return best;
}

struct LevelChoice {
    std::array<uint8_t, 256> index{};  // nearest level of each clamped value 0..255
    std::array<int8_t, 256> error{};   // value minus that level, -16..15
};

inline constexpr LevelChoice kLevelChoice = [] {
    LevelChoice t;
    for (int c = 0; c < 256; ++c) {
        const int k = NearestLevel(c);
        t.index[c] = static_cast<uint8_t>(k);
        t.error[c] = static_cast<int8_t>(c - kLevels[k]);
    }
    return t;
}();

constexpr int ClampByte(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// The share of a row's first or second pixel that goes down to the next row's first pixel:
// five eighths of what the right neighbour did not get, rounded toward minus infinity.
constexpr int32_t DownShare(int32_t error, int32_t half) { return (5 * (error - half)) >> 3; }

// Lowest and highest value of the picture; 255 and 0 when it has no pixels.
struct ValueRange {
    int lo = 255;
    int hi = 0;
};
ValueRange ScanRange(std::span<const uint8_t> pixels);

// The same without SSE2, as WebAssembly scans; exposed so that tests reach it on any processor.
ValueRange ScanRangePortable(std::span<const uint8_t> pixels);

// The stretched value of every v in lo..hi: floor((v - lo) * (255.0 / (hi - lo))). A picture of
// one value has no factor and keeps its values.
inline std::array<uint8_t, 256> StretchTable(ValueRange range) {
    std::array<uint8_t, 256> table{};
    for (int v = 0; v < 256; ++v) table[v] = static_cast<uint8_t>(v);
    if (range.hi <= range.lo) return table;
    const double factor = 255.0 / (range.hi - range.lo);
    for (int v = range.lo; v <= range.hi; ++v) {
        table[v] = static_cast<uint8_t>(std::floor(static_cast<double>(v - range.lo) * factor));
    }
    return table;
}

}  // namespace korvane::gray_detail
