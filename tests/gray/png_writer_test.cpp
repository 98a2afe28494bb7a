// The one PNG writer (the preview's gray pictures, the icon theme's colour ones): read back by
// libpng's own decoder, sample for sample.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gray/png_writer.h"
#include "tests/support/png_decode.h"

namespace korvane {
namespace {

// The samples libpng reads back, rows one after another, and the file's colour type.
std::vector<uint8_t> ReadBack(const std::vector<uint8_t>& file, int& colourType) {
    // The source keeps only a pointer, so `file` has to stay alive until decoding is done.
    testing::MemorySource source{&file};
    testing::PngRows decoded;
    // The empty callback adds no conversion of its own to the decode.
    if (!testing::DecodePng(
            decoded, testing::UseMemory, &source,
            [](png_structp, png_infop) {})) {
        ADD_FAILURE() << "libpng could not read it back";
        // `colourType` is left untouched here, so the caller's -1 survives.
        return {};
    }
    colourType = png_get_color_type(decoded.png, decoded.info);
    // Rows are copied as one block of rowBytes * height bytes, before ClosePng gives up the
    // decoder.
    std::vector<uint8_t> samples(decoded.bytes, decoded.bytes + decoded.rowBytes * decoded.height);
    testing::ClosePng(decoded);
    return samples;
}

TEST(EncodePng, GrayAndColourReadBackAsWritten) {
    // Each pixel list holds width * height * channels bytes: 3 x 2 gray is 6, 2 x 2 RGBA is 16.
    // The RGBA pixel 1, 2, 3 with alpha 0 must keep its colour, which premultiplying would lose.
    const struct {
        uint32_t width, height;
        PngPixels layout;
        int colourType;
        std::vector<uint8_t> pixels;
    } cases[] = {
        {3, 2, PngPixels::kGray, PNG_COLOR_TYPE_GRAY, {0, 17, 255, 128, 1, 240}},
        {1, 1, PngPixels::kGray, PNG_COLOR_TYPE_GRAY, {7}},
        {2, 2, PngPixels::kRgba, PNG_COLOR_TYPE_RGB_ALPHA, {255, 0, 0, 255, 0, 255, 0, 128, 1, 2, 3, 0, 9, 8, 7, 6}},
    };
    for (const auto& c : cases) {
        std::string problem;
        const std::vector<uint8_t> file = EncodePng(c.width, c.height, c.layout, c.pixels, problem);
        ASSERT_FALSE(file.empty()) << problem;
        // No PNG colour type is -1, so a failed decode also fails the second check.
        int colourType = -1;
        EXPECT_EQ(ReadBack(file, colourType), c.pixels);
        EXPECT_EQ(colourType, c.colourType);
    }
}

TEST(EncodePng, NothingWhenThePixelsDoNotFillThePicture) {
    std::string problem;
    const std::vector<uint8_t> six(6, 0);
    // Six bytes against the 9 that 3 x 3 gray needs; the RGBA case below needs 2 * 1 * 4 = 8.
    EXPECT_TRUE(EncodePng(3, 3, PngPixels::kGray, six, problem).empty());
    EXPECT_TRUE(EncodePng(2, 1, PngPixels::kRgba, six, problem).empty());
    EXPECT_TRUE(EncodePng(0, 6, PngPixels::kGray, six, problem).empty());
    // The same six bytes fit 6 x 1 exactly, so the refusals above come from the dimensions and
    // layout.
    EXPECT_FALSE(EncodePng(6, 1, PngPixels::kGray, six, problem).empty());
}

}  // namespace
}  // namespace korvane
