// Contrast stretch, dithering, the packed bitmap and the reduction to 160 pixels: the worked
// examples byte for byte, size tables, and the fast paths (the streaming packer, the reduction's
// whole-number runs) against plain step-by-step forms over random and real pictures.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/byte_order.h"
#include "gray/dither_tables.h"
#include "gray/pack_detail.h"
#include "gray/packed_bitmap.h"
#include "gray/pipeline.h"
#include "gray/reduce_detail.h"
#include "tests/support/test_util.h"

namespace korvane {
namespace {

using testing::FixturesDir;

GrayImage Uniform(int32_t width, int32_t height, uint8_t value) {
    return GrayImage{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height, value)};
}

GrayImage RandomPicture(int32_t width, int32_t height, std::mt19937& rng, int lo = 0, int hi = 255) {
    GrayImage picture{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height)};
    std::uniform_int_distribution<int> value(lo, hi);
    for (uint8_t& v : picture.pixels) v = static_cast<uint8_t>(value(rng));
    return picture;
}

// Smooth shapes with grain, roughly like a photograph.
GrayImage PhotoLike(int32_t width, int32_t height, std::mt19937& rng, int lo, int hi) {
    GrayImage picture{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height)};
    std::uniform_int_distribution<int> grain(-6, 6);
    const double cx = width * 0.4;
    const double cy = height * 0.6;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const double dx = (x - cx) / (width + 1.0);
            const double dy = (y - cy) / (height + 1.0);
            const double t = 0.5 + 0.35 * std::cos(9.0 * (dx * dx + dy * dy)) + 0.15 * std::sin(0.05 * x - 0.03 * y);
            const int v = lo + static_cast<int>(t * (hi - lo)) + grain(rng);
            picture.pixels[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(std::clamp(v, lo, hi));
        }
    }
    return picture;
}

// A binary PGM (P5, maxval 255) as written by the fixture tools.
GrayImage ReadPgm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maxval = 0;
    in >> magic >> width >> height >> maxval;
    in.get();
    GrayImage picture{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height)};
    in.read(reinterpret_cast<char*>(picture.pixels.data()), static_cast<std::streamsize>(picture.pixels.size()));
    if (magic != "P5" || maxval != 255 || !in) return {};
    return picture;
}

// Level indices packed two to a byte, the first in the high nibble, rows padded with zeros to
// 4 * ceil(width / 8) bytes, behind the big-endian group and row counts.
std::vector<uint8_t> ReferencePack(int32_t width, int32_t height, const std::vector<uint8_t>& grid) {
    const uint32_t groups = static_cast<uint32_t>((width + 7) / 8);
    std::vector<uint8_t> out;
    for (uint32_t v : {groups, static_cast<uint32_t>(height)}) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
    }
    for (int32_t y = 0; y < height; ++y) {
        const size_t rowStart = out.size();
        for (int32_t x = 0; x + 1 < width; x += 2) {
            const size_t i = static_cast<size_t>(y) * width + x;
            out.push_back(static_cast<uint8_t>(grid[i] << 4 | grid[i + 1]));
        }
        out.resize(rowStart + 4 * groups, 0);
    }
    return out;
}

std::vector<uint8_t> PlainPack(const GrayImage& picture) {
    const std::vector<uint8_t> grid =
        DitherToLevels(picture.width, picture.height, StretchContrast(picture.pixels));
    return ReferencePack(picture.width, picture.height, grid);
}

// ---------------------------------------------------------------------------------------------
// Contrast stretch

TEST(StretchContrast, SpreadsTheWorkedValues) {
    const std::vector<uint8_t> in = {10, 20, 30, 35, 40, 60};
    EXPECT_EQ(StretchContrast(in), (std::vector<uint8_t>{0, 51, 102, 127, 153, 254}));
}

TEST(StretchContrast, HighestValueFallsTo254ExactlyForTheKnownRanges) {
    const std::vector<int> known = {25,  29,  50,  53,  58,  91,  93,  100, 103, 105, 106, 116, 117, 121, 182, 185,
                                    186, 187, 191, 200, 203, 206, 207, 210, 212, 217, 221, 232, 233, 234, 235, 242};
    std::vector<int> found;
    for (int range = 1; range <= 255; ++range) {
        const int lo = range % 2 == 0 ? 255 - range : 0;  // the range alone decides, not where it lies
        const std::vector<uint8_t> out = StretchContrast(std::vector<uint8_t>{static_cast<uint8_t>(lo + range),
                                                                            static_cast<uint8_t>(lo)});
        ASSERT_EQ(out[1], 0) << range;
        ASSERT_TRUE(out[0] == 255 || out[0] == 254) << range;
        if (out[0] == 254) found.push_back(range);
    }
    EXPECT_EQ(found, known);
}

