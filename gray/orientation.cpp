#include "gray/orientation.h"

#include <algorithm>
#include <cstring>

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

// Places stored rows turned a quarter (orientations 5 to 8): the upright picture is height x width,
// and stored pixel (row r, column c) goes to upright row c (counted from the bottom when
// `columnsFromRight`) and upright column r (counted from the right when `rowsFromBottom`). Eight
// stored columns are taken at a time, one 8-byte read per stored row, and go to eight upright rows
// side by side, so that both the reads and the writes stay within a few cache lines.
void PlaceQuarterTurned(const uint8_t* rows, size_t first, size_t count, size_t w, size_t h, bool rowsFromBottom,
                        bool columnsFromRight, uint8_t* upright) {
    constexpr size_t kGroup = 8;
    const auto uprightRow = [&](size_t c) { return upright + (columnsFromRight ? w - 1 - c : c) * h; };
    const auto uprightColumn = [&](size_t i) { return rowsFromBottom ? h - 1 - (first + i) : first + i; };
    size_t c = 0;
    for (; c + kGroup <= w; c += kGroup) {
        uint8_t* out[kGroup];
        for (size_t k = 0; k < kGroup; ++k) out[k] = uprightRow(c + k);
        for (size_t i = 0; i < count; ++i) {
            uint8_t group[kGroup];
            std::memcpy(group, rows + i * w + c, kGroup);
            const size_t x = uprightColumn(i);
            for (size_t k = 0; k < kGroup; ++k) out[k][x] = group[k];
        }
    }
    for (; c < w; ++c) {
        uint8_t* out = uprightRow(c);
        for (size_t i = 0; i < count; ++i) out[uprightColumn(i)] = rows[i * w + c];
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

void PlaceStoredRows(const uint8_t* rows, size_t first, size_t count, size_t width, size_t height, int orientation,
                     uint8_t* upright) noexcept {
    // Stored rows become upright columns, left to right for 5 and 8, right to left for 6 and 7;
    // stored columns become upright rows, top down for 5 and 6, bottom up for 7 and 8.
    if (OrientationSwapsSides(orientation)) {
        PlaceQuarterTurned(rows, first, count, width, height, orientation == 6 || orientation == 7,
                           orientation == 7 || orientation == 8, upright);
        return;
    }
    // 2 mirrors left to right, 3 is a half turn, 4 mirrors top to bottom.
    const bool mirrored = orientation == 2 || orientation == 3;
    const bool upsideDown = orientation == 3 || orientation == 4;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* in = rows + i * width;
        uint8_t* out = upright + (upsideDown ? height - 1 - (first + i) : first + i) * width;
        if (mirrored) {
            std::reverse_copy(in, in + width, out);
        } else {
            std::memcpy(out, in, width);
        }
    }
}

}  // namespace korvane
