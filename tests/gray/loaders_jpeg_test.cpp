// The JPEG loader: the libjpeg-turbo test pictures against their expected gray renderings, ink
// files made on the spot, and files it must refuse.
#include <cstdio>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gray/loaders.h"
#include "gray/orientation.h"
#include "gray/thumbnail.h"
#include "tests/support/test_util.h"

namespace korvane {
namespace {

using testing::FixturesDir;
using testing::ReadBytes;

constexpr const char* kUnableToRead = "Unable to read input image";

std::string Jpeg(const std::string& name) { return FixturesDir() + "/jpeg/" + name; }

// Binary PGM (P5) with 8-bit samples.
GrayImage ReadPgm(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadBytes(path);
    std::string header(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 32));
    int width = 0, height = 0, maxval = 0, consumed = 0;
    EXPECT_EQ(std::sscanf(header.c_str(), "P5 %d %d %d%n", &width, &height, &maxval, &consumed), 3) << path;
    EXPECT_EQ(maxval, 255);
    GrayImage image;
    image.width = width;
    image.height = height;
    const size_t start = static_cast<size_t>(consumed) + 1;  // one white-space byte ends the header
    image.pixels.assign(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end());
    EXPECT_EQ(image.pixels.size(), size_t(width) * size_t(height)) << path;
    return image;
}

struct Encoding {
    J_COLOR_SPACE input;   // what the samples are
    J_COLOR_SPACE stored;  // what the file keeps
    bool adobeMarker;
};

// A w x h picture encoded at quality 100, sample `c` of pixel (x, y) given by `sample` with
// `components` samples a pixel; `app1`, when not empty, goes into an APP1 segment.
std::vector<uint8_t> Encode(const Encoding& e, int components, int width, int height,
                            const std::function<uint8_t(int, int, int)>& sample, const std::vector<uint8_t>& app1 = {}) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = components;
    c.in_color_space = e.input;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, e.stored);
    c.write_Adobe_marker = e.adobeMarker ? TRUE : FALSE;
    jpeg_set_quality(&c, 100, TRUE);
    jpeg_start_compress(&c, TRUE);
    if (!app1.empty()) jpeg_write_marker(&c, JPEG_APP0 + 1, app1.data(), static_cast<unsigned>(app1.size()));
    std::vector<uint8_t> row(size_t(width) * size_t(components));
    JSAMPROW rows[1] = {row.data()};
    while (c.next_scanline < c.image_height) {
        for (int x = 0; x < width; ++x) {
            for (int k = 0; k < components; ++k) {
                row[size_t(x) * size_t(components) + size_t(k)] = sample(x, int(c.next_scanline), k);
            }
        }
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<uint8_t> file(out, out + size);
    jpeg_destroy_compress(&c);
    std::free(out);
    return file;
}

// A flat w x h picture of one colour, encoded at quality 100 (a flat block comes back as it went in).
std::vector<uint8_t> EncodeFlat(const Encoding& e, std::vector<uint8_t> sample, int width = 16, int height = 16) {
    return Encode(e, static_cast<int>(sample.size()), width, height, [&](int, int, int k) { return sample[size_t(k)]; });
}

TEST(JpegLoader, FixturesGiveTheirExpectedGrayPictures) {
    KORVANE_REQUIRE_FIXTURES();
    // Baseline, integer-DCT, arithmetic-coded, progressive, one-component, unsubsampled, and a
    // file that ends inside its compressed data (the library warns and completes every row).
    for (const char* name : {"testorig", "testimgint", "testimgari", "testprog", "testgray", "test444", "testtrunc"}) {
        SCOPED_TRACE(name);
        const GrayImage expected = ReadPgm(Jpeg(std::string("expected/") + name + ".pgm"));
        const std::string path = Jpeg(std::string(name) + ".jpg");
        CollectingReporter fromFile, fromMemory;
        const auto image = ReadJpegGray(path, fromFile);
        const auto same = ReadJpegGrayFromMemory(ReadBytes(path), fromMemory);
        ASSERT_TRUE(image.has_value());
        ASSERT_TRUE(same.has_value());
        EXPECT_TRUE(fromFile.messages.empty());
        EXPECT_EQ(image->width, expected.width);
        EXPECT_EQ(image->height, expected.height);
        EXPECT_TRUE(image->pixels == expected.pixels);
        EXPECT_TRUE(same->pixels == expected.pixels);
    }
}