TEST(StretchContrast, FullRangePassesUnchanged) {
    std::vector<uint8_t> in(256);
    for (int i = 0; i < 256; ++i) in[i] = static_cast<uint8_t>((i * 97 + 13) % 256);
    EXPECT_EQ(StretchContrast(in), in);
}

TEST(StretchContrast, OneValueEverywhereStaysAsItIs) {
    EXPECT_EQ(StretchContrast(std::vector<uint8_t>(7, 90)), std::vector<uint8_t>(7, 90));
    EXPECT_TRUE(StretchContrast({}).empty());
}

// The lowest and highest value found 16 bytes at a time without SSE2 (as WebAssembly scans)
// against a plain minimum and maximum: every length up to a few steps past 32 bytes, a value
// just outside the range settled so far at every place of a step and of the tail, a range that
// reaches 0..255 before the end, and no pixels at all.
TEST(ScanRange, PortableScanFindsTheLowestAndHighestValue) {
    const auto expectRange = [](const std::vector<uint8_t>& v) {
        const gray_detail::ValueRange portable = gray_detail::ScanRangePortable(v);
        const gray_detail::ValueRange fast = gray_detail::ScanRange(v);
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        ASSERT_EQ(portable.lo, v.empty() ? 255 : *lo);
        ASSERT_EQ(portable.hi, v.empty() ? 0 : *hi);
        ASSERT_EQ(fast.lo, portable.lo);
        ASSERT_EQ(fast.hi, portable.hi);
    };
    std::mt19937 rng(11);
    for (size_t n = 0; n <= 70; ++n) {
        for (int trial = 0; trial < 8; ++trial) {
            SCOPED_TRACE(::testing::Message() << n << " bytes, trial " << trial);
            const int lo = static_cast<int>(rng() % 256);
            const int hi = lo + static_cast<int>(rng() % static_cast<unsigned>(256 - lo));
            std::uniform_int_distribution<int> value(lo, hi);
            std::vector<uint8_t> v(n);
            for (uint8_t& b : v) b = static_cast<uint8_t>(value(rng));
            expectRange(v);
        }
    }
    for (const int settled : {0, 1, 100, 254, 255}) {
        for (size_t at = 0; at < 56; ++at) {
            for (const int step : {-1, 1}) {
                const int outside = settled + step;
                if (outside < 0 || outside > 255) continue;
                SCOPED_TRACE(::testing::Message() << "range " << settled << ", then " << outside << " at " << at);
                std::vector<uint8_t> v(57, static_cast<uint8_t>(settled));
                v[at] = static_cast<uint8_t>(outside);
                expectRange(v);
            }
        }
    }
    std::vector<uint8_t> full(1000, 128);
    full[20] = 0;
    full[40] = 255;
    expectRange(full);
}

// ---------------------------------------------------------------------------------------------
// Dithering

TEST(DitherToLevels, GivesTheWorkedGrid) {
    const std::vector<uint8_t> in = {24, 250, 0, 0, 40, 40, 40, 40};
    EXPECT_EQ(DitherToLevels(4, 2, in), (std::vector<uint8_t>{13, 0, 14, 14, 13, 12, 13, 12}));
}

TEST(DitherToLevels, NearestLevelOfALonePixel) {
    struct Case {
        uint8_t value;
        uint8_t index;
    };
    // Ties go to the lighter level; 0 to 23 give the darkest stored level 14, never 15.
    for (const Case c : {Case{0, 14}, Case{23, 14}, Case{24, 13}, Case{25, 13}, Case{40, 12}, Case{128, 7},
                         Case{136, 6}, Case{232, 0}, Case{233, 0}, Case{255, 0}}) {
        EXPECT_EQ(DitherToLevels(1, 1, std::vector<uint8_t>{c.value})[0], c.index) << int(c.value);
    }
}

