// The PNG loader: every PngSuite and libpng test picture against the gray rule worked out here from
// the file's raw samples, hand-made files for values worked by hand, and damaged files.
#include <png.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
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
namespace fs = std::filesystem;

// The gray picture the rule gives, worked out from the raw samples: libpng only undoes the
// interlacing and hands over the rows as stored, every bit depth and colour type untouched.
GrayImage ByTheRule(const std::vector<uint8_t>& file) {
    GrayImage out;
    testing::MemorySource source{&file};
    testing::PngRows decoded;
    if (!testing::DecodePng(
            decoded, testing::UseMemory, &source,
            [](png_structp p, png_infop) { png_set_interlace_handling(p); })) {
        ADD_FAILURE() << "reference decode failed";
        return {};
    }
    png_structp png = decoded.png;
    png_infop info = decoded.info;
    const uint32_t width = decoded.width, height = decoded.height;
    const int depth = png_get_bit_depth(png, info), type = png_get_color_type(png, info);
    const png_bytep* rows = decoded.rows;

    png_bytep transAlpha = nullptr;
    int transCount = 0;
    png_color_16p transColour = nullptr;
    const bool trns = png_get_tRNS(png, info, &transAlpha, &transCount, &transColour) != 0;
    png_colorp palette = nullptr;
    int paletteCount = 0;
    png_get_PLTE(png, info, &palette, &paletteCount);

    const int channels = type == 0 ? 1 : type == 2 ? 3 : type == 3 ? 1 : type == 4 ? 2 : 4;
    // Sample i of a row, at full precision.
    auto sample = [&](const uint8_t* row, size_t i) -> unsigned {
        if (depth == 16) return unsigned(row[2 * i]) << 8 | row[2 * i + 1];
        if (depth == 8) return row[i];
        const size_t bit = i * size_t(depth);
        return (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
    };
    // A sample as 8 bits: 16-bit samples keep their high byte, low-bit gray is scaled up.
    auto eight = [&](unsigned v) -> unsigned {
        if (depth == 16) return v >> 8;
        if (depth < 8 && type != 3) return v * (255 / ((1u << depth) - 1));
        return v;
    };
    out.width = int32_t(width);
    out.height = int32_t(height);
    out.pixels.resize(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            unsigned s[4] = {};
            for (int c = 0; c < channels; ++c) s[c] = sample(rows[y], size_t(x) * channels + c);
            unsigned r, g, b, a = 255;
            if (type == 3) {
                const png_color c = s[0] < unsigned(paletteCount) ? palette[s[0]] : png_color{0, 0, 0};
                r = c.red, g = c.green, b = c.blue;
                if (trns && s[0] < unsigned(transCount)) a = transAlpha[s[0]];
            } else if (type == 0 || type == 4) {
                r = g = b = eight(s[0]);
                if (type == 4) a = eight(s[1]);
                if (type == 0 && trns && s[0] == transColour->gray) a = 0;
            } else {
                r = eight(s[0]), g = eight(s[1]), b = eight(s[2]);
                if (type == 6) a = eight(s[3]);
                if (type == 2 && trns && s[0] == transColour->red && s[1] == transColour->green &&
                    s[2] == transColour->blue) {
                    a = 0;
                }
            }
            out.pixels[size_t(y) * width + x] = testing::ReferenceGray(r, g, b, a);
        }
    }
    testing::ClosePng(decoded);
    return out;
}

