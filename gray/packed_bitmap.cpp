#include "gray/packed_bitmap.h"

#include <string>

#include "base/byte_order.h"
#include "base/messages.h"
#include "gray/gray_image.h"

namespace korvane {
namespace {

std::nullopt_t Damaged(Reporter& reporter, const std::string& what) {
    reporter.Report(kUnableToReadGrayscalePayload, what);
    return std::nullopt;
}

PackedBitmapView ReadHeader(std::span<const uint8_t> bytes) {
    PackedBitmapView bitmap;
    bitmap.groupsPerRow = LoadBE32(bytes.data() + kBitmapGroupsAt);
    bitmap.rowCount = LoadBE32(bytes.data() + kBitmapRowsAt);
    return bitmap;
}

uint64_t RowBytes(const PackedBitmapView& bitmap) {
    return uint64_t{bitmap.groupsPerRow} * kBytesPerGroup * bitmap.rowCount;
}

// The full-size bitmap is a loaded picture: at least one pixel, within the pixel limit. Its groups
// hold the width rounded up to 8, so the narrowest width they can stand for is 7 columns fewer.
// Anything else never came from the writer, and would only make a preview allocate gigabytes.
// (The reduced copy of a very wide or tall picture may have no rows or no columns; its 160 x 160
// bound is checked on its own.)
bool FullHeaderPlausible(const PackedBitmapView& bitmap, Reporter& reporter) {
    const uint64_t narrowest = bitmap.groupsPerRow == 0 ? 0 : bitmap.columns() - (kPixelsPerGroup - 1);
    if (bitmap.groupsPerRow == 0 || bitmap.rowCount == 0 || !PictureWithinLimit(narrowest, bitmap.rowCount)) {
        Damaged(reporter, "the full-size bitmap's header (" + std::to_string(bitmap.groupsPerRow) + " groups x " +
                              std::to_string(bitmap.rowCount) + " rows) is no size a picture can have");
        return false;
    }
    return true;
}

// Takes one bitmap off the front of `rest`. `full`: the full-size picture, which has a size a
// loaded picture can have.
std::optional<PackedBitmapView> TakeBitmap(std::span<const uint8_t>& rest, const std::string& which, bool full,
                                           Reporter& reporter) {
    if (rest.size() < kBitmapHeaderSize) return Damaged(reporter, "the " + which + " bitmap's 8-byte header is cut short");
    PackedBitmapView bitmap = ReadHeader(rest);
    if (full && !FullHeaderPlausible(bitmap, reporter)) return std::nullopt;
    const uint64_t rowBytes = RowBytes(bitmap);
    const size_t remaining = rest.size() - kBitmapHeaderSize;
    if (rowBytes > remaining) {
        return Damaged(reporter, "the " + which + " bitmap (" + std::to_string(bitmap.groupsPerRow) + " groups x " +
                                     std::to_string(bitmap.rowCount) + " rows) needs " + std::to_string(rowBytes) +
                                     " bytes, " + std::to_string(remaining) + " remain");
    }
    bitmap.rows = rest.subspan(kBitmapHeaderSize, static_cast<size_t>(rowBytes));
    rest = rest.subspan(kBitmapHeaderSize + static_cast<size_t>(rowBytes));
    return bitmap;
}

}  // namespace

bool GrayscalePayloadCanBe(std::span<const uint8_t> head, uint64_t length, Reporter& reporter) {
    if (length > kMostGrayscalePayload) {
        Damaged(reporter, "its " + std::to_string(length) + " bytes are more than any picture's bitmaps take (" +
                              std::to_string(kMostGrayscalePayload) + ")");
        return false;
    }
    if (head.size() < kBitmapHeaderSize) return true;  // too short for a header: the split says so
    const PackedBitmapView full = ReadHeader(head);
    if (!FullHeaderPlausible(full, reporter)) return false;
    const uint64_t least = 2 * kBitmapHeaderSize + RowBytes(full);
    if (length < least || length > least + kMostReducedBitmapBytes) {
        Damaged(reporter, "the full-size bitmap (" + std::to_string(full.groupsPerRow) + " groups x " +
                              std::to_string(full.rowCount) + " rows) and a reduced copy take " +
                              std::to_string(least) + " to " + std::to_string(least + kMostReducedBitmapBytes) +
                              " bytes, not " + std::to_string(length));
        return false;
    }
    return true;
}

std::optional<std::array<PackedBitmapView, 2>> SplitGrayscalePayload(std::span<const uint8_t> payload,
                                                                     Reporter& reporter) {
    std::span<const uint8_t> rest = payload;
    const auto full = TakeBitmap(rest, "full-size", true, reporter);
    if (!full) return std::nullopt;
    const auto reduced = TakeBitmap(rest, "reduced", false, reporter);
    if (!reduced) return std::nullopt;
    if (!rest.empty()) return Damaged(reporter, std::to_string(rest.size()) + " bytes follow the two bitmaps");
    if (reduced->columns() > kReducedSideLimit || reduced->rowCount > kReducedSideLimit) {
        return Damaged(reporter, "the reduced bitmap is larger than 160 x 160");
    }
    return std::array<PackedBitmapView, 2>{*full, *reduced};
}

}  // namespace korvane