TEST(DitherToLevels, WidthOneTakesOnlyTheFirstShareDown) {
    // Errors 6 and -2 leave the rests 3 and -1 (after halving); the down values are (5 * 3) >> 3
    // = 1 and (5 * -1) >> 3 = -1 (the shift rounds down), so the last 24 arrives as 23 and takes
    // the darker level. Taking the carry down instead, or dividing toward zero, gives 13 there.
    const std::vector<uint8_t> in = {22, 13, 24};
    EXPECT_EQ(DitherToLevels(1, 3, in), (std::vector<uint8_t>{14, 14, 14}));
}

TEST(DitherToLevels, EmptyPictures) {
    EXPECT_TRUE(DitherToLevels(0, 5, {}).empty());
    EXPECT_TRUE(DitherToLevels(5, 0, {}).empty());
}

// ---------------------------------------------------------------------------------------------
// Packed bitmap

TEST(PackGray4, GivesTheWorkedBitmap) {
    const GrayImage picture{5, 2, {0, 64, 128, 192, 255, 255, 192, 128, 64, 0}};
    const std::vector<uint8_t> expected = {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02,
                                           0xEB, 0x73, 0x00, 0x00, 0x03, 0x7B, 0x00, 0x00};
    EXPECT_EQ(PackGray4(picture.View()), expected);
}

TEST(PackGray4, RowLayoutForEachWidth) {
    struct Case {
        int32_t width;
        int32_t height;
        size_t rowBytes;
        size_t pixelBytes;
    };
    std::mt19937 rng(4);
    for (const Case c : {Case{0, 160, 0, 0}, Case{1, 3, 4, 0}, Case{8, 3, 4, 4}, Case{9, 3, 8, 4},
                         Case{160, 3, 80, 80}, Case{17, 0, 12, 0}, Case{2100, 258, 1052, 1050}}) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
        const GrayImage picture = RandomPicture(c.width, c.height, rng);
        const std::vector<uint8_t> bitmap = PackGray4(picture.View());
        ASSERT_EQ(bitmap.size(), 8 + c.rowBytes * c.height);
        EXPECT_EQ(PackedGray4Length(c.width, c.height), bitmap.size());
        const uint32_t groups = static_cast<uint32_t>(c.rowBytes / 4);
        std::vector<uint8_t> header(8);
        StoreBE32(header.data(), groups);
        StoreBE32(header.data() + 4, static_cast<uint32_t>(c.height));
        EXPECT_EQ(std::vector<uint8_t>(bitmap.begin(), bitmap.begin() + 8), header);
        for (int32_t y = 0; y < c.height; ++y) {
            const auto row = bitmap.begin() + 8 + static_cast<ptrdiff_t>(y * c.rowBytes);
            EXPECT_TRUE(std::all_of(row + static_cast<ptrdiff_t>(c.pixelBytes), row + static_cast<ptrdiff_t>(c.rowBytes),
                                    [](uint8_t b) { return b == 0; }))
                << "row " << y;
            // Every nibble is a level index 0..14.
            EXPECT_TRUE(std::all_of(row, row + static_cast<ptrdiff_t>(c.pixelBytes),
                                    [](uint8_t b) { return (b >> 4) != 15 && (b & 15) != 15; }));
        }
        EXPECT_EQ(bitmap, PlainPack(picture));
    }
}