TEST(JpegLoader, AdobeCmykFixtureLooksLikeTheRgbOriginal) {
    KORVANE_REQUIRE_FIXTURES();
    // The same picture re-encoded as inverted CMYK: only the second lossy encoding separates them.
    // Copying ink samples, or reading the inks the wrong way round, is off by tens.
    const GrayImage original = ReadPgm(Jpeg("expected/testorig.pgm"));
    CollectingReporter reporter;
    const auto image = ReadJpegGray(Jpeg("testcmyk.jpg"), reporter);
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->width, original.width);
    ASSERT_EQ(image->height, original.height);
    double total = 0;
    for (size_t i = 0; i < original.pixels.size(); ++i) total += std::abs(image->pixels[i] - original.pixels[i]);
    EXPECT_LT(total / static_cast<double>(original.pixels.size()), 2.0);
}

TEST(JpegLoader, ColourBecomesTheTruncatedMeanOfRgb) {
    // R 30, G 60, B 91: 181 / 3 = 60, stored as RGB so that no colour transform blurs the samples.
    const auto file = EncodeFlat({JCS_RGB, JCS_RGB, true}, {30, 60, 91});
    CollectingReporter reporter;
    const auto image = ReadJpegGrayFromMemory(file, reporter);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 16);
    EXPECT_EQ(image->height, 16);
    EXPECT_EQ(image->pixels, std::vector<uint8_t>(256, 60));
}

