// The preview: packed bitmaps drawn as the handheld shows them, level k as gray 240 - 16k.
#include <gtest/gtest.h>

#include "base/messages.h"
#include "gray/preview.h"

namespace korvane {
namespace {

// A full-size bitmap of 8 x 2 pixels, levels 0..15 in order, and a reduced one of 8 x 3 whose
// pixels are all level 15 but the first of each row (level 1): taller than the full size, so that
// the canvas has white below the full-size bitmap.
const std::vector<uint8_t> kPayload = {
    0, 0, 0, 1, 0, 0, 0, 2, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
    0, 0, 0, 1, 0, 0, 0, 3, 0x1F, 0xFF, 0xFF, 0xFF, 0x1F, 0xFF, 0xFF, 0xFF, 0x1F, 0xFF, 0xFF, 0xFF,
};

std::array<PackedBitmapView, 2> Bitmaps() {
    CollectingReporter reporter;
    const auto bitmaps = SplitGrayscalePayload(kPayload, reporter);
    EXPECT_TRUE(bitmaps);
    return *bitmaps;
}

TEST(Preview, SideBySideOnWhiteWithTheGapBetween) {
    CollectingReporter reporter;
    const auto canvas = PreviewCanvas(Bitmaps(), reporter);
    ASSERT_TRUE(canvas);
    ASSERT_EQ(canvas->width, 8u + 8u + 8u);
    ASSERT_EQ(canvas->height, 3u);
    const uint8_t W = 255, R = 240 - 16, B = 0;  // white, level 1, level 15
    const std::vector<uint8_t> expected = {
        240, 224, 208, 192, 176, 160, 144, 128, W, W, W, W, W, W, W, W, R, B, B, B, B, B, B, B,
        112, 96,  80,  64,  48,  32,  16,  0,   W, W, W, W, W, W, W, W, R, B, B, B, B, B, B, B,
        W,   W,   W,   W,   W,   W,   W,   W,   W, W, W, W, W, W, W, W, R, B, B, B, B, B, B, B,
    };
    EXPECT_EQ(canvas->pixels, expected);
}

TEST(Preview, EachBitmapAtItsOwnSizeForThePage) {
    CollectingReporter reporter;
    const auto pixels = PreviewPixels(Bitmaps(), reporter);
    ASSERT_TRUE(pixels);
    const auto canvas = PreviewCanvas(Bitmaps(), reporter);
    ASSERT_TRUE(canvas);
    // The same pixels the side-by-side canvas shows: the full size's rows, then the reduced one's.
    std::vector<uint8_t> expected;
    for (uint32_t y = 0; y < 2; ++y) expected.insert(expected.end(), &canvas->pixels[y * 24], &canvas->pixels[y * 24 + 8]);
    for (uint32_t y = 0; y < 3; ++y) expected.insert(expected.end(), &canvas->pixels[y * 24 + 16], &canvas->pixels[y * 24 + 24]);
    EXPECT_EQ(*pixels, expected);
}

TEST(Preview, RefusesWhatItCannotHoldBeforeDrawing) {
    // Only the sizes are looked at: the views need no rows behind them, and a size that fits is
    // not drawn here.
    const struct {
        uint32_t groups, rows;
        bool canvasFits, pixelsFit;
    } cases[] = {
        {1u << 25, 8, false, true},   // 2^31 pixels fit the page; with the gap beside each row, the canvas not
        {1u << 25, 9, false, false},
        {1, 1u << 31, false, false},  // narrow and very tall
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::make_pair(c.groups, c.rows)));
        const std::array<PackedBitmapView, 2> bitmaps = {PackedBitmapView{c.groups, c.rows, {}}, PackedBitmapView{0, 0, {}}};
        CollectingReporter reporter;
        if (!c.canvasFits) EXPECT_FALSE(PreviewCanvas(bitmaps, reporter));
        if (!c.pixelsFit) EXPECT_FALSE(PreviewPixels(bitmaps, reporter));
        const size_t refusals = size_t{!c.canvasFits} + size_t{!c.pixelsFit};
        ASSERT_EQ(reporter.messages.size(), refusals);
        for (const std::string& message : reporter.messages) EXPECT_EQ(message, kUnableToPreviewLarge);
    }
}

}  // namespace
}  // namespace korvane