// The reader beside the writer: two bitmaps back to back split where the first one's header says;
// sizes that do not add up are reported with what is wrong as the detail.
TEST(SplitGrayscalePayload, ReadsWhatThePackerWroteAndNamesDamage) {
    std::vector<uint8_t> payload = PackGray4(Uniform(17, 3, 90).View());
    const std::vector<uint8_t> reduced = PackGray4(Uniform(160, 2, 200).View());
    payload.insert(payload.end(), reduced.begin(), reduced.end());
    CollectingReporter reporter;
    const auto bitmaps = SplitGrayscalePayload(payload, reporter);
    ASSERT_TRUE(bitmaps);
    EXPECT_TRUE(reporter.messages.empty());
    EXPECT_EQ((*bitmaps)[0].columns(), 24u);
    EXPECT_EQ((*bitmaps)[0].rowCount, 3u);
    EXPECT_EQ((*bitmaps)[0].length(), PackedGray4Length(17, 3));
    EXPECT_EQ((*bitmaps)[1].columns(), 160u);
    EXPECT_EQ((*bitmaps)[1].rowCount, 2u);
    EXPECT_EQ((*bitmaps)[1].Level(3, 1), reduced[8 + 80 + 1] & 0x0F);  // row 1, pixel 3: low nibble of byte 1
    EXPECT_EQ(LevelGray(14), 16);

    auto with = [&](auto change) {
        std::vector<uint8_t> p = payload;
        change(p);
        return p;
    };
    const struct {
        const char* what;
        std::vector<uint8_t> payload;
        const char* detail;
    } cases[] = {
        {"empty", {}, "the full-size bitmap's 8-byte header is cut short"},
        {"trailing byte", with([](auto& p) { p.push_back(0); }), "1 bytes follow the two bitmaps"},
        {"rows cut short", with([](auto& p) { p.pop_back(); }), "the reduced bitmap (20 groups x 2 rows) needs 160 bytes, 159 remain"},
        {"reduced too wide", with([&](auto& p) { StoreBE32(p.data() + PackedGray4Length(17, 3), 21); }),
         "the reduced bitmap (21 groups x 2 rows) needs 168 bytes, 160 remain"},
        {"no second bitmap", PackGray4(Uniform(17, 3, 90).View()), "the reduced bitmap's 8-byte header is cut short"},
        // Headers no picture can have, which a preview would otherwise size its canvas by.
        {"groups without rows", with([](auto& p) { StoreBE32(p.data(), 268435440), StoreBE32(p.data() + 4, 0); }),
         "the full-size bitmap's header (268435440 groups x 0 rows) is no size a picture can have"},
        {"rows without groups", with([](auto& p) { StoreBE32(p.data(), 0); }),
         "the full-size bitmap's header (0 groups x 3 rows) is no size a picture can have"},
        {"past the pixel limit", with([](auto& p) { StoreBE32(p.data(), 16384), StoreBE32(p.data() + 4, 16385); }),
         "the full-size bitmap's header (16384 groups x 16385 rows) is no size a picture can have"},
    };
    for (const auto& c : cases) {
        CollectingReporter damaged;
        EXPECT_FALSE(SplitGrayscalePayload(c.payload, damaged)) << c.what;
        EXPECT_EQ(damaged.messages, std::vector<std::string>{"Unable to read the grayscale payload"}) << c.what;
        EXPECT_EQ(damaged.details, std::vector<std::string>{c.detail}) << c.what;
    }
    CollectingReporter large;
    const std::vector<uint8_t> twice = [&] {
        std::vector<uint8_t> big = PackGray4(Uniform(168, 1, 9).View());
        std::vector<uint8_t> both = big;
        both.insert(both.end(), big.begin(), big.end());
        return both;
    }();
    EXPECT_FALSE(SplitGrayscalePayload(twice, large));
    EXPECT_EQ(large.details, std::vector<std::string>{"the reduced bitmap is larger than 160 x 160"});
}

#ifndef NDEBUG
// Sizes that do not match are the caller's mistake, not the user's: the steps assert them.
TEST(PipelineDeathTest, MismatchedSizesAreAsserted) {
    const GrayImage picture = Uniform(9, 2, 100);
    std::vector<uint8_t> out(PackedGray4Length(9, 2) - 1);
    EXPECT_DEATH(PackGray4Into(picture.View(), out), "Assertion");
    const GrayView mismatched{9, 3, picture.pixels};
    EXPECT_DEATH(PackGray4(mismatched), "Assertion");
    EXPECT_DEATH(PackedGray4Length(-1, 2), "Assertion");
    EXPECT_DEATH(DitherToLevels(2, 2, std::vector<uint8_t>(3)), "Assertion");
    std::vector<uint8_t> storage;
    EXPECT_DEATH(ReduceToFit(GrayView{200, 3, picture.pixels}, storage), "Assertion");
}
#endif

// The streaming packer against StretchContrast, DitherToLevels and a plain packer. The sizes
// straddle the 32-row bands and 32-column blocks of the vector path; the value ranges include
// ones whose stretch dips below the quotient (50, 105, 187, 221), ones that do not, the full
// range (no stretch), one value and two values.
TEST(PackGray4, StreamingMatchesThePlainSteps) {
    struct Size {
        int32_t width;
        int32_t height;
    };
    const Size sizes[] = {{1, 1},   {1, 40},  {2, 3},    {3, 2},   {5, 2},   {7, 33},   {31, 31},  {32, 32},
                          {33, 33}, {64, 32}, {63, 64},  {65, 65}, {96, 31}, {97, 70},  {2, 64},   {128, 96},
                          {160, 160}, {300, 97}, {33, 200}, {1000, 67}};
    struct Range {
        int lo;
        int hi;
    };
    const Range ranges[] = {{0, 255}, {10, 60}, {3, 108}, {40, 227}, {17, 238}, {8, 247}, {100, 100},
                            {0, 1},   {200, 255}, {60, 190}};
    std::mt19937 rng(2024);
    for (const Size size : sizes) {
        for (const Range range : ranges) {
            SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height << " values " << range.lo << ".."
                                            << range.hi);
            GrayImage picture = (size.width * size.height) % 2 == 0
                                    ? RandomPicture(size.width, size.height, rng, range.lo, range.hi)
                                    : PhotoLike(size.width, size.height, rng, range.lo, range.hi);
            // Make sure both ends of the range occur.
            picture.pixels.front() = static_cast<uint8_t>(range.lo);
            picture.pixels.back() = static_cast<uint8_t>(range.hi);
            ASSERT_EQ(PackGray4(picture.View()), PlainPack(picture));
        }
    }
}

