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

TEST(Preview, EachBitmapFittedForThePageAtItsOwnSizeWhenItFits) {
    CollectingReporter reporter;
    const auto canvas = PreviewCanvas(Bitmaps(), reporter);
    ASSERT_TRUE(canvas);
    // The same pixels the side-by-side canvas shows, each bitmap on its own.
    std::vector<uint8_t> full, reduced;
    for (uint32_t y = 0; y < 2; ++y) full.insert(full.end(), &canvas->pixels[y * 24], &canvas->pixels[y * 24 + 8]);
    for (uint32_t y = 0; y < 3; ++y) reduced.insert(reduced.end(), &canvas->pixels[y * 24 + 16], &canvas->pixels[y * 24 + 24]);
    for (const uint32_t fit : {8u, 640u}) {
        const FittedPicture a = FitBitmap(Bitmaps()[0], fit, fit);
        EXPECT_EQ(std::make_pair(a.width, a.height), std::make_pair(8u, 2u));
        EXPECT_EQ(a.pixels, full);
        const FittedPicture b = FitBitmap(Bitmaps()[1], fit, 3);
        EXPECT_EQ(std::make_pair(b.width, b.height), std::make_pair(8u, 3u));
        EXPECT_EQ(b.pixels, reduced);
    }
}

TEST(Preview, ALargerBitmapIsShrunkToBoxMeans) {
    // The reduced bitmap's first column is level 1 (224), its other pixels black.
    const struct {
        int bitmap;
        uint32_t fitWidth, fitHeight;
        uint32_t width, height;
        std::vector<uint8_t> pixels;
    } cases[] = {
        // Boxes of 2 x 2: (240 + 224 + 112 + 96) / 4 and so on.
        {0, 4, 2, 4, 1, {168, 136, 104, 72}},
        // The height decides the step: 2 rows into 1.
        {0, 640, 1, 4, 1, {168, 136, 104, 72}},
        // Boxes of 3 x 3, the last column of boxes 2 wide and the rows 2 high: 960 / 6, 672 / 6, 288 / 4.
        {0, 3, 3, 3, 1, {160, 112, 72}},
        // Rounded, not cut: 3 x 224 / 9 is 74.7; the edge boxes hold fewer pixels (3 x 2 of black).
        {1, 3, 1, 3, 1, {75, 0, 0}},
        // Boxes of 2 x 2, the bottom row of them one row high: (224 + 0) / 2.
        {1, 4, 2, 4, 2, {112, 0, 0, 0, 112, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "bitmap " << c.bitmap << " fit " << c.fitWidth << " x " << c.fitHeight);
        const FittedPicture fitted = FitBitmap(Bitmaps()[c.bitmap], c.fitWidth, c.fitHeight);
        EXPECT_EQ(std::make_pair(fitted.width, fitted.height), std::make_pair(c.width, c.height));
        EXPECT_EQ(fitted.pixels, c.pixels);
    }
}

// The shrunk bitmap against the plain way: draw it whole, then take each box's mean, for steps
// odd and even, boxes cut at either edge, and bitmaps a group wide or many.
TEST(Preview, FittedBoxesAreTheMeansOfTheDrawnPixels) {
    uint32_t seed = 7;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (const auto& [groups, rows] : {std::pair{1u, 1u}, {1u, 9u}, {3u, 5u}, {5u, 17u}, {13u, 4u}}) {
        std::vector<uint8_t> payload = {0, 0, 0, static_cast<uint8_t>(groups), 0, 0, 0, static_cast<uint8_t>(rows)};
        for (uint32_t i = 0; i < groups * 4 * rows; ++i) payload.push_back(static_cast<uint8_t>(next() >> 16));
        payload.insert(payload.end(), {0, 0, 0, 0, 0, 0, 0, 0});
        CollectingReporter reporter;
        const auto bitmaps = SplitGrayscalePayload(payload, reporter);
        ASSERT_TRUE(bitmaps);
        const auto canvas = PreviewCanvas(*bitmaps, reporter);
        ASSERT_TRUE(canvas);
        const uint32_t width = groups * 8;
        for (const uint32_t fit : {1u, 2u, 3u, 5u, 7u, 16u}) {
            SCOPED_TRACE(::testing::Message() << width << " x " << rows << " into " << fit);
            const FittedPicture fitted = FitBitmap((*bitmaps)[0], fit, fit);
            const uint32_t step = std::max((width + fit - 1) / fit, (rows + fit - 1) / fit);
            ASSERT_EQ(fitted.width, (width + step - 1) / step);
            ASSERT_EQ(fitted.height, (rows + step - 1) / step);
            for (uint32_t by = 0; by < fitted.height; ++by) {
                for (uint32_t bx = 0; bx < fitted.width; ++bx) {
                    uint32_t sum = 0, count = 0;
                    for (uint32_t y = by * step; y < std::min(rows, (by + 1) * step); ++y) {
                        for (uint32_t x = bx * step; x < std::min(width, (bx + 1) * step); ++x, ++count) {
                            sum += canvas->pixels[size_t{y} * canvas->width + x];
                        }
                    }
                    ASSERT_EQ(fitted.pixels[size_t{by} * fitted.width + bx], (2 * sum + count) / (2 * count)) << bx << ", " << by;
                }
            }
        }
    }
}

TEST(Preview, RefusesWhatItCannotHoldBeforeDrawing) {
    // Only the sizes are looked at: the views need no rows behind them, and a size that fits is
    // not drawn here.
    const struct {
        uint32_t groups, rows;
    } cases[] = {
        {1u << 25, 8},   // 2^31 pixels, and the gap beside each row
        {1u << 25, 9},
        {1, 1u << 31},  // narrow and very tall
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::make_pair(c.groups, c.rows)));
        const std::array<PackedBitmapView, 2> bitmaps = {PackedBitmapView{c.groups, c.rows, {}}, PackedBitmapView{0, 0, {}}};
        CollectingReporter reporter;
        EXPECT_FALSE(PreviewCanvas(bitmaps, reporter));
        ASSERT_EQ(reporter.messages.size(), 1u);
        EXPECT_EQ(reporter.messages[0], kUnableToPreviewLarge);
    }
}

}  // namespace
}  // namespace korvane
