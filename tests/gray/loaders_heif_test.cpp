// The HEIF loader (HEIC and AVIF): 8-, 10- and 12-bit, alpha, grids, monochrome, pictures stored
// sideways, damaged files, the memory budget. Checked against libheif's own luma plane with the
// reduction and the alpha rule worked out here apart from the loader, and against the JPEG and
// PNG pictures the files were made from. tests/fixtures/heif/README.md says how each file was made.
#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gray/loaders.h"
#include "gray/picture.h"
#include "tests/support/png_decode.h"
#include "tests/support/test_util.h"

namespace korvane {
namespace {

using testing::FixturesDir;
using testing::ReadBytes;

std::vector<uint8_t> Heif(const std::string& name) {
    return ReadBytes(FixturesDir() + "/heif/" + name);
}

std::optional<GrayImage> Load(const std::vector<uint8_t>& file) {
    CollectingReporter reporter;
    auto image = ReadHeifGrayFromMemory(file, reporter);
    EXPECT_TRUE(reporter.messages.empty()) << (reporter.details.empty() ? "" : reporter.details.front());
    return image;
}

// libheif's Y plane (and alpha) for the file, each sample brought to 8 bits by rounding
// v * 255 / max to the nearest in floating point, alpha laid over white by the tests' reference.
GrayImage ByTheRule(const std::vector<uint8_t>& file) {
    GrayImage out;
    const std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
    EXPECT_EQ(heif_context_read_from_memory_without_copy(context.get(), file.data(), file.size(), nullptr).code,
              heif_error_Ok);
    heif_image_handle* handle = nullptr;
    EXPECT_EQ(heif_context_get_primary_image_handle(context.get(), &handle).code, heif_error_Ok);
    heif_image* image = nullptr;
    EXPECT_EQ(heif_decode_image(handle, &image, heif_colorspace_YCbCr, heif_chroma_420, nullptr).code, heif_error_Ok);
    if (image == nullptr) return out;
    out.width = heif_image_get_width(image, heif_channel_Y);
    out.height = heif_image_get_height(image, heif_channel_Y);
    auto plane = [&](heif_channel channel, int x, int y) -> unsigned {
        int stride = 0;
        const uint8_t* data = heif_image_get_plane_readonly(image, channel, &stride);
        const int bits = heif_image_get_bits_per_pixel_range(image, channel);
        const uint8_t* row = data + y * stride;
        const unsigned v = bits > 8 ? unsigned(row[2 * x] | row[2 * x + 1] << 8) : row[x];
        return unsigned(std::lround(v * 255.0 / ((1 << bits) - 1)));
    };
    const bool alpha = heif_image_has_channel(image, heif_channel_Alpha);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            const unsigned v = plane(heif_channel_Y, x, y);
            out.pixels.push_back(uint8_t(alpha ? testing::ReferenceOverWhite(v, plane(heif_channel_Alpha, x, y)) : v));
        }
    }
    heif_image_release(image);
    heif_image_handle_release(handle);
    return out;
}

// The mean of |a - b| over the pixels a shows, b read from (dx, dy) on.
double MeanDifference(const GrayImage& a, const GrayImage& b, int dx = 0, int dy = 0) {
    double sum = 0;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            sum +=
                std::abs(int(a.pixels[size_t(y * a.width + x)]) - int(b.pixels[size_t((y + dy) * b.width + x + dx)]));
        }
    }
    return sum / (double(a.width) * a.height);
}

// basn6a08.png (8-bit RGBA) as the HEIF files made of it should come out: the luma of each pixel
// by the BT.601 weights the encoders used, laid over white.
GrayImage PngLumaOverWhite(const std::string& path) {
    GrayImage out;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return out;
    testing::PngRows png;
    const bool ok = testing::DecodePng(
        png, [](png_structp p, void* file) { png_init_io(p, static_cast<std::FILE*>(file)); }, f,
        [](png_structp, png_infop) {});
    std::fclose(f);
    if (!ok) return out;
    out.width = int32_t(png.width);
    out.height = int32_t(png.height);
    for (png_uint_32 y = 0; y < png.height; ++y) {
        for (png_uint_32 x = 0; x < png.width; ++x) {
            const png_bytep p = png.rows[y] + 4 * x;
            const double luma = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
            out.pixels.push_back(uint8_t(testing::ReferenceOverWhite(unsigned(std::lround(luma)), p[3])));
        }
    }
    testing::ClosePng(png);
    return out;
}

