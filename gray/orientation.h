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

#include <cstdint>
#include <span>

#include "gray/gray_image.h"

namespace korvane {

// The orientation in one APP1 segment's data (the bytes after its length): 0 when the segment is
// no Exif block, otherwise 1 to 8 from tag 0x0112 of the first image file directory, and 1 when
// the block has no such tag or cannot be read. Either byte order; nothing outside `app1` is read.
int ExifOrientation(std::span<const uint8_t> app1) noexcept;

// Turns or mirrors `image` so that a picture stored with `orientation` stands upright; 1 and values
// outside 2 to 8 leave it as it is. False, with the picture unchanged, when the memory for a
// quarter-turned copy cannot be had.
bool TurnUpright(GrayImage& image, int orientation) noexcept;

}  // namespace korvane
