/*
 * Cuts one payload buffer into two bitmaps by consuming it from the front: TakeBitmap reads a
 * header, checks it against the bytes left and advances the shared `rest` span, so the second call
 * starts where the first stopped. The views borrow the payload's memory and copy nothing, so the
 * payload must outlive them.
 */
#include "convert/grayscale_payload.h"

namespace korvane {
namespace {

uint32_t BE32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

std::optional<PackedBitmapView> TakeBitmap(std::span<const uint8_t>& rest, const char* which, std::string& problem) {
    if (rest.size() < 8) {
        problem = std::string("the ") + which + " bitmap's 8-byte header is cut short";
        return std::nullopt;
    }
    PackedBitmapView bitmap;
    bitmap.groupsPerRow = BE32(rest.data());
    bitmap.rowCount = BE32(rest.data() + 4);
    const uint64_t rowBytes = uint64_t{bitmap.groupsPerRow} * 4 * bitmap.rowCount;
    // Subtracting the 8 cannot wrap, because a shorter `rest` has already returned above.
    if (rowBytes > rest.size() - 8) {
        problem = std::string("the ") + which + " bitmap (" + std::to_string(bitmap.groupsPerRow) + " groups x " +
                  std::to_string(bitmap.rowCount) + " rows) needs " + std::to_string(rowBytes) + " bytes, " +
                  std::to_string(rest.size() - 8) + " remain";
        return std::nullopt;
    }
    bitmap.rows = rest.subspan(8, static_cast<size_t>(rowBytes));
    rest = rest.subspan(8 + static_cast<size_t>(rowBytes));
    return bitmap;
}

}  // namespace

std::optional<std::array<PackedBitmapView, 2>> SplitGrayscalePayload(std::span<const uint8_t> payload,
                                                                     std::string& problem) {
    std::span<const uint8_t> rest = payload;
    const auto full = TakeBitmap(rest, "full-size", problem);
    if (!full) return std::nullopt;
    const auto reduced = TakeBitmap(rest, "reduced", problem);
    if (!reduced) return std::nullopt;
    // The two sizes must account for the whole payload: even one leftover byte refuses it.
    if (!rest.empty()) {
        problem = std::to_string(rest.size()) + " bytes follow the two bitmaps";
        return std::nullopt;
    }
    // 20 groups give 160 columns and pass, 21 give 168 and fail. The full-size bitmap has no such
    // limit here.
    if (reduced->columns() > 160 || reduced->rowCount > 160) {
        problem = "the reduced bitmap is larger than 160 x 160";
        return std::nullopt;
    }
    return std::array<PackedBitmapView, 2>{*full, *reduced};
}

}  // namespace korvane