TEST(HeifLoader, EveryKindOfFileGivesLibheifsLumaByTheRule) {
    struct Case {
        const char* name;
        int width, height;
    };
    const Case cases[] = {
        {"testorig.heic", 227, 149},
        {"testorig.avif", 227, 149},
        {"testorig-gray.avif", 227, 149},
        {"basn2c16-10bit.heic", 32, 32},
        {"basn2c16-12bit.avif", 32, 32},
        {"basn6a08-alpha.heic", 32, 32},
        {"basn6a08-alpha.avif", 32, 32},
        {"grid-2x2.avif", 128, 128},
        {"example.heic", 1280, 854},
        {"sideways-irot-exif6.heic", 226, 148},
        {"sideways-irot-exif6.avif", 227, 149},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> file = Heif(c.name);
        const auto image = Load(file);
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->width, c.width);
        EXPECT_EQ(image->height, c.height);
        const GrayImage expected = ByTheRule(file);
        EXPECT_EQ(image->width, expected.width);
        EXPECT_TRUE(image->pixels == expected.pixels);
        // Routed by its first bytes whatever the name says.
        CollectingReporter reporter;
        const auto routed = ReadPictureGrayFromMemory(file, FormatByName("photo.jpg"), reporter);
        ASSERT_TRUE(routed.has_value());
        EXPECT_TRUE(routed->pixels == image->pixels);
    }
}

TEST(HeifLoader, PicturesLookLikeTheFilesTheyWereMadeFrom) {
    KORVANE_REQUIRE_FIXTURES();
    // Luma against the JPEG's mean of R, G and B, after a lossy encode: a few levels apart. The
    // wrong plane (a chroma plane is near 128 everywhere) or the wrong turn is tens of levels off.
    CollectingReporter reporter;
    const auto jpeg = ReadJpegGray(FixturesDir() + "/jpeg/testorig.jpg", reporter);
    ASSERT_TRUE(jpeg.has_value());
    for (const char* name : {"testorig.heic", "testorig.avif", "testorig-gray.avif", "sideways-irot-exif6.avif"}) {
        SCOPED_TRACE(name);
        const auto image = Load(Heif(name));
        ASSERT_TRUE(image.has_value());
        EXPECT_LT(MeanDifference(*image, *jpeg), 6.0);
    }
    // Transparent parts come out white: against the luma of the PNG the files were made of.
    const GrayImage png = PngLumaOverWhite(FixturesDir() + "/png/pngsuite/basn6a08.png");
    ASSERT_EQ(png.width, 32);
    for (const char* name : {"basn6a08-alpha.heic", "basn6a08-alpha.avif"}) {
        SCOPED_TRACE(name);
        const auto image = Load(Heif(name));
        ASSERT_TRUE(image.has_value());
        EXPECT_LT(MeanDifference(*image, png), 6.0);
    }
    EXPECT_TRUE(reporter.messages.empty());
}

TEST(HeifLoader, SidewaysPhotosComeOutUprightOnce) {
    KORVANE_REQUIRE_FIXTURES();
    // Both files store the picture a quarter turn off, with the file's rotation property and an Exif
    // orientation of 6 saying the same: turned once they match the upright JPEG; turned by the
    // Exif tag as well they would stand on their side. The HEIC was made of a copy one column
    // and one row short, which upright is the JPEG from its second column on.
    CollectingReporter reporter;
    const auto upright = ReadJpegGray(FixturesDir() + "/jpeg/orientation/orient1.jpg", reporter);
    ASSERT_TRUE(upright.has_value());
    const auto heic = Load(Heif("sideways-irot-exif6.heic"));
    const auto avif = Load(Heif("sideways-irot-exif6.avif"));
    ASSERT_TRUE(heic.has_value() && avif.has_value());
    EXPECT_EQ(heic->width, upright->width - 1);
    EXPECT_EQ(heic->height, upright->height - 1);
    EXPECT_LT(MeanDifference(*heic, *upright, 1, 0), 8.0);
    EXPECT_EQ(avif->width, upright->width);
    EXPECT_EQ(avif->height, upright->height);
    EXPECT_LT(MeanDifference(*avif, *upright), 8.0);
}

