// Any picture file as an 8-bit gray picture: the format is told by the file's first bytes, and only
// when they name none of the formats read here by the path (".jpg" in any letter case for JPEG,
// everything else BMP), which is how pictures were always chosen.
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

enum class PictureFormat { kBmp, kJpeg, kPng, kGif, kWebp };

// JPEG FF D8 FF, BMP "BM", PNG's eight-byte signature, "GIF87a" or "GIF89a", "RIFF" + 4 bytes +
// "WEBP"; otherwise JPEG for a path ending in ".jpg" and BMP for every other path.
PictureFormat PictureFormatOf(std::span<const uint8_t> head, std::string_view path);

// The most bytes PictureFormatOf looks at.
inline constexpr size_t kPictureHeadSize = 12;

// True when the last four characters of the path are ".jpg" in any letter case.
bool EndsWithJpg(std::string_view path);

// Reads the picture at `path` with the loader its first bytes call for. A path that cannot be
// opened gives "Unable to open input image"; everything else is the loader's to say. Once `cancel`
// (if given) is set, reading the file or decoding it stops at its next step
// (a block of the file, a row of the picture) and nothing is reported.
std::optional<GrayImage> ReadPictureGray(const std::string& path, Reporter& reporter,
                                         const std::atomic<bool>* cancel = nullptr);

// The same for a file already in memory; `path` is only consulted when the bytes name no format.
std::optional<GrayImage> ReadPictureGrayFromMemory(std::span<const uint8_t> file, std::string_view path,
                                                   Reporter& reporter, const std::atomic<bool>* cancel = nullptr);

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