TEST(JpegLoader, InkFilesBecomeRgbBeforeTheMean) {
    // Full red light, half green, no blue, under a black ink that lets half the light through:
    // R 128, G 64, B 0, gray 64. Adobe files (and YCCK, which only Adobe writes) keep the light
    // let through; plain files keep the amount of ink.
    struct Case {
        const char* what;
        Encoding encoding;
        std::vector<uint8_t> sample;
        int tolerance;  // YCCK passes the inks through a rounded colour transform
    };
    const Case cases[] = {
        {"Adobe CMYK", {JCS_CMYK, JCS_CMYK, true}, {255, 128, 0, 128}, 0},
        {"plain CMYK", {JCS_CMYK, JCS_CMYK, false}, {0, 127, 255, 127}, 0},
        {"YCCK", {JCS_CMYK, JCS_YCCK, true}, {255, 128, 0, 128}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CollectingReporter reporter;
        const auto image = ReadJpegGrayFromMemory(EncodeFlat(c.encoding, c.sample), reporter);
        ASSERT_TRUE(image.has_value());
        for (uint8_t v : image->pixels) EXPECT_NEAR(v, 64, c.tolerance);
    }
}

TEST(JpegLoader, RefusesWhatIsNotAJpegItCanRead) {
    KORVANE_REQUIRE_FIXTURES();
    testing::TempDir dir;
    testing::WriteBytes(dir / "empty.jpg", {});
    // 12-bit samples, which an 8-bit decoder refuses; a BMP under a JPEG name; nothing at all.
    // The library's own text travels beside the message.
    const struct {
        std::string path;
        std::string detail;
    } cases[] = {{Jpeg("monkey12.jpg"), "Unsupported JPEG data precision 12"},
                 {Jpeg("shira_bird8.bmp"), "Not a JPEG file: starts with 0x42 0x4d"},
                 {dir / "empty.jpg", "Empty input file"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        CollectingReporter fromFile, fromMemory;
        EXPECT_FALSE(ReadJpegGray(c.path, fromFile).has_value());
        EXPECT_FALSE(ReadJpegGrayFromMemory(ReadBytes(c.path), fromMemory).has_value());
        EXPECT_EQ(fromFile.messages, std::vector<std::string>{kUnableToRead});
        EXPECT_EQ(fromMemory.messages, std::vector<std::string>{kUnableToRead});
        EXPECT_EQ(fromFile.details, std::vector<std::string>{c.detail});
        EXPECT_EQ(fromMemory.details, std::vector<std::string>{c.detail});
    }
    for (const std::string& path : {dir / "missing.jpg", dir.path().string()}) {
        CollectingReporter reporter;
        EXPECT_FALSE(ReadJpegGray(path, reporter).has_value());
        EXPECT_EQ(reporter.messages, std::vector<std::string>{"Unable to open input image"});
    }
}

// The byte ranges [start, end) of each scan (its SOS segment and entropy-coded data).
std::vector<std::pair<size_t, size_t>> Scans(const std::vector<uint8_t>& f) {
    std::vector<std::pair<size_t, size_t>> scans;
    size_t i = 2;  // after SOI
    while (i + 4 <= f.size() && f[i] == 0xFF) {
        const uint8_t marker = f[i + 1];
        if (marker == 0xD9) break;
        const size_t segment = i + 2 + (size_t(f[i + 2]) << 8 | f[i + 3]);
        if (marker != 0xDA) {
            i = segment;
            continue;
        }
        size_t end = segment;
        while (end + 1 < f.size() && !(f[end] == 0xFF && f[end + 1] != 0 && (f[end + 1] < 0xD0 || f[end + 1] > 0xD7))) ++end;
        scans.emplace_back(i, end);
        i = end;
    }
    return scans;
}

TEST(JpegLoader, EndlessScansAreCutShort) {
    KORVANE_REQUIRE_FIXTURES();
    // The last scan of a progressive file repeated thousands of times: each repeat costs a pass
    // over the picture, so a crafted file could keep the decoder busy for as long as it liked.
    const std::vector<uint8_t> original = ReadBytes(Jpeg("testprog.jpg"));
    const auto scans = Scans(original);
    ASSERT_GT(scans.size(), 1u);
    const auto [start, end] = scans.back();
    std::vector<uint8_t> file(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(end));
    for (int i = 0; i < 2000; ++i) file.insert(file.end(), original.begin() + start, original.begin() + end);
    file.insert(file.end(), original.begin() + end, original.end());
    CollectingReporter reporter;
    EXPECT_FALSE(ReadJpegGrayFromMemory(file, reporter).has_value());
    EXPECT_EQ(reporter.messages, std::vector<std::string>{kUnableToRead});
    EXPECT_EQ(reporter.details, std::vector<std::string>{"Too many scans in this JPEG file (1001)"});
    // A few repeats are only a warning: the file still loads.
    std::vector<uint8_t> fewer(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(end));
    for (int i = 0; i < 3; ++i) fewer.insert(fewer.end(), original.begin() + start, original.begin() + end);
    fewer.insert(fewer.end(), original.begin() + end, original.end());
    CollectingReporter quiet;
    EXPECT_TRUE(ReadJpegGrayFromMemory(fewer, quiet).has_value());
}


// The same file without its APP1 segments (Exif): the picture as stored.
std::vector<uint8_t> WithoutApp1(const std::vector<uint8_t>& f) {
    std::vector<uint8_t> out(f.begin(), f.begin() + 2);  // SOI
    size_t i = 2;
    while (i + 4 <= f.size() && f[i] == 0xFF && f[i + 1] != 0xDA) {
        const size_t end = i + 2 + (size_t(f[i + 2]) << 8 | f[i + 3]);
        if (f[i + 1] != 0xE1) out.insert(out.end(), f.begin() + ptrdiff_t(i), f.begin() + ptrdiff_t(end));
        i = end;
    }
    out.insert(out.end(), f.begin() + ptrdiff_t(i), f.end());
    return out;
}

// Where each stored pixel shows, in the tag's own words: orientation N puts the stored picture's
// first row at one side and its first column at another.
GrayImage ShownAsTheTagSays(const GrayImage& stored, int tag) {
    enum Side { kTop, kBottom, kLeft, kRight };
    const Side firstRow[] = {kTop, kTop, kBottom, kBottom, kLeft, kRight, kRight, kLeft};
    const Side firstColumn[] = {kLeft, kRight, kRight, kLeft, kTop, kTop, kBottom, kBottom};
    const Side row = firstRow[tag - 1], column = firstColumn[tag - 1];
    const bool sideways = tag >= 5;
    GrayImage shown;
    shown.width = sideways ? stored.height : stored.width;
    shown.height = sideways ? stored.width : stored.height;
    shown.pixels.resize(stored.pixels.size());
    for (int sy = 0; sy < stored.height; ++sy) {
        for (int sx = 0; sx < stored.width; ++sx) {
            int x, y;
            if (!sideways) {
                y = row == kTop ? sy : stored.height - 1 - sy;
                x = column == kLeft ? sx : stored.width - 1 - sx;
            } else {
                x = row == kLeft ? sy : stored.height - 1 - sy;
                y = column == kTop ? sx : stored.width - 1 - sx;
            }
            shown.pixels[size_t(y) * size_t(shown.width) + size_t(x)] = stored.pixels[size_t(sy) * size_t(stored.width) + size_t(sx)];
        }
    }
    return shown;
}

TEST(JpegLoader, PhotosComeOutUprightAsTheirExifTagSays) {
    KORVANE_REQUIRE_FIXTURES();
    CollectingReporter reporter;
    const auto upright = ReadJpegGray(Jpeg("orientation/orient1.jpg"), reporter);
    ASSERT_TRUE(upright.has_value());
    for (int tag = 1; tag <= 8; ++tag) {
        SCOPED_TRACE(tag);
        const std::string path = Jpeg("orientation/orient" + std::to_string(tag) + ".jpg");
        const std::vector<uint8_t> file = ReadBytes(path);
        const auto image = ReadJpegGray(path, reporter);
        const auto stored = ReadJpegGrayFromMemory(WithoutApp1(file), reporter);
        ASSERT_TRUE(image && stored);
        EXPECT_TRUE(reporter.messages.empty());
        // Exactly its own stored pixels, turned as the tag says...
        const GrayImage shown = ShownAsTheTagSays(*stored, tag);
        ASSERT_EQ(image->width, shown.width);
        ASSERT_EQ(image->height, shown.height);
        EXPECT_TRUE(image->pixels == shown.pixels);
        // ...which is the upright picture again, but for its own lossy encoding (a wrong turn is
        // about 50 levels off on average).
        ASSERT_EQ(image->width, upright->width);
        ASSERT_EQ(image->height, upright->height);
        double total = 0;
        for (size_t i = 0; i < image->pixels.size(); ++i) total += std::abs(image->pixels[i] - upright->pixels[i]);
        EXPECT_LT(total / double(image->pixels.size()), 3.0);
        if (tag > 1) {
            EXPECT_FALSE(stored->pixels == image->pixels);  // the tag did something
        }
    }
}

// A picture taller and wider than the strips the loader turns it in (256 rows, blocks of 64
// columns), with every pixel its own: each stored pixel lands where the tag says, across every
// strip's edge.
TEST(JpegLoader, LargeSidewaysPhotosComeOutUprightStripByStrip) {
    const int width = 150, height = 300;
    const auto encode = [&](int tag) {
        // Exif, big endian, one entry: the orientation
        const std::vector<uint8_t> exif = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3,
                                           0, 0, 0, 1, 0, uint8_t(tag), 0, 0, 0, 0, 0, 0};
        return Encode({JCS_GRAYSCALE, JCS_GRAYSCALE, false}, 1, width, height,
                      [](int x, int y, int) { return uint8_t((x * 7 + y * 13) & 0xFF); },
                      tag != 0 ? exif : std::vector<uint8_t>{});
    };
    CollectingReporter reporter;
    const auto stored = ReadJpegGrayFromMemory(encode(0), reporter);
    ASSERT_TRUE(stored.has_value());
    for (int tag = 1; tag <= 8; ++tag) {
        SCOPED_TRACE(tag);
        const auto image = ReadJpegGrayFromMemory(encode(tag), reporter);
        ASSERT_TRUE(image.has_value());
        const GrayImage shown = ShownAsTheTagSays(*stored, tag);
        EXPECT_EQ(image->width, shown.width);
        EXPECT_EQ(image->height, shown.height);
        EXPECT_TRUE(image->pixels == shown.pixels);
    }
    EXPECT_TRUE(reporter.messages.empty());
}

// An Exif block: "Exif", two zero bytes, then a TIFF header in either byte order and one image
// file directory of `entries` 12-byte entries (tag, type, count, value).
std::vector<uint8_t> ExifBlock(bool bigEndian, std::vector<std::array<uint32_t, 4>> entries) {
    std::vector<uint8_t> b = {'E', 'x', 'i', 'f', 0, 0};
    auto put = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b.push_back(uint8_t(v >> (8 * (bigEndian ? bytes - 1 - i : i))));
    };
    b.push_back(bigEndian ? 'M' : 'I');
    b.push_back(bigEndian ? 'M' : 'I');
    put(42, 2);
    put(8, 4);
    put(uint32_t(entries.size()), 2);
    for (const auto& e : entries) {
        put(e[0], 2);
        put(e[1], 2);
        put(e[2], 4);
        if (e[1] == 3) {  // a short sits in the first two bytes of the value field
            put(e[3], 2);
            put(0, 2);
        } else {
            put(e[3], 4);
        }
    }
    put(0, 4);  // no next directory
    return b;
}

