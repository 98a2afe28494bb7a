// Photos stored sideways: cameras and phones write the pixels as the sensor read them and say in
// the Exif orientation tag (0x0112) how to turn them upright. Values, as the tag's definition
// words them (where the stored picture's first row and first column belong):
//   1 top, left (as stored)         2 top, right (mirrored)
//   3 bottom, right (half turn)     4 bottom, left (upside down mirrored)
//   5 left, top (mirrored along the main diagonal)
//   6 right, top (a quarter turn clockwise shows it upright)
//   7 right, bottom (mirrored along the other diagonal)
//   8 left, bottom (a quarter turn counter-clockwise shows it upright)
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "gray/gray_image.h"

namespace korvane {

// The orientation in one APP1 segment's data (the bytes after its length): 0 when the segment is
// no Exif block, otherwise 1 to 8 from tag 0x0112 of the first image file directory, and 1 when
// the block has no such tag or cannot be read. Either byte order; nothing outside `app1` is read.
int ExifOrientation(std::span<const uint8_t> app1) noexcept;

// True when a picture stored with `orientation` stands upright with its sides swapped (5 to 8).
inline bool OrientationSwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

// Puts `count` stored rows, rows first to first + count - 1 of a picture stored `width` x `height`
// pixels, in their places in `upright`, the upright picture of one byte a pixel (height x width
// for orientations 5 to 8, otherwise width x height); 1 and values outside 2 to 8 leave the rows as
// stored. `rows` holds the stored rows one after another, `width` bytes each. A decoder hands over
// the picture a strip of rows at a time, so that no second full-size copy is ever needed to turn it.
void PlaceStoredRows(const uint8_t* rows, size_t first, size_t count, size_t width, size_t height, int orientation,
                     uint8_t* upright) noexcept;

}  // namespace korvane
