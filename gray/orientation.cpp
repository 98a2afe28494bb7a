#include "gray/orientation.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace korvane {
namespace {

constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;

// The TIFF structure inside the Exif block, in its own byte order; every read is checked.
struct Tiff {
    std::span<const uint8_t> bytes;
    bool bigEndian = false;

    bool Has(uint64_t at, uint64_t size) const { return at <= bytes.size() && size <= bytes.size() - at; }
    uint16_t U16(size_t at) const {
        return static_cast<uint16_t>(bigEndian ? bytes[at] << 8 | bytes[at + 1] : bytes[at] | bytes[at + 1] << 8);
    }
    uint32_t U32(size_t at) const {
        const uint32_t a = U16(at), b = U16(at + 2);
        return bigEndian ? a << 16 | b : b << 16 | a;
    }
};

// Copies the picture turned a quarter (orientations 5 to 8): the output is height x width, and
// output pixel (x, y) comes from stored row x (counted from the bottom when `rowsFromBottom`) and
// stored column y (counted from the right when `columnsFromRight`). Works in square tiles, so that
// the column walk through the stored picture stays in the cache.
void QuarterTurn(const GrayImage& in, std::vector<uint8_t>& out, bool rowsFromBottom, bool columnsFromRight) {
    constexpr size_t kTile = 64;
    const size_t w = static_cast<size_t>(in.width), h = static_cast<size_t>(in.height);
    const uint8_t* src = in.pixels.data();
    uint8_t* dst = out.data();
    for (size_t y0 = 0; y0 < w; y0 += kTile) {
        const size_t y1 = std::min(w, y0 + kTile);
        for (size_t x0 = 0; x0 < h; x0 += kTile) {
            const size_t x1 = std::min(h, x0 + kTile);
            for (size_t y = y0; y < y1; ++y) {
                const size_t column = columnsFromRight ? w - 1 - y : y;
                uint8_t* row = dst + y * h;
                for (size_t x = x0; x < x1; ++x) {
                    const size_t storedRow = rowsFromBottom ? h - 1 - x : x;
                    row[x] = src[storedRow * w + column];
                }
            }
        }
    }
}

}  // namespace

int ExifOrientation(std::span<const uint8_t> app1) noexcept {
    constexpr uint8_t kExif[] = {'E', 'x', 'i', 'f', 0, 0};
    if (app1.size() < sizeof kExif || std::memcmp(app1.data(), kExif, sizeof kExif) != 0) return 0;
    Tiff tiff{app1.subspan(sizeof kExif)};
    if (!tiff.Has(0, 8)) return 1;
    if (tiff.bytes[0] == 'M' && tiff.bytes[1] == 'M') {
        tiff.bigEndian = true;
    } else if (tiff.bytes[0] != 'I' || tiff.bytes[1] != 'I') {
        return 1;
    }
    if (tiff.U16(2) != 42) return 1;
    const uint32_t directory = tiff.U32(4);
    if (!tiff.Has(directory, 2)) return 1;
    const uint16_t entries = tiff.U16(directory);
    for (uint32_t i = 0; i < entries; ++i) {
        const uint64_t entry = uint64_t{directory} + 2 + uint64_t{12} * i;
        if (!tiff.Has(entry, 12)) return 1;
        const size_t at = static_cast<size_t>(entry);
        if (tiff.U16(at) != kOrientationTag) continue;
        const uint16_t type = tiff.U16(at + 2);
        if (tiff.U32(at + 4) != 1) return 1;  // one value, held in the entry itself
        const uint32_t value = type == kTypeShort ? tiff.U16(at + 8) : type == kTypeLong ? tiff.U32(at + 8) : 0;
        return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
    }
    return 1;
}

bool TurnUpright(GrayImage& image, int orientation) noexcept {
    const size_t w = static_cast<size_t>(image.width), h = static_cast<size_t>(image.height);
    uint8_t* p = image.pixels.data();
    switch (orientation) {
        case 2:  // mirrored left to right
            for (size_t y = 0; y < h; ++y) std::reverse(p + y * w, p + (y + 1) * w);
            return true;
        case 3:  // a half turn
            std::reverse(p, p + w * h);
            return true;
        case 4:  // mirrored top to bottom
            for (size_t y = 0; y < h / 2; ++y) std::swap_ranges(p + y * w, p + (y + 1) * w, p + (h - 1 - y) * w);
            return true;
        case 5:
        case 6:
        case 7:
        case 8:
            break;
        default:
            return true;
    }
    std::vector<uint8_t> turned;
    try {
        turned.resize(w * h);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Stored rows become columns, left to right for 5 and 8, right to left for 6 and 7; stored
    // columns become rows, top down for 5 and 6, bottom up for 7 and 8.
    QuarterTurn(image, turned, orientation == 6 || orientation == 7, orientation == 7 || orientation == 8);
    image.pixels.swap(turned);
    std::swap(image.width, image.height);
    return true;
}

}  // namespace korvane
