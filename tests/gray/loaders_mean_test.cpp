// The colour-to-gray step shared by the loaders: the truncated mean of the three components, the
// same whether a row runs 16 pixels at a time or one by one.
#include <vector>

#include <gtest/gtest.h>

#include "gray/loaders.h"
#include "tests/support/test_util.h"

namespace korvane {
namespace {

TEST(MeanOfRgbRow, EveryColourGivesItsTruncatedMean) {
    // All 2^24 colours in one row; the row's 16-pixel steps see each colour in some lane.
    std::vector<uint8_t> rgb(3u << 24);
    uint8_t* p = rgb.data();
    for (unsigned r = 0; r < 256; ++r) {
        for (unsigned g = 0; g < 256; ++g) {
            for (unsigned b = 0; b < 256; ++b, p += 3) {
                p[0] = static_cast<uint8_t>(r);
                p[1] = static_cast<uint8_t>(g);
                p[2] = static_cast<uint8_t>(b);
            }
        }
    }
    std::vector<uint8_t> gray(1u << 24);
    MeanOfRgbRow(rgb, gray);
    size_t wrong = 0;
    const uint8_t* q = gray.data();
    for (unsigned r = 0; r < 256; ++r) {
        for (unsigned g = 0; g < 256; ++g) {
            for (unsigned b = 0; b < 256; ++b) wrong += *q++ != (r + g + b) / 3;
        }
    }
    EXPECT_EQ(wrong, 0u);
}

TEST(MeanOfRgbRow, RowsOfAnyLengthEndExactly) {
    const std::vector<uint8_t> rgb = testing::RandomBytes(3 * 50, 3);
    for (size_t width = 0; width <= 50; ++width) {
        SCOPED_TRACE(width);
        std::vector<uint8_t> gray(width + 1, 0xA5);  // one guard byte after the row
        MeanOfRgbRow(std::span(rgb).first(3 * width), std::span(gray).first(width));
        for (size_t x = 0; x < width; ++x) EXPECT_EQ(gray[x], (rgb[3 * x] + rgb[3 * x + 1] + rgb[3 * x + 2]) / 3);
        EXPECT_EQ(gray[width], 0xA5);
    }
}

}  // namespace
}  // namespace korvane
