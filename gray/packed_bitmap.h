// The packed 4-bit grayscale bitmap as stored (docs/FORMAT.md): an 8-byte header of two big-endian
// 32-bit numbers, the groups of 8 pixels per row and the row count, then the rows, top row first,
// each 4 bytes per group. A byte holds two pixels' level indices, the left one in the high nibble;
// the rest of a row is zero, and an odd width's last pixel is not stored. A "GrayscaleFile2"
// payload is two such bitmaps back to back: the full-size picture, then the copy reduced to fit
// 160 x 160.
//
// The writer is PackGray4Into (gray/pipeline.h); the reader is here. Both use these offsets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "base/reporter.h"
#include "gray/gray_image.h"

namespace korvane {

inline constexpr size_t kBitmapGroupsAt = 0;    // big-endian: groups of 8 pixels per row
inline constexpr size_t kBitmapRowsAt = 4;      // big-endian: row count
inline constexpr size_t kBitmapHeaderSize = 8;  // the rows follow
inline constexpr size_t kPixelsPerGroup = 8;
inline constexpr size_t kBytesPerGroup = 4;
// The reduced copy fits within this many pixels each way.
inline constexpr uint32_t kReducedSideLimit = 160;

struct PackedBitmapView {
    uint32_t groupsPerRow = 0;
    uint32_t rowCount = 0;
    std::span<const uint8_t> rows;  // rowCount rows of kBytesPerGroup * groupsPerRow bytes

    uint64_t columns() const { return uint64_t{groupsPerRow} * kPixelsPerGroup; }
    size_t length() const { return kBitmapHeaderSize + rows.size(); }
    // Level index (0 lightest .. 15) of one pixel.
    uint8_t Level(uint32_t x, uint32_t y) const {
        const uint8_t byte = rows[size_t{y} * groupsPerRow * kBytesPerGroup + x / 2];
        return (x % 2 == 0) ? static_cast<uint8_t>(byte >> 4) : static_cast<uint8_t>(byte & 0x0F);
    }
};

// The largest "GrayscaleFile2" payload the writer makes: a picture one pixel wide and as tall as the
// pixel limit allows, one group a row, and a reduced copy of at most 160 x 160. Anything larger
// never came from the writer, and is refused before it is kept.
inline constexpr uint64_t kMostReducedBitmapBytes = kReducedSideLimit / kPixelsPerGroup * kBytesPerGroup * kReducedSideLimit;
inline constexpr uint64_t kMostGrayscalePayload =
    2 * kBitmapHeaderSize + kMaxPicturePixels * kBytesPerGroup + kMostReducedBitmapBytes;

// Whether a payload of `length` bytes in all that starts with `head` can be a "GrayscaleFile2"
// payload, told from its first bytes (the full-size bitmap's header) before the rest is read and
// kept: its length must be what a picture of that size needs. Reports as SplitGrayscalePayload
// does when it cannot.
bool GrayscalePayloadCanBe(std::span<const uint8_t> head, uint64_t length, Reporter& reporter);

// Splits a "GrayscaleFile2" payload into its two bitmaps, full size first. On a payload whose
// sizes do not add up, reports "Unable to read the grayscale payload" with what is wrong as the
// detail, and returns nothing.
std::optional<std::array<PackedBitmapView, 2>> SplitGrayscalePayload(std::span<const uint8_t> payload,
                                                                     Reporter& reporter);

// The gray the handheld shows for a level index: 240 - 16k.
inline uint8_t LevelGray(uint8_t level) { return static_cast<uint8_t>(240 - 16 * (level & 0x0F)); }

}  // namespace korvane