std::vector<fs::path> PngFixtures() {
    std::vector<fs::path> files;
    for (const char* folder : {"/png/pngsuite", "/png/testpngs"}) {
        for (const auto& e : fs::directory_iterator(FixturesDir() + folder)) {
            if (e.path().extension() == ".png") files.push_back(e.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::optional<GrayImage> Load(const fs::path& path) {
    CollectingReporter reporter;
    auto image = ReadPngGrayFromMemory(ReadBytes(path), reporter);
    EXPECT_TRUE(reporter.messages.empty()) << path;
    return image;
}

TEST(PngLoader, EveryTestPictureFollowsTheGrayRule) {
    KORVANE_REQUIRE_FIXTURES();
    const auto files = PngFixtures();
    ASSERT_GT(files.size(), 150u);
    for (const fs::path& path : files) {
        SCOPED_TRACE(path.filename().string());
        const auto image = Load(path);
        ASSERT_TRUE(image.has_value());
        const GrayImage expected = ByTheRule(ReadBytes(path));
        EXPECT_EQ(image->width, expected.width);
        EXPECT_EQ(image->height, expected.height);
        EXPECT_TRUE(image->pixels == expected.pixels);
    }
}

TEST(PngLoader, InterlacingAndGammaChangeNothing) {
    KORVANE_REQUIRE_FIXTURES();
    // PngSuite's interlaced files ("i" + the name of their plain twin) and libpng's pictures saved
    // with gamma 1.8, linear and sRGB chunks: each gives exactly the picture of its plain twin.
    // (The palettes of the 1.8 and linear palette files hold other colours, made for their gamma.)
    int pairs = 0;
    for (const fs::path& path : PngFixtures()) {
        std::string name = path.filename().string();
        std::string plain;
        if (path.parent_path().filename() == "pngsuite" && name[0] == 'i') plain = name.substr(1);
        const bool palette = name.starts_with("palette-");
        for (const char* chunk : {"-1.8", "-linear", "-sRGB"}) {
            const size_t at = name.find(chunk);
            if (at != std::string::npos && (!palette || chunk == std::string("-sRGB"))) {
                plain = name.erase(at, std::strlen(chunk));
            }
        }
        if (plain.empty()) continue;
        SCOPED_TRACE(path.filename().string() + " against " + plain);
        const auto image = Load(path);
        const auto twin = Load(path.parent_path() / plain);
        ASSERT_TRUE(image && twin);
        EXPECT_EQ(image->width, twin->width);
        EXPECT_TRUE(image->pixels == twin->pixels);
        ++pairs;
    }
    EXPECT_GT(pairs, 80);
}

// A one-row PNG written field by field: colour type, bit depth, the packed row, and a tRNS chunk
// when `trns` is not empty (its bytes as the chunk holds them).
std::vector<uint8_t> OneRowPng(int type, int depth, uint32_t width, const std::vector<uint8_t>& row,
                               const std::vector<uint8_t>& trns = {}) {
    std::vector<uint8_t> file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &file,
        [](png_structp p, png_bytep data, size_t n) {
            auto* f = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            f->insert(f->end(), data, data + n);
        },
        nullptr);
    png_set_user_limits(png, width, 1);  // wider than libpng's default million pixels too
    png_set_IHDR(png, info, width, 1, depth, type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!trns.empty()) {
        png_color_16 colour{};
        const auto at = [&](size_t i) { return png_uint_16(trns[2 * i] << 8 | trns[2 * i + 1]); };
        if (type == PNG_COLOR_TYPE_GRAY) colour.gray = at(0);
        if (type == PNG_COLOR_TYPE_RGB) colour.red = at(0), colour.green = at(1), colour.blue = at(2);
        png_set_tRNS(png, info, nullptr, 0, &colour);
    }
    png_write_info(png, info);
    std::vector<uint8_t> copy = row;
    png_write_row(png, copy.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return file;
}

TEST(PngLoader, HandMadePixelsGiveTheirWorkedValues) {
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        std::vector<uint8_t> gray;
    };
    const Case cases[] = {
        // 16 bits keep the high byte: 0x10FF is 16, where rounding would give 17.
        {"rgb 16", OneRowPng(PNG_COLOR_TYPE_RGB, 16, 1, {0x10, 0xFF, 0x10, 0xFF, 0x10, 0xFF}), {16}},
        // Gray 0x80 at opacity 0x80 (both high bytes): (128 * 128 + 255 * 127 + 127) / 255 = 191.
        {"gray alpha 16", OneRowPng(PNG_COLOR_TYPE_GRAY_ALPHA, 16, 1, {0x80, 0xFF, 0x80, 0x00}), {191}},
        {"rgba 8", OneRowPng(PNG_COLOR_TYPE_RGB_ALPHA, 8, 2, {200, 100, 0, 51, 30, 60, 91, 255}), {224, 60}},
        // 2-bit gray 0..3 is 0, 85, 170, 255; tRNS makes sample 1 transparent (white).
        {"gray 2 tRNS", OneRowPng(PNG_COLOR_TYPE_GRAY, 2, 4, {0b00011011}, {0, 1}), {0, 255, 170, 255}},
        // tRNS on 16-bit colour compares all 16 bits: 0x1234 matches, 0x1235 does not.
        {"rgb 16 tRNS",
         OneRowPng(PNG_COLOR_TYPE_RGB, 16, 2, {0x12, 0x34, 0, 0, 0, 0, 0x12, 0x35, 0, 0, 0, 0}, {0x12, 0x34, 0, 0, 0, 0}),
         {255, 6}},
    };
    for (const Case& c : cases) {
        CollectingReporter reporter;
        const auto image = ReadPngGrayFromMemory(c.file, reporter);
        ASSERT_TRUE(image.has_value()) << c.what;
        EXPECT_EQ(image->pixels, c.gray) << c.what;
    }
}

TEST(PngLoader, DamagedFilesAreRefusedWithTheLibrarysReason) {
    KORVANE_REQUIRE_FIXTURES();
    // The crashers (bad checksums, chunks claiming gigabytes) are read or refused; refusals say why.
    int refused = 0;
    for (const auto& e : fs::directory_iterator(FixturesDir() + "/png/crashers")) {
        CollectingReporter reporter;
        const auto image = ReadPngGrayFromMemory(ReadBytes(e.path()), reporter);
        if (image) continue;
        ++refused;
        ASSERT_EQ(reporter.messages, std::vector<std::string>{"Unable to read input image"}) << e.path();
        EXPECT_FALSE(reporter.details[0].empty()) << e.path();
    }
    EXPECT_GT(refused, 0);
    // A file that ends inside its image data.
    std::vector<uint8_t> cut = ReadBytes(FixturesDir() + "/png/pngsuite/basn6a16.png");
    cut.resize(cut.size() / 2);
    CollectingReporter reporter;
    EXPECT_FALSE(ReadPngGrayFromMemory(cut, reporter).has_value());
    EXPECT_EQ(reporter.messages, std::vector<std::string>{"Unable to read input image"});
}

// What only other formats took before: a row wider than libpng's default limit of a million.
TEST(PngLoader, ReadsRowsWiderThanLibpngsDefaultLimit) {
    const uint32_t width = 1000001;
    std::vector<uint8_t> row(width, 77);
    row.back() = 5;
    CollectingReporter reporter;
    const auto image = ReadPngGrayFromMemory(OneRowPng(PNG_COLOR_TYPE_GRAY, 8, width, row), reporter);
    ASSERT_TRUE(image.has_value()) << ::testing::PrintToString(reporter.details);
    EXPECT_EQ(image->width, int32_t(width));
    EXPECT_EQ(image->pixels, row);
}

// A file made large by a text chunk (plain, compressed or international), with a few bytes of
// image data behind a header of 16000 x 16000 pixels: only image data can become rows, so it is
// refused before the picture is allocated.
TEST(PngLoader, CountsOnlyImageDataAgainstTheClaimedSize) {
    const auto chunk = [](std::vector<uint8_t>& file, const char* type, const std::vector<uint8_t>& data) {
        const auto put32 = [&](uint32_t v) {
            for (int shift = 24; shift >= 0; shift -= 8) file.push_back(uint8_t(v >> shift));
        };
        put32(uint32_t(data.size()));
        const size_t start = file.size();
        file.insert(file.end(), type, type + 4);
        file.insert(file.end(), data.begin(), data.end());
        put32(uint32_t(crc32(crc32(0, nullptr, 0), file.data() + start, uInt(file.size() - start))));
    };
    // Keyword "aaaaaaaa", then what each chunk puts before its text: nothing (tEXt), the
    // compression method (zTXt), or the compression flag and method, an empty language tag and an
    // empty translated keyword (iTXt).
    const std::pair<const char*, std::vector<uint8_t>> texts[] = {
        {"tEXt", {}}, {"zTXt", {0}}, {"iTXt", {0, 0, 0, 0}}};
    for (const auto& [type, prefix] : texts) {
        SCOPED_TRACE(type);
        std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        chunk(file, "IHDR", {0, 0, 0x3E, 0x80, 0, 0, 0x3E, 0x80, 8, 0, 0, 0, 0});  // 16000 x 16000, gray 8
        std::vector<uint8_t> text(size_t{2} << 20, 'a');
        text[8] = 0;
        std::copy(prefix.begin(), prefix.end(), text.begin() + 9);
        chunk(file, type, text);
        chunk(file, "IDAT", {0x78, 0x9C, 0x63, 0x60, 0x18, 0x05, 0xA3, 0x60, 0x14, 0x0C, 0x77, 0, 0, 0x01, 0, 0x01});
        chunk(file, "IEND", {});
        CollectingReporter reporter;
        EXPECT_FALSE(ReadPngGrayFromMemory(file, reporter).has_value());
        EXPECT_EQ(reporter.messages, std::vector<std::string>{"Unable to read input image"});
        EXPECT_EQ(reporter.details, std::vector<std::string>{"too little image data for the size in the header"});
    }
}

}  // namespace
}  // namespace korvane