// Every width of value range, each with every value of the range present, through the band path.
TEST(PackGray4, StreamingMatchesThePlainStepsForEveryRange) {
    for (int span = 1; span <= 255; ++span) {
        const int lo = (span * 37) % (256 - span);
        GrayImage picture{64, 32, std::vector<uint8_t>(64 * 32)};
        for (size_t i = 0; i < picture.pixels.size(); ++i) {
            picture.pixels[i] = static_cast<uint8_t>(lo + (i * 7) % static_cast<size_t>(span + 1));
        }
        ASSERT_EQ(PackGray4(picture.View()), PlainPack(picture)) << "values " << lo << ".." << lo + span;
    }
}

TEST(PackGray4, StreamingMatchesThePlainStepsOnRealPictures) {
    KORVANE_REQUIRE_FIXTURES();
    for (const char* name : {"testorig", "testgray", "testprog", "test444"}) {
        const GrayImage picture = ReadPgm(FixturesDir() + "/jpeg/expected/" + name + ".pgm");
        ASSERT_EQ(picture.width, 227) << name;
        EXPECT_EQ(PackGray4(picture.View()), PlainPack(picture)) << name;
    }
}

// The portable bands (four rows side by side) on their own: natively the AVX2 path takes most of
// the pictures above. Widths from 1 (no pair at all) and 2 (one pair) up past the interleaved
// rows, odd widths, heights that leave every possible last band; ranges with and without a
// stretch. Some pictures start each row with two black or two white pixels, which send the
// largest down values (-10 and 10) to the row below.
TEST(PackGray4, PortableBandsMatchThePlainSteps) {
    const int32_t widths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 17, 33, 64, 101};
    const int32_t heights[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 38};
    struct Range {
        int lo;
        int hi;
    };
    const Range ranges[] = {{0, 255}, {3, 108}, {40, 227}, {100, 100}, {0, 1}, {60, 190}};
    std::mt19937 rng(4096);
    int kind = 0;
    for (const int32_t width : widths) {
        for (const int32_t height : heights) {
            for (const Range range : ranges) {
                ++kind;
                SCOPED_TRACE(::testing::Message() << width << "x" << height << " values " << range.lo << ".."
                                                << range.hi << " kind " << kind % 3);
                GrayImage picture = kind % 3 == 0 ? PhotoLike(width, height, rng, range.lo, range.hi)
                                                  : RandomPicture(width, height, rng, range.lo, range.hi);
                if (kind % 3 == 1) {
                    for (int32_t y = 0; y < height; ++y) {
                        const uint8_t edge = static_cast<uint8_t>(y % 2 == 0 ? range.lo : range.hi);
                        for (int32_t x = 0; x < std::min(width, 2); ++x) {
                            picture.pixels[static_cast<size_t>(y) * width + x] = edge;
                        }
                    }
                }
                picture.pixels.front() = static_cast<uint8_t>(range.lo);
                picture.pixels.back() = static_cast<uint8_t>(range.hi);
                std::vector<uint8_t> portable(PackedGray4Length(width, height), 0xA5);
                gray_detail::PackGray4IntoPortable(picture.View(), portable);
                ASSERT_EQ(portable, PlainPack(picture));
            }
        }
    }
}

