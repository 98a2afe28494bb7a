// The WebP loader: lossy, lossless, alpha and animation, against the gray rule applied to libwebp's
// own colour output and against the PNG the alpha files were made from.
#include <webp/decode.h>
#include <webp/encode.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gray/loaders.h"
#include "gray/picture.h"
#include "tests/support/test_util.h"

namespace korvane {
namespace {

using testing::FixturesDir;
using testing::ReadBytes;

std::vector<uint8_t> Webp(const std::string& name) { return ReadBytes(FixturesDir() + "/webp/" + name); }

std::optional<GrayImage> Load(const std::vector<uint8_t>& file) {
    CollectingReporter reporter;
    auto image = ReadWebpGrayFromMemory(file, reporter);
    EXPECT_TRUE(reporter.messages.empty());
    return image;
}

// The rule applied to libwebp's RGBA output, pixel by pixel.
GrayImage ByTheRule(const std::vector<uint8_t>& file) {
    GrayImage out;
    uint8_t* rgba = WebPDecodeRGBA(file.data(), file.size(), &out.width, &out.height);
    EXPECT_NE(rgba, nullptr);
    for (size_t i = 0; i < size_t(out.width) * size_t(out.height); ++i) {
        const uint8_t* p = rgba + 4 * i;
        out.pixels.push_back(testing::ReferenceGray(p[0], p[1], p[2], p[3]));
    }
    WebPFree(rgba);
    return out;
}

TEST(WebpLoader, LossyAndAlphaFilesFollowTheGrayRule) {
    KORVANE_REQUIRE_FIXTURES();
    for (const char* name : {"test.webp", "lossy-alpha.webp", "lossless-alpha.webp"}) {
        SCOPED_TRACE(name);
        const auto image = Load(Webp(name));
        const GrayImage expected = ByTheRule(Webp(name));
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->width, expected.width);
        EXPECT_EQ(image->height, expected.height);
        EXPECT_TRUE(image->pixels == expected.pixels);
    }
}

TEST(WebpLoader, AlphaFilesLookLikeTheirPng) {
    KORVANE_REQUIRE_FIXTURES();
    // basn6a08.png saved as lossless WebP gives the very same picture; saved lossy, nearly.
    CollectingReporter reporter;
    const auto png = ReadPngGrayFromMemory(ReadBytes(FixturesDir() + "/png/pngsuite/basn6a08.png"), reporter);
    const auto lossless = Load(Webp("lossless-alpha.webp"));
    const auto lossy = Load(Webp("lossy-alpha.webp"));
    ASSERT_TRUE(png && lossless && lossy);
    EXPECT_TRUE(lossless->pixels == png->pixels);
    ASSERT_EQ(lossy->pixels.size(), png->pixels.size());
    double total = 0;
    for (size_t i = 0; i < png->pixels.size(); ++i) total += std::abs(lossy->pixels[i] - png->pixels[i]);
    EXPECT_LT(total / double(png->pixels.size()), 3.0);
}

TEST(WebpLoader, AnimationGivesItsFirstFrame) {
    KORVANE_REQUIRE_FIXTURES();
    // Two flat frames, (30, 60, 90) then (200, 210, 220): the first is (30 + 60 + 90) / 3 = 60.
    const auto image = Load(Webp("animated.webp"));
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 48);
    EXPECT_EQ(image->height, 32);
    EXPECT_EQ(image->pixels, std::vector<uint8_t>(48 * 32, 60));
}

TEST(WebpLoader, LosslessPixelsGiveTheirWorkedValues) {
    // The worked values of the transparency rule, through a lossless file made here.
    const uint8_t rgba[] = {200, 100, 0, 51, 0, 0, 0, 128, 30, 60, 91, 255, 9, 9, 9, 0};
    uint8_t* encoded = nullptr;
    const size_t size = WebPEncodeLosslessRGBA(rgba, 2, 2, 8, &encoded);
    ASSERT_GT(size, 0u);
    const std::vector<uint8_t> file(encoded, encoded + size);
    WebPFree(encoded);
    const auto image = Load(file);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->pixels, (std::vector<uint8_t>{224, 127, 60, 255}));
}

TEST(WebpLoader, RefusesDamagedFiles) {
    KORVANE_REQUIRE_FIXTURES();
    std::vector<uint8_t> cut = Webp("test.webp");
    cut.resize(cut.size() / 2);
    std::vector<uint8_t> header = Webp("test.webp");
    header.resize(12);  // RIFF, size, WEBP and nothing more
    for (const auto& file : {cut, header}) {
        CollectingReporter reporter;
        EXPECT_FALSE(ReadWebpGrayFromMemory(file, reporter).has_value());
        ASSERT_EQ(reporter.messages, std::vector<std::string>{"Unable to read input image"});
        EXPECT_FALSE(reporter.details[0].empty());
    }
}

}  // namespace
}  // namespace korvane
