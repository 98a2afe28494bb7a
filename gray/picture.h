// Any picture file as an 8-bit gray picture: the format is told by the file's first bytes, and only
// when they name none of the formats read here by what the caller knows of the file (its name, by
// FormatByName, is how pictures were always chosen). The bytes may come from anywhere (a pipe, a
// browser's file kept under a name of its own), so nothing here looks at a path for the format.
//
// Also what the loaders share: the file read, sizing the gray picture, and laying transparent
// pixels over white.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_buffer.h"
#include "base/messages.h"
#include "base/reporter.h"
#include "gray/gray_image.h"

namespace korvane {

class ColourThumbnail;

enum class PictureFormat { kBmp, kJpeg, kPng, kGif, kWebp, kHeif };

// The format a file's name calls for, where its first bytes name none: JPEG when the last four
// characters are ".jpg" in any letter case, BMP for every other name.
PictureFormat FormatByName(std::string_view fileName);

// JPEG FF D8 FF, BMP "BM", PNG's eight-byte signature, "GIF87a" or "GIF89a", "RIFF" + 4 bytes +
// "WEBP", an ISO media file whose first box is an "ftyp" naming a HEIF brand (as its major brand
// or among the first compatible ones: "heic", "heix", "heim", "heis", "hevc", "hevx", "mif1",
// "msf1", "avif", "avis"); otherwise `unnamed`.
PictureFormat PictureFormatOf(std::span<const uint8_t> head, PictureFormat unnamed);

// The most bytes PictureFormatOf looks at: an ftyp box's size, type, major brand, minor version
// and up to eight compatible brands.
inline constexpr size_t kPictureHeadSize = 48;

// Reads the picture at `path` with the loader its first bytes call for (`unnamed` when they name
// none). A path that cannot be opened gives "Unable to open input image"; everything else is the
// loader's to say. Once `cancel` (if given) is set, reading the file or decoding it stops at its next
// step (a block of the file, a row of the picture) and nothing is reported. A JPEG also fills
// `thumbnail`, when given, with its colours as it is decoded (gray/thumbnail.h); the other
// formats leave it empty.
std::optional<GrayImage> ReadPictureGray(const std::string& path, PictureFormat unnamed, Reporter& reporter,
                                         const std::atomic<bool>* cancel = nullptr,
                                         ColourThumbnail* thumbnail = nullptr);

// The same for a file already in memory.
std::optional<GrayImage> ReadPictureGrayFromMemory(std::span<const uint8_t> file, PictureFormat unnamed,
                                                   Reporter& reporter, const std::atomic<bool>* cancel = nullptr,
                                                   ColourThumbnail* thumbnail = nullptr);

// ---- for the loaders ----

// True once `cancel` is given and set: the loader stops where it is and reports nothing.
inline bool CancelRequested(const std::atomic<bool>* cancel) {
    return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

// Reads the whole file at `path` for a loader. A regular file is read by its size; a stream that is
// no regular file (a pipe, a device, a file under /proc that says its size is 0) is read to its end,
// and refused with "Unable to read input image" once it holds more than kMaxPictureStreamBytes
// (gray/gray_image.h), so that an endless device such as /dev/zero (which reads as a BMP header of
// zeros forever) is not read until memory runs out.
std::optional<ByteBuffer> ReadPictureFile(const std::string& path, Reporter& reporter,
                                          const std::atomic<bool>* cancel = nullptr);

// Sizes `image` to width x height bytes (both at least 1, PictureWithinLimit, which the caller has
// checked). False when the memory cannot be had; never throws, so it may run between a
// C library's setjmp and its longjmp.
bool SizeGrayImage(GrayImage& image, uint32_t width, uint32_t height) noexcept;

// A colour channel c with opacity a (0 transparent, 255 opaque) laid over white:
// (c * a + 255 * (255 - a) + 127) / 255, remainder dropped. Opaque gives c, transparent 255.
inline uint8_t OverWhite(unsigned c, unsigned a) {
    return static_cast<uint8_t>((c * a + 255 * (255 - a) + 127) / 255);
}

// One row of gray-and-alpha pairs: gray[x] = OverWhite(g, a).
void GrayAlphaRowOverWhite(std::span<const uint8_t> ga, std::span<uint8_t> gray);

// One row of red, green, blue, alpha: each channel over white, then the truncated mean of the three.
void MeanOfRgbaRowOverWhite(std::span<const uint8_t> rgba, std::span<uint8_t> gray);

// The gray of one palette entry with its opacity: the truncated mean of the three channels, each
// laid over white first.
inline uint8_t PaletteGray(unsigned r, unsigned g, unsigned b, unsigned a) {
    return static_cast<uint8_t>((OverWhite(r, a) + OverWhite(g, a) + OverWhite(b, a)) / 3u);
}

}  // namespace korvane