// The largest pictures of the tests above through the portable bands too, and the fixtures: long
// rows, many bands.
TEST(PackGray4, PortableBandsMatchThePlainStepsOnLargePictures) {
    std::mt19937 rng(77);
    for (const GrayImage& picture : {PhotoLike(1000, 67, rng, 8, 247), RandomPicture(300, 97, rng, 0, 255),
                                     PhotoLike(160, 160, rng, 17, 238)}) {
        SCOPED_TRACE(::testing::Message() << picture.width << "x" << picture.height);
        std::vector<uint8_t> portable(PackedGray4Length(picture.width, picture.height));
        gray_detail::PackGray4IntoPortable(picture.View(), portable);
        EXPECT_EQ(portable, PlainPack(picture));
    }
    KORVANE_REQUIRE_FIXTURES();
    for (const char* name : {"testorig", "testprog"}) {
        const GrayImage picture = ReadPgm(FixturesDir() + "/jpeg/expected/" + name + ".pgm");
        std::vector<uint8_t> portable(PackedGray4Length(picture.width, picture.height));
        gray_detail::PackGray4IntoPortable(picture.View(), portable);
        EXPECT_EQ(portable, PlainPack(picture)) << name;
    }
}

// ---------------------------------------------------------------------------------------------
// Reduction to 160 pixels

// The reduction written out sample by sample, to check the fast path against: the weighted sum
// of every output pixel and the pixel made from it.
struct PlainReduction {
    std::vector<double> sums;
    std::vector<uint8_t> pixels;
};

PlainReduction PlainReduce(const GrayImage& picture, int32_t w2, int32_t h2) {
    const int32_t W = picture.width;
    const int32_t H = picture.height;
    const double fx = static_cast<double>(W) / w2;
    const double fy = static_cast<double>(H) / h2;
    auto axis = [](double f, int64_t& r, double& a) {
        const double h = f * 0.5;
        r = static_cast<int64_t>(h);
        a = h - static_cast<double>(r);
        if (a > 0) {
            ++r;
        } else {
            a = 1.0;
        }
    };
    int64_t rx = 0, ry = 0;
    double ax = 0, ay = 0;
    axis(fx, rx, ax);
    axis(fy, ry, ay);
    PlainReduction out{std::vector<double>(static_cast<size_t>(w2) * h2), std::vector<uint8_t>(static_cast<size_t>(w2) * h2)};
    for (int32_t oy = 0; oy < h2; ++oy) {
        for (int32_t ox = 0; ox < w2; ++ox) {
            const int64_t x0 = static_cast<int64_t>(ox * fx) - rx;
            const int64_t y0 = static_cast<int64_t>(oy * fy) - ry;
            double sum = 0.0;
            for (int64_t dy = 0; dy < 2 * ry; ++dy) {
                const int64_t sy = std::clamp<int64_t>(y0 + dy, 0, H - 1);
                const bool edgeY = dy == 0 || dy == 2 * ry - 1;
                for (int64_t dx = 0; dx < 2 * rx; ++dx) {
                    const int64_t sx = std::clamp<int64_t>(x0 + dx, 0, W - 1);
                    const bool edgeX = dx == 0 || dx == 2 * rx - 1;
                    const double p = picture.pixels[static_cast<size_t>(sy * W + sx)];
                    if (edgeY && edgeX) {
                        sum += (p * ay) * ax;
                    } else if (edgeY) {
                        sum += p * ay;
                    } else if (edgeX) {
                        sum += p * ax;
                    } else {
                        sum += p;
                    }
                }
            }
            double q = sum / (fy * fx);
            q = std::clamp(q, 0.0, 255.0);
            out.sums[static_cast<size_t>(oy) * w2 + ox] = sum;
            out.pixels[static_cast<size_t>(oy) * w2 + ox] = static_cast<uint8_t>(q);
        }
    }
    return out;
}

// The byte sums of the inner window rows without SSE2 (as WebAssembly sums them): every length
// from nothing to past two 1024-byte stretches of 16-bit lanes, all bytes 255 (the fullest
// lanes) and random, from an odd address.
TEST(ReduceToFit, PortableByteSumsAreExact) {
    const std::vector<uint8_t> random = testing::RandomBytes(2100, 5);
    const std::vector<uint8_t> white(2100, 255);
    for (const std::vector<uint8_t>* bytes : {&random, &white}) {
        for (int32_t n = 0; n + 1 <= 2099; n += n < 80 ? 1 : 37) {
            const uint8_t* p = bytes->data() + 1;
            const uint64_t expected = std::accumulate(p, p + n, uint64_t{0});
            ASSERT_EQ(gray_detail::SumBytesPortable(p, n), expected)
                << n << " bytes of " << (bytes == &white ? "255" : "random");
        }
    }
}