TEST(ExifOrientation, ReadsTagOfTheFirstDirectoryInEitherByteOrder) {
    const std::array<uint32_t, 4> width{0x0100, 4, 1, 640}, orientation6{0x0112, 3, 1, 6};
    struct Case {
        const char* what;
        std::vector<uint8_t> block;
        int orientation;
    };
    std::vector<uint8_t> cutEntry = ExifBlock(false, {width, orientation6});
    cutEntry.resize(cutEntry.size() - 10);
    std::vector<uint8_t> farDirectory = ExifBlock(false, {orientation6});
    farDirectory[6 + 4] = 0xF0;  // the directory offset points past the end
    const Case cases[] = {
        {"little endian", ExifBlock(false, {width, orientation6}), 6},
        {"big endian", ExifBlock(true, {width, {0x0112, 3, 1, 8}}), 8},
        {"as a long", ExifBlock(true, {{0x0112, 4, 1, 3}}), 3},
        {"no tag", ExifBlock(false, {width}), 1},
        {"out of range", ExifBlock(false, {{0x0112, 3, 1, 9}}), 1},
        {"two values", ExifBlock(false, {{0x0112, 3, 2, 6}}), 1},
        {"entry cut short", cutEntry, 1},
        {"directory past the end", farDirectory, 1},
        {"no byte order", {'E', 'x', 'i', 'f', 0, 0, 'X', 'X', 0, 42, 0, 0, 0, 8}, 1},
        {"XMP, not Exif", {'h', 't', 't', 'p', ':', '/', '/'}, 0},
        {"empty", {}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ExifOrientation(c.block), c.orientation) << c.what;
}

// The page's workers decode a large photo in two parts at once: the top upright into the whole
// picture, the rest as stored, placed after. Together they are the whole decode, pixels and
// colours alike, wherever the picture is cut (within a row of blocks or on one, with restart
// markers, sampled 4:2:0, 4:4:4 or gray, stored sideways).
TEST(JpegLoader, TwoPartsMakeTheWholePicture) {
    KORVANE_REQUIRE_FIXTURES();
    for (const char* name : {"testorig.jpg", "test444.jpg", "testgray.jpg", "testimgint.jpg", "testrestart.jpg", "orientation/orient6.jpg",
                             "orientation/orient3.jpg"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> file = ReadBytes(Jpeg(name));
        CollectingReporter reporter;
        const auto layout = ReadJpegLayout(file);
        ASSERT_TRUE(layout);
        EXPECT_TRUE(layout->rowByRow);
        ColourThumbnail wholeColours(40, 40);
        const auto whole = ReadJpegGrayFromMemory(file, reporter, nullptr, &wholeColours);
        ASSERT_TRUE(whole);
        const size_t step = wholeColours.StepFor(layout->width, layout->height, layout->orientation);
        for (const size_t cut : {size_t{1}, size_t{16}, step * 5, size_t{layout->height} - 1}) {
            SCOPED_TRACE(cut);
            ColourThumbnail topColours(40, 40), restColours(40, 40);
            auto top = ReadJpegPartFromMemory(file, {0, cut, true}, reporter, &topColours);
            const auto rest = ReadJpegPartFromMemory(file, {cut, SIZE_MAX, false}, reporter, &restColours);
            ASSERT_TRUE(top && rest);
            ASSERT_EQ(rest->height, int32_t(layout->height - cut));
            PlaceStoredRows(rest->pixels.data(), cut, layout->height - cut, layout->width, layout->height,
                            layout->orientation, top->pixels.data());
            EXPECT_TRUE(top->pixels == whole->pixels);
            // The colours join where a row of boxes starts.
            EXPECT_EQ(topColours.TakeRowsFrom(restColours.Planes().data(), restColours.Planes().size(), cut),
                      cut % step == 0);
            if (cut % step == 0) EXPECT_EQ(topColours.Take().rgba, wholeColours.Take().rgba);
        }
    }
    // A progressive file would be decoded whole by each part: it says so.
    const auto progressive = ReadJpegLayout(ReadBytes(Jpeg("testprog.jpg")));
    ASSERT_TRUE(progressive);
    EXPECT_FALSE(progressive->rowByRow);
}

}  // namespace
}  // namespace korvane
