// The streaming packer's plain path on its own. Exposed so that tests can compare it with the
// plain steps on processors where PackGray4Into would give the picture to its AVX2 bands.
#pragma once

#include <cstdint>
#include <span>

#include "gray/gray_image.h"

namespace korvane::gray_detail {

// PackGray4Into without the AVX2 bands: every row dithered by the portable bands of four rows.
// The same bytes as PackGray4Into.
void PackGray4IntoPortable(GrayView picture, std::span<uint8_t> out);

}  // namespace korvane::gray_detail