TEST(ReduceToFit, SizesAndPassThrough) {
    struct Case {
        int32_t width;
        int32_t height;
        int32_t w2;
        int32_t h2;
    };
    for (const Case c : {Case{160, 160, 160, 160}, Case{100, 100, 100, 100}, Case{160, 1, 160, 1},
                         Case{161, 161, 160, 160}, Case{170, 30, 160, 28}, Case{30, 170, 28, 160},
                         Case{100, 2000, 8, 160}, Case{303, 50, 159, 26}, Case{1000, 5, 160, 0},
                         Case{2, 900, 0, 160}}) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
        const GrayImage picture = Uniform(c.width, c.height, 77);
        std::vector<uint8_t> storage;
        const GrayView reduced = ReduceToFit(picture.View(), storage);
        EXPECT_EQ(reduced.width, c.w2);
        EXPECT_EQ(reduced.height, c.h2);
        EXPECT_EQ(reduced.pixels.size(), static_cast<size_t>(c.w2) * c.h2);
        if (c.width <= 160 && c.height <= 160) {
            EXPECT_EQ(reduced.pixels.data(), picture.pixels.data());  // the very same pixels
            EXPECT_TRUE(storage.empty());
        }
    }
}

TEST(ReduceToFit, UniformAreasOfTheWorkedExamples) {
    struct Case {
        int32_t width;
        int32_t height;
        uint8_t value;
        uint8_t reduced;
    };
    for (const Case c : {Case{170, 30, 100, 99}, Case{170, 30, 255, 254}, Case{400, 400, 100, 100}}) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " of " << int(c.value));
        const GrayImage picture = Uniform(c.width, c.height, c.value);
        std::vector<uint8_t> storage;
        const GrayView reduced = ReduceToFit(picture.View(), storage);
        ASSERT_FALSE(reduced.pixels.empty());
        EXPECT_TRUE(std::all_of(reduced.pixels.begin(), reduced.pixels.end(), [&](uint8_t v) { return v == c.reduced; }));
    }
}

TEST(ReduceToFit, LoneBrightPixel) {
    GrayImage picture = Uniform(400, 400, 100);
    picture.pixels[1 * 400 + 1] = 200;
    std::vector<uint8_t> storage;
    const GrayView reduced = ReduceToFit(picture.View(), storage);
    ASSERT_EQ(reduced.width, 160);
    EXPECT_EQ(reduced.pixels[1 * 160 + 1], 116);  // 725 / 6.25
    EXPECT_EQ(reduced.pixels[0], 101);
    EXPECT_EQ(reduced.pixels[2 * 160 + 2], 100);
}

TEST(ReduceToFit, WindowsOfAWidthOf200) {
    // Column x holds 2x; with two samples of equal weight each output is their mean, so output
    // column ox shows the sum of the two source columns it reads.
    GrayImage picture{200, 200, std::vector<uint8_t>(200 * 200)};
    for (int32_t y = 0; y < 200; ++y) {
        for (int32_t x = 0; x < 200; ++x) picture.pixels[static_cast<size_t>(y) * 200 + x] = static_cast<uint8_t>(2 * std::min(x, 127));
    }
    std::vector<uint8_t> storage;
    const GrayView reduced = ReduceToFit(picture.View(), storage);
    ASSERT_EQ(reduced.width, 160);
    const std::vector<uint8_t> firstSix(reduced.pixels.begin(), reduced.pixels.begin() + 6);
    EXPECT_EQ(firstSix, (std::vector<uint8_t>{0 + 0, 0 + 1, 1 + 2, 2 + 3, 4 + 5, 5 + 6}));
}

