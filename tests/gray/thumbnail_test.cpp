// The original as the page shows it: a JPEG's colours shrunk and turned upright as it is decoded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gray/loaders.h"
#include "gray/picture.h"
#include "gray/thumbnail.h"
#include "tests/support/test_util.h"

namespace korvane {
namespace {

using testing::FixturesDir;
using testing::ReadBytes;

std::string Jpeg(const std::string& name) { return FixturesDir() + "/jpeg/" + name; }

TEST(ColourThumbnail, BoxMeansRoundedHalfUpWithTheEdgeBoxesHoldingWhatIsLeft) {
    // 5 x 3 into 2 x 1: step 3, a box of 3 x 3 and one of the 2 x 3 left at the right.
    ColourThumbnail thumbnail(2, 1);
    ASSERT_TRUE(thumbnail.Start(5, 3, 1));
    for (int y = 0; y < 3; ++y) {
        std::vector<uint8_t> row;
        for (int x = 0; x < 5; ++x) {
            row.push_back(static_cast<uint8_t>(x == 4 && y == 2 ? 45 : 10 * x + y));  // right box: 219 / 6
            row.push_back(static_cast<uint8_t>(x == 0 && y == 0 ? 104 : 100));        // left box: 904 / 9
            row.push_back(static_cast<uint8_t>(x));                                   // 9 / 9 and 21 / 6
        }
        thumbnail.AddRgbRow(row.data());
    }
    const ColourThumbnail::Picture picture = thumbnail.Take();
    EXPECT_EQ(picture.width, 2u);
    EXPECT_EQ(picture.height, 1u);
    EXPECT_EQ(picture.sourceWidth, 5u);
    EXPECT_EQ(picture.sourceHeight, 3u);
    EXPECT_EQ(picture.rgba, (std::vector<uint8_t>{11, 100, 1, 255, 37, 100, 4, 255}));
}

// At full size each pixel's colours give the very gray the loader made of them, in the same place:
// the thumbnail is the decoded picture, turned as the gray one is.
TEST(ColourThumbnail, AJpegsColoursStandUprightAsItsGrayPictureDoes) {
    KORVANE_REQUIRE_FIXTURES();
    for (int tag = 1; tag <= 8; ++tag) {
        SCOPED_TRACE(tag);
        const std::vector<uint8_t> file = ReadBytes(Jpeg("orientation/orient" + std::to_string(tag) + ".jpg"));
        CollectingReporter reporter;
        ColourThumbnail whole(4096, 4096);
        const auto gray = ReadJpegGrayFromMemory(file, reporter, nullptr, &whole);
        ASSERT_TRUE(gray);
        const ColourThumbnail::Picture picture = whole.Take();
        ASSERT_EQ(picture.width, uint32_t(gray->width));
        ASSERT_EQ(picture.height, uint32_t(gray->height));
        EXPECT_EQ(picture.sourceWidth, picture.width);
        size_t differing = 0;
        for (size_t i = 0; i < gray->pixels.size(); ++i) {
            const uint8_t* p = &picture.rgba[4 * i];
            differing += (p[0] + p[1] + p[2]) / 3 != gray->pixels[i] || p[3] != 255;
        }
        EXPECT_EQ(differing, 0u);
        // Shrunk, it fits what was asked, upright.
        ColourThumbnail shrunk(16, 16);
        ASSERT_TRUE(ReadJpegGrayFromMemory(file, reporter, nullptr, &shrunk));
        const ColourThumbnail::Picture small = shrunk.Take();
        EXPECT_LE(small.width, 16u);
        EXPECT_LE(small.height, 16u);
        EXPECT_EQ(small.width > small.height, gray->width > gray->height);
    }
}

TEST(ColourThumbnail, NoneForInksOtherFormatsOrAPictureNotDecoded) {
    KORVANE_REQUIRE_FIXTURES();
    CollectingReporter reporter;
    ColourThumbnail inks(64, 64), png(64, 64), never(64, 64);
    ASSERT_TRUE(ReadPictureGray(Jpeg("testcmyk.jpg"), PictureFormat::kJpeg, reporter, nullptr, &inks));
    ASSERT_TRUE(ReadPictureGray(FixturesDir() + "/png/pngsuite/basn2c08.png", PictureFormat::kBmp, reporter, nullptr, &png));
    EXPECT_EQ(inks.Take().width, 0u);
    EXPECT_EQ(png.Take().width, 0u);
    EXPECT_EQ(never.Take().width, 0u);
    // A decode that gave up part way leaves none either.
    ColourThumbnail cut(64, 64);
    ASSERT_TRUE(cut.Start(10, 10, 1));
    const std::vector<uint8_t> row(30, 0);
    cut.AddRgbRow(row.data());
    EXPECT_EQ(cut.Take().width, 0u);
}

}  // namespace
}  // namespace korvane
