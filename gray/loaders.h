// Picture loaders: BMP, JPEG, PNG, GIF, WebP and HEIF (HEIC, AVIF) files read as 8-bit gray pictures. Colour becomes
// gray by the plain mean (r + g + b) / 3 with the remainder dropped; transparent pixels are laid
// over white first (gray/picture.h). A loader that fails tells the reporter one "Unable to ..."
// message (with the library's own text as the detail when the library gave up) and returns
// nothing; it never reads or writes outside a buffer. gray/picture.h chooses the loader for a file.
//
// Each loader works out from the header what its decode will hold at once (the file in memory
// counted) and refuses a picture past kPictureMemoryBudget (gray/gray_image.h) before it allocates
// it. Once `cancel` (if given) is set, a loader stops at its next row and returns nothing without
// a word.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/reporter.h"
#include "gray/gray_image.h"

namespace korvane {

class ColourThumbnail;

std::optional<GrayImage> ReadBmpGray(const std::string& path, Reporter& reporter);
std::optional<GrayImage> ReadJpegGray(const std::string& path, Reporter& reporter);

// The same loaders over a file already in memory (fuzzing, previews, tests).
std::optional<GrayImage> ReadBmpGrayFromMemory(std::span<const uint8_t> file, Reporter& reporter,
                                               const std::atomic<bool>* cancel = nullptr);
// A JPEG also fills `thumbnail`, when given, from the rows it decodes (gray/thumbnail.h).
std::optional<GrayImage> ReadJpegGrayFromMemory(std::span<const uint8_t> file, Reporter& reporter,
                                                const std::atomic<bool>* cancel = nullptr,
                                                ColourThumbnail* thumbnail = nullptr);

// A JPEG decoded in parts, by several of the page's workers at once. Rows are counted as the file
// stores them, before the picture is turned upright (gray/orientation.h).
struct JpegLayout {
    uint32_t width = 0, height = 0;  // as stored
    int orientation = 1;
    bool rowByRow = false;  // decoded a row of blocks at a time (not progressive): a part skipped is cheap
};
// The layout from the file's header; nothing when the loader would not read it.
std::optional<JpegLayout> ReadJpegLayout(std::span<const uint8_t> file);

// Stored rows `first` to `first + count - 1` (to the last row when `count` reaches past it), the
// rows above skipped: with `upright`, turned into their places in the full-size upright picture
// (the rest of it zero, for the other parts to fill with PlaceStoredRows); otherwise a picture of
// those rows alone, as stored. `thumbnail`, when given, gets those rows. The pixels are the very
// ones the whole decode gives.
struct JpegPart {
    size_t first = 0;
    size_t count = SIZE_MAX;
    bool upright = true;
};
std::optional<GrayImage> ReadJpegPartFromMemory(std::span<const uint8_t> file, const JpegPart& part, Reporter& reporter,
                                                ColourThumbnail* thumbnail = nullptr);

// Formats that are only read from memory (ReadPictureGray reads their files).
std::optional<GrayImage> ReadPngGrayFromMemory(std::span<const uint8_t> file, Reporter& reporter,
                                               const std::atomic<bool>* cancel = nullptr);
std::optional<GrayImage> ReadGifGrayFromMemory(std::span<const uint8_t> file, Reporter& reporter,
                                               const std::atomic<bool>* cancel = nullptr);
std::optional<GrayImage> ReadWebpGrayFromMemory(std::span<const uint8_t> file, Reporter& reporter,
                                                const std::atomic<bool>* cancel = nullptr);
// HEIC and AVIF: gray is the picture's luma rather than the mean (gray/heif_reader.cpp says why).
std::optional<GrayImage> ReadHeifGrayFromMemory(std::span<const uint8_t> file, Reporter& reporter);

// The loaders' colour-to-gray step for one row: gray[x] = (r + g + b) / 3, remainder dropped, for
// the pixel at rgb[3x], rgb[3x + 1], rgb[3x + 2]; `rgb` holds at least 3 * gray.size() bytes.
// Runs 16 pixels at a time where the processor allows; the result is the same either way.
void MeanOfRgbRow(std::span<const uint8_t> rgb, std::span<uint8_t> gray);

}  // namespace korvane