TEST(ReduceToFit, RandomPicturesKeepShapeAndValues) {
    std::mt19937 rng(160);
    std::uniform_int_distribution<int32_t> side(161, 1200);
    std::uniform_int_distribution<int32_t> any(1, 1200);
    for (int i = 0; i < 40; ++i) {
        const bool wide = i % 2 == 0;
        const int32_t width = wide ? side(rng) : any(rng);
        const int32_t height = wide ? any(rng) : side(rng);
        SCOPED_TRACE(::testing::Message() << width << "x" << height);
        std::uniform_int_distribution<int> lo(0, 200);
        const int low = lo(rng);
        const GrayImage picture = RandomPicture(width, height, rng, low, std::min(255, low + 60));
        std::vector<uint8_t> storage;
        const GrayView reduced = ReduceToFit(picture.View(), storage);
        const int32_t longIn = std::max(width, height), shortIn = std::min(width, height);
        const int32_t longOut = width >= height ? reduced.width : reduced.height;
        const int32_t shortOut = width >= height ? reduced.height : reduced.width;
        EXPECT_LE(reduced.width, 160);
        EXPECT_LE(reduced.height, 160);
        EXPECT_TRUE(longOut == 160 || longOut == 159);
        EXPECT_NEAR(shortOut, static_cast<double>(shortIn) * longOut / longIn, 1.0);
        if (reduced.pixels.empty()) continue;
        const auto [inMin, inMax] = std::minmax_element(picture.pixels.begin(), picture.pixels.end());
        const auto [outMin, outMax] = std::minmax_element(reduced.pixels.begin(), reduced.pixels.end());
        EXPECT_GE(*outMin + 1, *inMin);  // a mean, truncated: at most one below the lowest value
        EXPECT_LE(*outMax, *inMax);
    }
}

// Every box sum bit for bit (the truncated pixels alone would hide most differences), then the pixels.
void ExpectSameReduction(const GrayImage& picture) {
    std::vector<uint8_t> storage;
    const GrayView reduced = ReduceToFit(picture.View(), storage);
    ASSERT_GT(reduced.width, 0);
    ASSERT_GT(reduced.height, 0);
    const PlainReduction plain = PlainReduce(picture, reduced.width, reduced.height);
    const gray_detail::BoxSummer summer(picture.View(), reduced.width, reduced.height);
    std::vector<double> sums(static_cast<size_t>(reduced.width));
    size_t differing = 0;
    for (int32_t oy = 0; oy < reduced.height; ++oy) {
        summer.RowSums(oy, sums);
        for (int32_t ox = 0; ox < reduced.width; ++ox) {
            differing += sums[ox] != plain.sums[static_cast<size_t>(oy) * reduced.width + ox];
        }
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_EQ(std::vector<uint8_t>(reduced.pixels.begin(), reduced.pixels.end()), plain.pixels);
}

// The fast path adds runs of whole numbers at once; it must give every pixel exactly as the
// sample-by-sample sum does: large and small windows, whole and fractional half-steps, dark
// pictures (sums that start below 256), black, white and real pictures.
TEST(ReduceToFit, MatchesTheSampleBySampleSum) {
    struct Size {
        int32_t width;
        int32_t height;
    };
    const Size sizes[] = {{161, 161}, {200, 37},   {320, 320},  {480, 200},  {1300, 1000},
                          {5000, 40}, {40, 3000},  {6000, 211}, {163, 5000}};
    std::mt19937 rng(37);
    int kind = 0;
    for (const Size size : sizes) {
        for (int variant = 0; variant < 6; ++variant, ++kind) {
            GrayImage picture;
            switch (variant) {
                case 0: picture = RandomPicture(size.width, size.height, rng); break;
                case 1: picture = RandomPicture(size.width, size.height, rng, 0, 3); break;  // dark, many zeros
                case 2: picture = PhotoLike(size.width, size.height, rng, 0, 255); break;
                case 3: {
                    // Rows dark or bright at random: windows whose sum is still small when a
                    // bright row starts, so that one run of whole numbers spans many doublings.
                    picture = RandomPicture(size.width, size.height, rng, 200, 255);
                    for (int32_t y = 0; y < size.height; ++y) {
                        if (rng() % 2 == 0) continue;
                        for (int32_t x = 0; x < size.width; ++x) picture.pixels[static_cast<size_t>(y) * size.width + x] %= 3;
                    }
                    break;
                }
                case 4: {
                    // Mostly black with scattered bright pixels.
                    picture = RandomPicture(size.width, size.height, rng);
                    for (uint8_t& v : picture.pixels) {
                        if (rng() % 16 != 0) v = 0;
                    }
                    break;
                }
                default: picture = Uniform(size.width, size.height, kind % 2 == 0 ? 0 : 255); break;
            }
            SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height << " variant " << variant);
            ExpectSameReduction(picture);
        }
    }
    KORVANE_REQUIRE_FIXTURES();
    for (const char* name : {"testorig", "testimgint"}) {
        SCOPED_TRACE(name);
        ExpectSameReduction(ReadPgm(FixturesDir() + "/jpeg/expected/" + name + ".pgm"));
    }
}

}  // namespace
}  // namespace korvane
