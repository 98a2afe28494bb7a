// The BMP loader: hand-made files for the exact byte results, the BMP Suite for breadth.
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/byte_order.h"
#include "gray/loaders.h"
#include "tests/support/png_decode.h"
#include "tests/support/test_util.h"

namespace korvane {
namespace {

using testing::FixturesDir;
using testing::ReadBytes;

constexpr const char* kUnableToRead = "Unable to read input image";

// A BMP put together field by field: the 14-byte file header, an information header of
// `infoSize` bytes (40 unless told), then whatever the test appends.
struct BmpBuilder {
    std::vector<uint8_t> bytes;

    void U16(size_t at, uint32_t v) { StoreLE16(bytes.data() + at, static_cast<uint16_t>(v)); }
    void U32(size_t at, uint32_t v) { StoreLE32(bytes.data() + at, v); }
    BmpBuilder(int32_t width, int32_t height, uint16_t bitCount, uint32_t infoSize = 40) {
        bytes.assign(14 + infoSize, 0);
        bytes[0] = 'B';
        bytes[1] = 'M';
        U32(10, 14 + infoSize);
        U32(14, infoSize);
        U32(18, static_cast<uint32_t>(width));
        U32(22, static_cast<uint32_t>(height));
        U16(26, 1);
        U16(28, bitCount);
    }
    void Append(std::initializer_list<uint8_t> more) { bytes.insert(bytes.end(), more); }
    void Append(const std::vector<uint8_t>& more) { bytes.insert(bytes.end(), more.begin(), more.end()); }
    // Marks the current end as the start of the pixel rows.
    void PixelsStartHere() { U32(10, static_cast<uint32_t>(bytes.size())); }
};

// Palette of `count` entries (blue, green, red, reserved); entry i is `entry(i)`.
template <typename F>
std::vector<uint8_t> Palette(int count, F entry) {
    std::vector<uint8_t> p;
    for (int i = 0; i < count; ++i) {
        const std::array<uint8_t, 3> bgr = entry(i);
        p.insert(p.end(), {bgr[0], bgr[1], bgr[2], 0x99});
    }
    return p;
}

std::optional<GrayImage> Load(const std::vector<uint8_t>& file, CollectingReporter& reporter) {
    return ReadBmpGrayFromMemory(file, reporter);
}

void ExpectPicture(const std::optional<GrayImage>& image, int32_t width, int32_t height,
                   const std::vector<uint8_t>& pixels) {
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, width);
    EXPECT_EQ(image->height, height);
    EXPECT_EQ(image->pixels, pixels);
}

TEST(BmpLoader, TwentyFourBitRowsSkipTheirPadAndComeBottomRowFirst) {
    // 3 pixels wide: 9 pixel bytes and 3 pad bytes per row, which must never become pixels.
    BmpBuilder b(3, 2, 24);
    b.Append({255, 255, 254, 1, 1, 0, 30, 60, 91, 0xEE, 0xEE, 0xEE});  // bottom row
    b.Append({0, 0, 0, 3, 3, 3, 200, 100, 0, 0xEE, 0xEE, 0xEE});       // top row
    CollectingReporter reporter;
    ExpectPicture(Load(b.bytes, reporter), 3, 2, {0, 3, 100, 254, 0, 60});
    EXPECT_TRUE(reporter.messages.empty());
}

TEST(BmpLoader, EightBitRowsArePaddedToFourBytes) {
    const auto palette = Palette(256, [](int i) { return std::array<uint8_t, 3>{uint8_t(i), uint8_t(i), uint8_t(i)}; });
    struct Case {
        int32_t width;
        std::vector<uint8_t> rows;  // as stored, bottom row first
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {4, {1, 2, 3, 4, 5, 6, 7, 8}, {5, 6, 7, 8, 1, 2, 3, 4}},
        {5, {1, 2, 3, 4, 5, 0xEE, 0xEE, 0xEE, 6, 7, 8, 9, 10, 0xEE, 0xEE, 0xEE}, {6, 7, 8, 9, 10, 1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        BmpBuilder b(c.width, 2, 8);
        b.Append(palette);
        b.PixelsStartHere();
        b.Append(c.rows);
        CollectingReporter reporter;
        ExpectPicture(Load(b.bytes, reporter), c.width, 2, c.expected);
    }
}

TEST(BmpLoader, PaletteEntrySevenGivesTwenty) {
    auto palette = Palette(256, [](int) { return std::array<uint8_t, 3>{0, 0, 0}; });
    palette[7 * 4 + 0] = 10;  // blue
    palette[7 * 4 + 1] = 20;  // green
    palette[7 * 4 + 2] = 31;  // red
    BmpBuilder b(4, 1, 8);
    b.Append(palette);
    b.PixelsStartHere();
    b.Append({7, 0, 7, 7});
    CollectingReporter reporter;
    ExpectPicture(Load(b.bytes, reporter), 4, 1, {20, 0, 20, 20});
}

TEST(BmpLoader, ShortPaletteWithPixelsAt118StillReadsTheTableFromOffset54) {
    // 16 entries, pixels at 118. Indices 0..15 are their own entries; index 16 names the four
    // bytes at 118, which are the first pixel bytes themselves, as they always were for this layout.
    BmpBuilder b(4, 2, 8);
    b.U32(46, 16);
    b.Append(Palette(16, [](int i) { return std::array<uint8_t, 3>{uint8_t(10 * i), uint8_t(10 * i + 1), uint8_t(10 * i + 2)}; }));
    b.PixelsStartHere();
    ASSERT_EQ(b.bytes.size(), 118u);
    b.Append({16, 32, 64, 15});  // bottom row; as entry 16: blue 16, green 32, red 64
    b.Append({0, 1, 2, 3});
    CollectingReporter reporter;
    ExpectPicture(Load(b.bytes, reporter), 4, 2, {1, 11, 21, 31, 37, 0, 0, 151});
    // Index 32 would be the entry at offset 182, past the end of this small file: black.
    EXPECT_TRUE(reporter.messages.empty());
}

TEST(BmpLoader, PixelRowsStartAtTheirOffsetWhereverItIs) {
    const auto gap = std::vector<uint8_t>(500, 0xEE);
    {
        BmpBuilder b(1, 1, 24);
        b.Append(gap);
        b.PixelsStartHere();
        b.Append({9, 12, 15, 0});
        CollectingReporter reporter;
        ExpectPicture(Load(b.bytes, reporter), 1, 1, {12});
    }
    {
        BmpBuilder b(1, 1, 8);
        b.Append(Palette(256, [](int i) { return std::array<uint8_t, 3>{uint8_t(i), 0, 0}; }));
        b.Append(gap);
        b.PixelsStartHere();
        b.Append({90, 0, 0, 0});
        CollectingReporter reporter;
        ExpectPicture(Load(b.bytes, reporter), 1, 1, {30});
    }
}

TEST(BmpLoader, NegativeHeightMeansTopRowFirst) {
    BmpBuilder b(1, -3, 24);
    b.Append({3, 3, 3, 0, 6, 6, 6, 0, 9, 9, 9, 0});
    CollectingReporter reporter;
    ExpectPicture(Load(b.bytes, reporter), 1, 3, {3, 6, 9});
}

TEST(BmpLoader, MissingPadAfterTheLastRowIsAccepted) {
    BmpBuilder b(1, 2, 24);
    b.Append({3, 3, 3, 0, 6, 6, 6});  // the last row's pad byte is not there
    CollectingReporter reporter;
    ExpectPicture(Load(b.bytes, reporter), 1, 2, {6, 3});
}

TEST(BmpLoader, RunLengthEncodedRows) {
    BmpBuilder b(6, 3, 8);
    b.U32(30, 1);  // 8-bit run-length encoding
    b.Append(Palette(4, [](int i) { return std::array<uint8_t, 3>{uint8_t(30 * i + 3), uint8_t(30 * i + 3), uint8_t(30 * i + 3)}; }));
    b.U32(46, 4);
    b.PixelsStartHere();
    b.Append({3, 1, 0, 3, 2, 3, 1, 0, 0, 0});  // bottom row: run of 3 x 1, literal 2 3 1 (+ pad), end of row
    b.Append({0, 2, 2, 1});                   // move 2 right, 1 up: row 1 left blank
    b.Append({2, 3, 0, 1});                   // top row: 2 x 3 from column 2, then end of picture
    CollectingReporter reporter;
    ExpectPicture(Load(b.bytes, reporter), 6, 3,
                  {3, 3, 93, 93, 3, 3,  //
                   3, 3, 3, 3, 3, 3,    //
                   33, 33, 33, 63, 93, 33});
}

TEST(BmpLoader, RunLengthDataThatLeavesThePictureIsRefused) {
    const std::vector<std::vector<uint8_t>> bad = {
        {7, 1, 0, 1},        // a run longer than the row
        {3, 1, 0, 4, 1, 1, 1, 1},  // literal indices past the end of the row
        {0, 2, 7, 0},        // a move beyond the right edge
        {0, 2, 0, 3},        // a move beyond the top
        {0, 0, 0, 0, 1, 1},  // a run after the last row
        {6, 1, 0, 0},        // data stops before the last row
    };
    for (const auto& data : bad) {
        BmpBuilder b(6, 2, 8);
        b.U32(30, 1);
        b.Append(Palette(4, [](int i) { return std::array<uint8_t, 3>{uint8_t(i), uint8_t(i), uint8_t(i)}; }));
        b.PixelsStartHere();
        b.Append(data);
        CollectingReporter reporter;
        EXPECT_FALSE(Load(b.bytes, reporter).has_value());
        EXPECT_EQ(reporter.messages, std::vector<std::string>{kUnableToRead});
    }
}

TEST(BmpLoader, RefusesWhatItCannotOrMustNotRead) {
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        const char* message;
        const char* detail = nullptr;  // checked where given
    };
    auto withBitCount = [](uint16_t bits) {
        BmpBuilder b(8, 8, bits);
        b.Append(std::vector<uint8_t>(1024 + 512, 0));
        return b.bytes;
    };
    auto withCompression = [](uint16_t bits, uint32_t compression) {
        BmpBuilder b(8, 8, bits);
        b.U32(30, compression);
        b.Append(std::vector<uint8_t>(1024 + 512, 0));
        return b.bytes;
    };
    auto sized = [](int32_t w, int32_t h) {
        BmpBuilder b(w, h, 24);
        b.Append(std::vector<uint8_t>(4096, 0));
        return b.bytes;
    };
    BmpBuilder shortPalette(2, 2, 8);  // 200 colours declared, rows inside them, the file ends at 18
    shortPalette.U32(46, 200);
    shortPalette.Append(std::vector<uint8_t>(72, 0));
    const std::vector<uint8_t> good24 = [] {
        BmpBuilder b(3, 3, 24);
        b.Append(std::vector<uint8_t>(36, 7));
        return b.bytes;
    }();
    const Case cases[] = {
        {"1 bit", withBitCount(1), "Unable to read black and white images"},
        {"4 bits", withBitCount(4), "Unable to read 16 color images"},
        {"2 bits", withBitCount(2), kUnableToRead},
        {"64 bits", withBitCount(64), kUnableToRead},
        {"4-bit run-length", withCompression(8, 2), "Unable to read compressed images"},
        {"JPEG inside", withCompression(24, 4), "Unable to read compressed images"},
        {"PNG inside", withCompression(24, 5), "Unable to read compressed images"},
        {"bit fields on 24 bits", withCompression(24, 3), kUnableToRead},
        {"width 0", sized(0, 4), kUnableToRead},
        {"height 0", sized(4, 0), kUnableToRead},
        {"negative width", sized(-4, 4), kUnableToRead},
        {"product beyond 32 bits", sized(65536, 65536), kUnableToRead, "picture too large: 65536 x 65536"},
        // The pixel limit at its edge: 2^28 pixels pass it (and then the file is too short for
        // them), one more does not.
        {"one pixel past the pixel limit", sized(268435457, 1), kUnableToRead, "picture too large: 268435457 x 1"},
        {"at the pixel limit", sized(268435456, 1), kUnableToRead, ""},
        {"more rows than the file holds", sized(40, 40), kUnableToRead},
        {"smallest height", sized(1, INT32_MIN), kUnableToRead},
        {"palette runs past the end", shortPalette.bytes, kUnableToRead},
        {"empty", {}, kUnableToRead},
        {"headers cut", std::vector<uint8_t>(good24.begin(), good24.begin() + 40), kUnableToRead},
        {"last row cut", std::vector<uint8_t>(good24.begin(), good24.end() - 4), kUnableToRead},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CollectingReporter reporter;
        EXPECT_FALSE(Load(c.file, reporter).has_value());
        EXPECT_EQ(reporter.messages, std::vector<std::string>{c.message});
        if (c.detail != nullptr) {
            EXPECT_EQ(reporter.details, std::vector<std::string>{c.detail});
        }
    }
}

TEST(BmpLoader, PathsThatCannotBeOpened) {
    testing::TempDir dir;
    for (const std::string& path : {dir / "missing.bmp", dir.path().string()}) {
        CollectingReporter reporter;
        EXPECT_FALSE(ReadBmpGray(path, reporter).has_value());
        EXPECT_EQ(reporter.messages, std::vector<std::string>{"Unable to open input image"});
    }
}

// --- The BMP Suite ---------------------------------------------------------------------------

std::string Suite(const std::string& name) { return FixturesDir() + "/bmpsuite/" + name; }

// The reference rendering under the loader's mean: 8 bits per channel, alpha dropped.
std::optional<GrayImage> ReadReferencePng(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return std::nullopt;
    testing::PngRows png;
    const bool ok = testing::DecodePng(
        png, [](png_structp p, void* file) { png_init_io(p, static_cast<std::FILE*>(file)); }, f,
        [](png_structp p, png_infop) {
            png_set_scale_16(p);
            png_set_palette_to_rgb(p);
            png_set_expand_gray_1_2_4_to_8(p);
            png_set_gray_to_rgb(p);
            png_set_strip_alpha(p);
        });
    std::fclose(f);
    if (!ok) return std::nullopt;
    if (png.rowBytes != size_t{png.width} * 3) {
        testing::ClosePng(png);
        return std::nullopt;
    }
    GrayImage image;
    image.width = static_cast<int32_t>(png.width);
    image.height = static_cast<int32_t>(png.height);
    const unsigned char* rgb = png.bytes;
    for (size_t i = 0; i < png.rowBytes * png.height; i += 3) {
        image.pixels.push_back(static_cast<uint8_t>((rgb[i] + rgb[i + 1] + rgb[i + 2]) / 3));
    }
    testing::ClosePng(png);
    return image;
}

struct SuiteCase {
    const char* file;       // under bmpsuite/
    const char* reference;  // under bmpsuite/reference/, or the expected message
    int tolerance;          // largest gray difference allowed; 0 where the file keeps 8 bits per channel
};

// Every good file, and the questionable ones this loader reads, against their reference renderings.
const SuiteCase kSuite[] = {
    {"g/pal1.bmp", "Unable to read black and white images", 0},
    {"g/pal1bg.bmp", "Unable to read black and white images", 0},
    {"g/pal1wb.bmp", "Unable to read black and white images", 0},
    {"g/pal4.bmp", "Unable to read 16 color images", 0},
    {"g/pal4gs.bmp", "Unable to read 16 color images", 0},
    {"g/pal4rle.bmp", "Unable to read 16 color images", 0},
    {"g/pal8-0.bmp", "pal8.png", 0},
    {"g/pal8.bmp", "pal8.png", 0},
    {"g/pal8gs.bmp", "pal8gs.png", 0},
    {"g/pal8nonsquare.bmp", "pal8nonsquare-e.png", 0},
    {"g/pal8os2.bmp", "pal8.png", 0},
    {"g/pal8rle.bmp", "pal8.png", 0},
    {"g/pal8topdown.bmp", "pal8.png", 0},
    {"g/pal8v4.bmp", "pal8.png", 0},
    {"g/pal8v5.bmp", "pal8.png", 0},
    {"g/pal8w124.bmp", "pal8w124.png", 0},
    {"g/pal8w125.bmp", "pal8w125.png", 0},
    {"g/pal8w126.bmp", "pal8w126.png", 0},
    {"g/rgb16-565.bmp", "rgb16-565.png", 1},
    {"g/rgb16-565pal.bmp", "rgb16-565.png", 1},
    {"g/rgb16.bmp", "rgb16.png", 1},
    {"g/rgb16bfdef.bmp", "rgb16.png", 1},
    {"g/rgb24.bmp", "rgb24.png", 0},
    {"g/rgb24pal.bmp", "rgb24.png", 0},
    {"g/rgb32.bmp", "rgb24.png", 0},
    {"g/rgb32bf.bmp", "rgb24.png", 0},
    {"g/rgb32bfdef.bmp", "rgb24.png", 0},
    {"q/pal8os2v2.bmp", "pal8.png", 0},
    {"q/pal8os2v2-16.bmp", "pal8.png", 0},
    {"q/pal8rletrns.bmp", "pal8rletrns-0.png", 0},
    {"q/pal8rlecut.bmp", "pal8rlecut-0.png", 0},
    {"q/rgb16-231.bmp", "rgb16-231.png", 1},
    {"q/rgb16-3103.bmp", "rgb16-3103.png", 1},
    {"q/rgb32-7187.bmp", "rgb32-7187.png", 1},
    {"q/rgb24jpeg.bmp", "Unable to read compressed images", 0},
    {"q/rgb24png.bmp", "Unable to read compressed images", 0},
    {"q/rgb24rle24.bmp", "Unable to read compressed images", 0},
    {"b/reallybig.bmp", kUnableToRead, 0},
    {"b/rletopdown.bmp", kUnableToRead, 0},
};

TEST(BmpLoader, SuiteFilesMatchTheirReferenceRenderings) {
    KORVANE_REQUIRE_FIXTURES();
    for (const SuiteCase& c : kSuite) {
        SCOPED_TRACE(c.file);
        CollectingReporter reporter;
        const auto image = ReadBmpGray(Suite(c.file), reporter);
        if (std::string(c.reference).starts_with("Unable to")) {
            EXPECT_FALSE(image.has_value());
            EXPECT_EQ(reporter.messages, std::vector<std::string>{c.reference});
            continue;
        }
        ASSERT_TRUE(image.has_value()) << (reporter.messages.empty() ? "" : reporter.messages[0]);
        const auto reference = ReadReferencePng(Suite(std::string("reference/") + c.reference));
        ASSERT_TRUE(reference.has_value());
        ASSERT_EQ(image->width, reference->width);
        ASSERT_EQ(image->height, reference->height);
        int worst = 0;
        for (size_t i = 0; i < image->pixels.size(); ++i) {
            worst = std::max(worst, std::abs(image->pixels[i] - reference->pixels[i]));
        }
        EXPECT_LE(worst, c.tolerance);
    }
}

// Every file of the suite, the broken ones above all, either loads to a whole picture or is
// refused with one message; the sanitizer build watches the reads and writes.
TEST(BmpLoader, EverySuiteFileLoadsOrIsRefused) {
    KORVANE_REQUIRE_FIXTURES();
    std::vector<std::filesystem::path> files;
    for (const char* folder : {"g", "q", "b"}) {
        for (const auto& entry : std::filesystem::directory_iterator(Suite(folder))) files.push_back(entry.path());
    }
    ASSERT_FALSE(files.empty());
    for (const auto& path : files) {
        SCOPED_TRACE(path.string());
        const std::vector<uint8_t> bytes = ReadBytes(path);
        CollectingReporter fromFile, fromMemory;
        const auto image = ReadBmpGray(path.string(), fromFile);
        const auto same = ReadBmpGrayFromMemory(bytes, fromMemory);
        EXPECT_EQ(fromFile.messages, fromMemory.messages);
        if (image) {
            EXPECT_TRUE(fromFile.messages.empty());
            EXPECT_GT(image->width, 0);
            EXPECT_GT(image->height, 0);
            EXPECT_EQ(image->pixels.size(), size_t(image->width) * size_t(image->height));
            ASSERT_TRUE(same.has_value());
            EXPECT_EQ(same->pixels, image->pixels);
        } else {
            ASSERT_EQ(fromFile.messages.size(), 1u);
            EXPECT_TRUE(fromFile.messages[0].starts_with("Unable to")) << fromFile.messages[0];
        }
        // Every shorter cut of the file is refused or read without touching what is not there.
        for (size_t cut = 0; cut < bytes.size(); cut += 1 + bytes.size() / 64) {
            CollectingReporter r;
            const auto part = ReadBmpGrayFromMemory(std::span(bytes).first(cut), r);
            EXPECT_EQ(part.has_value(), r.messages.empty());
        }
    }
}

}  // namespace
}  // namespace korvane
