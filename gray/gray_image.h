// 8-bit gray pictures: 0 is black, 255 white, one byte per pixel, top row first, rows of exactly
// `width` bytes with nothing between them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace korvane {

// The most bytes a picture read from a stream (a pipe, a device) may hold: an endless device such
// as /dev/zero would otherwise be read until memory runs out.
inline constexpr size_t kMaxPictureStreamBytes = size_t{256} << 20;

// The most pixels a picture may have: 2^28, the most that a picture stream of
// kMaxPictureStreamBytes can carry at one byte per pixel. Every loader refuses a larger picture
// from its header, before it allocates anything, so that a small file that claims a huge picture
// (a GIF's logical screen, a PNG with almost no image data) cannot take gigabytes. A picture this
// size is also far within the 32-bit counts the rest of the program keeps sizes in.
inline constexpr uint64_t kMaxPicturePixels = uint64_t{kMaxPictureStreamBytes};

// True when a picture of width x height pixels is within kMaxPicturePixels.
inline bool PictureWithinLimit(uint64_t width, uint64_t height) {
    return width <= kMaxPicturePixels && height <= kMaxPicturePixels && width * height <= kMaxPicturePixels;
}

// The most memory one picture's decode may hold at once, in bytes: the file's bytes in memory, the
// gray picture the loader hands over, and whatever its decoder keeps meanwhile (libpng's rows,
// libjpeg's coefficients, libwebp's colour picture). Each loader works out its need from the header
// before it allocates anything and refuses a picture past this budget, so that no few bytes can
// make the program take gigabytes. 768 MiB keeps `korvane convert` under 1 GiB for every picture it
// accepts: the rest covers the program itself and the packing that follows the decode (the gray
// picture, at most 256 MiB, and its packed bitmap, half that). A baseline JPEG, a GIF, an 8-bit
// PNG of ordinary width or a palette BMP needs little besides its file and the gray picture, so
// each fits up to the pixel limit; what is refused is a picture whose decoder would keep several
// times the gray picture: a progressive colour JPEG past 110 to 200 million pixels (by its
// sampling), a lossy WebP past 80 to 200 million (with or without alpha), a lossless WebP past
// about 90 million, a 24-bit BMP past 200 million.
inline constexpr uint64_t kPictureMemoryBudget = uint64_t{768} << 20;

// True when a decode that needs `bytes` of memory fits kPictureMemoryBudget.
inline bool DecodeWithinBudget(uint64_t bytes) { return bytes <= kPictureMemoryBudget; }

// The detail that goes with "Unable to read input image" for a picture past the limit:
// "picture too large: W x H".
std::string PictureTooLargeDetail(uint64_t width, uint64_t height);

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
