// Choosing the loader by a file's first bytes, what the loaders share (transparency over white),
// and every picture fixture read or refused cleanly, whole or cut short.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <zlib.h>

#include "tests/support/fed_pipe.h"
#include "gray/loaders.h"
#include "gray/picture.h"
#include "tests/support/test_util.h"

namespace korvane {
namespace {

using testing::FixturesDir;
using testing::ReadBytes;
namespace fs = std::filesystem;

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(PictureFormatOf, FirstBytesThenTheName) {
    struct Case {
        std::string head;
        const char* path;
        PictureFormat format;
    };
    const Case cases[] = {
        {"\xFF\xD8\xFF\xE0", "photo.bmp", PictureFormat::kJpeg},
        {"\xFF\xD8\xFF", "photo.jpeg", PictureFormat::kJpeg},
        {"BM\x36\x00", "picture.jpg", PictureFormat::kBmp},
        {std::string("\x89PNG\r\n\x1A\n\0\0\0\x0D", 12), "x.jpg", PictureFormat::kPng},
        {"GIF87a\x01\x00", "x.bmp", PictureFormat::kGif},
        {"GIF89a", "x", PictureFormat::kGif},
        {std::string("RIFF\x10\0\0\0WEBP", 12), "x.JPG", PictureFormat::kWebp},
        // HEIF by an ftyp box's major brand or any of its compatible brands, never its minor version.
        {std::string("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic", 24), "x.jpg", PictureFormat::kHeif},
        {std::string("\0\0\0\x1C" "ftypavif\0\0\0\0avifmif1miaf", 28), "x", PictureFormat::kHeif},
        {std::string("\0\0\0\x18" "ftypmp42\0\0\0\0isommsf1", 24), "x", PictureFormat::kHeif},
        {std::string("\0\0\0\x14" "ftypisomheic\0\0\0\0", 20), "x.jpg", PictureFormat::kJpeg},  // minor version
        {std::string("\0\0\0\x14" "ftypmp42\0\0\0\0mp41", 20), "x", PictureFormat::kBmp},
        {std::string("\0\0\0\x10" "ftypmp42\0\0\0\0heic", 20), "x", PictureFormat::kBmp},  // past the box
        {std::string("\0\0\0\x18" "ftypheic", 12), "x", PictureFormat::kBmp},  // cut short
        // Near misses are no signature: the name decides, ".jpg" in any letter case for JPEG.
        {"\xFF\xD8\x00", "x.jpg", PictureFormat::kJpeg},
        {"\xFF\xD8\x00", "x.jpeg", PictureFormat::kBmp},
        {"GIF88a", "x.JpG", PictureFormat::kJpeg},
        {std::string("RIFF\x10\0\0\0WAVE", 12), "x.webp", PictureFormat::kBmp},
        {"RIFF", "x.webp", PictureFormat::kBmp},
        {"\x89PNG", "x.png", PictureFormat::kBmp},
        {"", "empty.jpg", PictureFormat::kJpeg},
        {"", "empty", PictureFormat::kBmp},
        {"B", "x.jpg ", PictureFormat::kBmp},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PictureFormatOf(Bytes(c.head), FormatByName(c.path)), c.format) << c.path;
    }
}

TEST(FormatByName, JpegForTheLastFourCharactersJpgInAnyCase) {
    for (const char* name : {"photo.JPG", ".jpg", "C:\\x.jPg"}) EXPECT_EQ(FormatByName(name), PictureFormat::kJpeg) << name;
    for (const char* name : {"jpg", "photo.jpeg", "photo.jpg ", "", "x.png", "x.gif"}) {
        EXPECT_EQ(FormatByName(name), PictureFormat::kBmp) << name;
    }
}

// The caller's word decides only where the bytes name no format.
TEST(PictureFormatOf, TheCallersFormatOnlyWhereTheBytesNameNone) {
    EXPECT_EQ(PictureFormatOf(Bytes("\x01\x02\x03"), PictureFormat::kJpeg), PictureFormat::kJpeg);
    EXPECT_EQ(PictureFormatOf(Bytes("\x01\x02\x03"), PictureFormat::kBmp), PictureFormat::kBmp);
    EXPECT_EQ(PictureFormatOf(Bytes("BM\x36\x00"), PictureFormat::kJpeg), PictureFormat::kBmp);
}

TEST(OverWhite, EachChannelBeforeTheTruncatedMean) {
    struct Case {
        std::array<uint8_t, 4> rgba;
        uint8_t gray;
    };
    // Worked by hand: (200, 100, 0) at opacity 51 lays over white as (244, 224, 204), whose mean
    // is 224; a mean taken before the white (100 -> 224 as well here) is told apart by the others.
    const Case cases[] = {
        {{200, 100, 0, 51}, 224},    {{0, 0, 0, 128}, 127},     {{30, 60, 91, 255}, 60},
        {{9, 9, 9, 0}, 255},         {{255, 255, 254, 254}, 254}, {{0, 0, 0, 1}, 254},
        {{120, 130, 140, 200}, 157},
        // On the rounding boundary, c * a = 127 (mod 255): 127 at opacity 1 is 254.498, so 254,
        // and 1 at opacity 127 is 128.498, so 128; rounding those up would give 255 and 129.
        {{127, 127, 127, 1}, 254},   {{1, 1, 1, 127}, 128},
    };
    std::vector<uint8_t> rgba, ga;
    std::vector<uint8_t> expected;
    for (const Case& c : cases) {
        rgba.insert(rgba.end(), c.rgba.begin(), c.rgba.end());
        expected.push_back(c.gray);
        EXPECT_EQ(PaletteGray(c.rgba[0], c.rgba[1], c.rgba[2], c.rgba[3]), c.gray);
        EXPECT_EQ(testing::ReferenceGray(c.rgba[0], c.rgba[1], c.rgba[2], c.rgba[3]), c.gray);  // the tests' own rule agrees
    }
    std::vector<uint8_t> gray(expected.size());
    MeanOfRgbaRowOverWhite(rgba, gray);
    EXPECT_EQ(gray, expected);
    // Gray and alpha: 128 at opacity 128 is 191, and the ends stay put.
    ga = {128, 128, 0, 0, 0, 255, 77, 255, 127, 1, 1, 127};
    gray.assign(6, 0);
    GrayAlphaRowOverWhite(ga, gray);
    EXPECT_EQ(gray, (std::vector<uint8_t>{191, 255, 0, 77, 254, 128}));
}

// The fixtures of every format, by folder.
std::vector<fs::path> Fixtures(const std::vector<std::string>& folders) {
    std::vector<fs::path> files;
    for (const auto& folder : folders) {
        for (const auto& entry : fs::directory_iterator(FixturesDir() + "/" + folder)) {
            if (entry.is_regular_file()) files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Every picture that the name alone routed and read keeps its pixels: BMP and JPEG files give
// what their loaders always gave.
TEST(ReadPictureGray, PicturesReadByTheirNameKeepTheirPixels) {
    KORVANE_REQUIRE_FIXTURES();
    int read = 0;
    for (const fs::path& path : Fixtures({"bmpsuite/g", "bmpsuite/q", "bmpsuite/b", "jpeg"})) {
        SilentReporter quiet;
        const std::string name = path.string();
        const auto before = FormatByName(name) == PictureFormat::kJpeg ? ReadJpegGray(name, quiet) : ReadBmpGray(name, quiet);
        if (!before) continue;
        ++read;
        CollectingReporter reporter;
        const auto now = ReadPictureGray(name, FormatByName(name), reporter);
        ASSERT_TRUE(now.has_value()) << name;
        EXPECT_EQ(now->width, before->width) << name;
        EXPECT_EQ(now->height, before->height) << name;
        EXPECT_TRUE(now->pixels == before->pixels) << name;
        EXPECT_TRUE(reporter.messages.empty()) << name;
    }
    EXPECT_GT(read, 50);
}

// Whole, cut short and with a damaged byte: each fixture is read or refused with one message,
// never read or written outside a buffer (the sanitizer build checks that).
TEST(ReadPictureGray, EveryFixtureIsReadOrRefusedCleanly) {
    KORVANE_REQUIRE_FIXTURES();
    for (const fs::path& path : Fixtures({"png/pngsuite", "png/testpngs", "png/crashers", "gif", "webp",
                                          "jpeg/orientation"})) {
        const std::vector<uint8_t> whole = ReadBytes(path);
        std::vector<std::vector<uint8_t>> variants = {whole};
        for (const size_t cut : {size_t{8}, size_t{13}, size_t{40}, whole.size() / 2, whole.size() - 1}) {
            if (cut < whole.size()) variants.emplace_back(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(cut));
        }
        for (const size_t at : {size_t{16}, whole.size() / 3, whole.size() / 2, whole.size() - 5}) {
            if (at >= whole.size()) continue;
            variants.push_back(whole);
            variants.back()[at] ^= 0x5A;
        }
        for (const auto& file : variants) {
            CollectingReporter reporter;
            const auto image = ReadPictureGrayFromMemory(file, FormatByName(path.filename().string()), reporter);
            if (image) {
                EXPECT_TRUE(reporter.messages.empty()) << path;
                EXPECT_GT(image->width, 0);
                EXPECT_GT(image->height, 0);
                EXPECT_EQ(image->pixels.size(), size_t(image->width) * size_t(image->height)) << path;
            } else {
                EXPECT_EQ(reporter.messages.size(), 1u) << path << " cut to " << file.size();
            }
        }
    }
}

TEST(ReadPictureGray, PipesAreReadToTheirEnd) {
    KORVANE_REQUIRE_FIXTURES();
    // A pipe has no size and cannot be read twice: the first bytes that choose the loader are kept
    // for it, whatever the name says.
    const std::vector<uint8_t> png = ReadBytes(FixturesDir() + "/png/pngsuite/basn2c08.png");
    testing::FedPipe fifo("picture.bmp", png);
    ASSERT_TRUE(fifo.IsOpen());
    CollectingReporter reporter;
    const auto fromPipe = ReadPictureGray(fifo.path(), PictureFormat::kBmp, reporter);
    SilentReporter quiet;
    const auto expected = ReadPngGrayFromMemory(png, quiet);
    ASSERT_TRUE(fromPipe.has_value()) << ::testing::PrintToString(reporter.messages);
    ASSERT_TRUE(expected.has_value());
    EXPECT_TRUE(fromPipe->pixels == expected->pixels);
}

// Each loader refuses a picture past the pixel limit from its header alone, before it allocates
// the picture: a real file of each format with its size fields set past the limit.
TEST(PictureLimit, EveryLoaderRefusesAPictureTooLargeFromItsHeader) {
    KORVANE_REQUIRE_FIXTURES();
    const auto le = [](std::vector<uint8_t>& f, size_t at, uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) f[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    const auto be = [](std::vector<uint8_t>& f, size_t at, uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) f[at + size_t(i)] = uint8_t(v >> (8 * (bytes - 1 - i)));
    };
    struct Case {
        const char* file;
        uint64_t width, height;
        std::function<void(std::vector<uint8_t>&, uint64_t, uint64_t)> resize;
    };
    const Case cases[] = {
        {"bmpsuite/g/rgb24.bmp", 16385, 16385, [&](auto& f, uint64_t w, uint64_t h) { le(f, 18, w, 4), le(f, 22, h, 4); }},
        // The logical screen counts, whatever the size of the image drawn on it.
        {"gif/solid2.gif", 46340, 46340, [&](auto& f, uint64_t w, uint64_t h) { le(f, 6, w, 2), le(f, 8, h, 2); }},
        {"png/pngsuite/basn0g08.png", (uint64_t{1} << 28) + 1, 1,
         [&](auto& f, uint64_t w, uint64_t h) { be(f, 16, w, 4), be(f, 20, h, 4); }},
        {"jpeg/testorig.jpg", 16385, 16385,
         [&](auto& f, uint64_t w, uint64_t h) {
             for (size_t i = 2; i + 9 < f.size(); ++i) {  // the frame header: FF C0..C2, length, precision
                 if (f[i] == 0xFF && f[i + 1] >= 0xC0 && f[i + 1] <= 0xC2) {
                     be(f, i + 5, h, 2), be(f, i + 7, w, 2);
                     return;
                 }
             }
             FAIL() << "no frame header";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<uint8_t> file = ReadBytes(fs::path(FixturesDir()) / c.file);
        ASSERT_GT(file.size(), 64u);
        c.resize(file, c.width, c.height);
        CollectingReporter reporter;
        EXPECT_FALSE(ReadPictureGrayFromMemory(file, FormatByName(c.file), reporter).has_value());
        EXPECT_EQ(reporter.messages, std::vector<std::string>{std::string(kUnableToReadImage)});
        EXPECT_EQ(reporter.details,
                  std::vector<std::string>{"picture too large: " + std::to_string(c.width) + " x " + std::to_string(c.height)});
    }
}


// The pixel limit at its edge: a picture of exactly 2^28 pixels is read (a GIF's 16384 x 16384
// logical screen with one pixel drawn on it), one of more is refused (the BMP loader's table has
// 2^28 + 1).
TEST(PictureLimit, APictureOfExactlyThePixelLimitIsRead) {
    const std::vector<uint8_t> gif = {
        'G', 'I', 'F', '8', '9', 'a', 0x00, 0x40, 0x00, 0x40, 0x80, 0, 0,  // 16384 x 16384, 2 colours
        0, 0, 0, 255, 255, 255,                                               // black, white
        0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0,                                      // a 1 x 1 image at 0, 0
        2, 2, 0x44, 0x01, 0,                                                  // index 0
        0x3B};
    CollectingReporter reporter;
    const auto image = ReadPictureGrayFromMemory(gif, PictureFormat::kBmp, reporter);
    ASSERT_TRUE(image.has_value()) << ::testing::PrintToString(reporter.details);
    EXPECT_EQ(image->width, 16384);
    EXPECT_EQ(image->height, 16384);
    EXPECT_EQ(image->pixels[0], 0);
    EXPECT_EQ(image->pixels[1], 255);
    EXPECT_EQ(image->pixels.back(), 255);
}

std::vector<uint8_t> Crafted(const std::string& name) { return ReadBytes(testing::CraftedDir() + "/" + name); }

// A few bytes whose header claims a picture the decode would need gigabytes for are refused from
// the header, before anything is decoded; the same few bytes whose need fits the budget are read.
TEST(PictureBudget, FewBytesNeverTakeGigabytes) {
    // A 16-bit RGBA PNG one row of 2^28 pixels: libpng's rows alone take 4 GiB. Enough image data
    // for the row (by the deflate ratio), never looked at.
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                0x10, 0, 0, 0, 0, 0, 0, 1, 16, 6, 0, 0, 0};
    const uint32_t crc = uint32_t(crc32(crc32(0, nullptr, 0), png.data() + 12, 17));
    png.insert(png.end(), {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)});
    const uint32_t idat = 2100000;
    const std::vector<uint8_t> idatHead = {uint8_t(idat >> 24), uint8_t(idat >> 16), uint8_t(idat >> 8), uint8_t(idat),
                                           'I', 'D', 'A', 'T'};
    png.insert(png.end(), idatHead.begin(), idatHead.end());
    png.resize(png.size() + idat + 4);
    // The lossless WebP with another size in its header (14 bits each for width - 1 and height - 1).
    const auto losslessSized = [](uint32_t width, uint32_t height) {
        std::vector<uint8_t> file = Crafted("lossless-header-16384.webp");
        const uint32_t bits = (file[21] | file[22] << 8 | file[23] << 16 | uint32_t(file[24]) << 24) & ~0x0FFFFFFFu;
        const uint32_t sized = bits | (width - 1) | (height - 1) << 14;
        for (int i = 0; i < 4; ++i) file[21 + size_t(i)] = uint8_t(sized >> (8 * i));
        return file;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        const char* detail;
    };
    const Case cases[] = {
        // 38 bytes of lossless WebP whose header says 16384 x 16384 of one colour: the decoder's
        // own picture and the colour picture take 2 GiB.
        {"lossless WebP", Crafted("lossless-header-16384.webp"), "picture too large: 16384 x 16384"},
        // Its colour picture and the gray one alone would fit; the decoder's own picture does not.
        {"lossless WebP, 12000 x 12000", losslessSized(12000, 12000), "picture too large: 12000 x 12000"},
        // 998 bytes of progressive 4:4:4 JPEG, 16384 x 16384: the coefficients take 1.5 GiB.
        {"progressive JPEG", Crafted("progressive-444-16384-cut.jpg"), "picture too large: 16384 x 16384"},
        {"16-bit RGBA PNG", png, "picture too large: 268435456 x 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CollectingReporter reporter;
        EXPECT_FALSE(ReadPictureGrayFromMemory(c.file, PictureFormat::kBmp, reporter).has_value());
        EXPECT_EQ(reporter.messages, std::vector<std::string>{std::string(kUnableToReadImage)});
        EXPECT_EQ(reporter.details, std::vector<std::string>{c.detail});
    }
}

// 94 bytes: an animation on a 16384 x 16384 canvas whose first frame is one pixel. Only that frame
// is decoded; the canvas around it is white.
TEST(PictureBudget, AnAnimationsFirstFrameIsDecodedAlone) {
    CollectingReporter reporter;
    const auto image = ReadPictureGrayFromMemory(Crafted("animation-canvas-16384.webp"), PictureFormat::kBmp, reporter);
    ASSERT_TRUE(image.has_value()) << ::testing::PrintToString(reporter.details);
    EXPECT_EQ(image->width, 16384);
    EXPECT_EQ(image->height, 16384);
    EXPECT_EQ(image->pixels[0], (200 + 100 + 50) / 3);
    for (const size_t at : {size_t{1}, size_t{16384}, size_t{16385}, image->pixels.size() - 1}) {
        EXPECT_EQ(image->pixels[at], 255) << at;
    }
}

// Once the cancel flag is set, every loader stops and says nothing.
TEST(PictureCancel, EveryLoaderStopsWithoutAWord) {
    KORVANE_REQUIRE_FIXTURES();
    const char* files[] = {"bmpsuite/g/rgb24.bmp", "bmpsuite/g/pal8rle.bmp", "jpeg/testorig.jpg",
                           "jpeg/testprog.jpg", "png/pngsuite/basn2c08.png", "png/pngsuite/ibasn2c08.png",
                           "gif/treescap.gif", "webp/test.webp", "webp/animated.webp"};
    const std::atomic<bool> cancel{true};
    for (const char* name : files) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> file = ReadBytes(fs::path(FixturesDir()) / name);
        CollectingReporter reporter;
        ASSERT_TRUE(ReadPictureGrayFromMemory(file, FormatByName(name), reporter).has_value());
        EXPECT_FALSE(ReadPictureGrayFromMemory(file, FormatByName(name), reporter, &cancel).has_value());
        EXPECT_TRUE(reporter.messages.empty()) << ::testing::PrintToString(reporter.messages);
    }
}

}  // namespace
}  // namespace korvane