TEST(HeifLoader, DamagedAndCutFilesAreRefusedOrReadNeverOverrun) {
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        bool refused;
    };
    const std::vector<uint8_t> whole = Heif("testorig.heic");
    const std::vector<Case> cases = {
        {"truncated", Heif("testorig-truncated.heic"), true},
        {"damaged", Heif("testorig-damaged.heic"), true},
        {"ftyp alone", std::vector<uint8_t>(whole.begin(), whole.begin() + 24), true},
        {"empty", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CollectingReporter reporter;
        const auto image = ReadHeifGrayFromMemory(c.file, reporter);
        EXPECT_EQ(!image.has_value(), c.refused);
        if (c.refused) {
            ASSERT_EQ(reporter.messages.size(), 1u);
            EXPECT_EQ(reporter.messages[0], kUnableToReadImage);
            EXPECT_FALSE(reporter.details[0].empty());
        }
    }
    // Every cut of a real file and a byte changed every few hundred: a whole picture or one message.
    for (size_t size = 0; size < whole.size(); size += 97) {
        CollectingReporter reporter;
        const auto image = ReadHeifGrayFromMemory({whole.data(), size}, reporter);
        EXPECT_EQ(image.has_value(), reporter.messages.empty()) << size;
    }
    for (size_t at = 0; at < whole.size(); at += 131) {
        std::vector<uint8_t> file = whole;
        file[at] ^= 0xA5;
        CollectingReporter reporter;
        const auto image = ReadHeifGrayFromMemory(file, reporter);
        if (image) {
            EXPECT_EQ(image->pixels.size(), size_t(image->width) * size_t(image->height)) << at;
        }
        EXPECT_EQ(image.has_value(), reporter.messages.empty()) << at;
    }
}

// Writes a big-endian 32-bit number at `at`.
void Put32(std::vector<uint8_t>& file, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

TEST(HeifLoader, PicturesPastTheBudgetAreRefusedFromTheHeader) {
    // The same small file claiming a larger picture in its ispe property: refused before anything
    // is decoded, with the size the header gives.
    std::vector<uint8_t> file = Heif("testorig.avif");
    const std::string_view bytes(reinterpret_cast<const char*>(file.data()), file.size());
    const size_t ispe = bytes.find("ispe");
    ASSERT_NE(ispe, std::string_view::npos);
    struct Case {
        uint32_t width, height;
    };
    for (const Case c : {Case{20000, 20000}, Case{10000, 10000}, Case{32768, 9000}}) {
        Put32(file, ispe + 8, c.width);
        Put32(file, ispe + 12, c.height);
        CollectingReporter reporter;
        EXPECT_FALSE(ReadHeifGrayFromMemory(file, reporter).has_value());
        ASSERT_EQ(reporter.messages.size(), 1u);
        EXPECT_EQ(reporter.messages[0], kUnableToReadImage);
        EXPECT_EQ(reporter.details[0], PictureTooLargeDetail(c.width, c.height));
    }
    // Past libheif's own bound on a side: its message, still before any decoding.
    Put32(file, ispe + 8, 40000);
    Put32(file, ispe + 12, 100);
    CollectingReporter reporter;
    EXPECT_FALSE(ReadHeifGrayFromMemory(file, reporter).has_value());
    ASSERT_EQ(reporter.messages.size(), 1u);
    EXPECT_EQ(reporter.messages[0], kUnableToReadImage);
}

}  // namespace
}  // namespace korvane
