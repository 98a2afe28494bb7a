// The GIF loader: giflib's test pictures against the canvas rule worked out here from giflib's
// own whole-file reading, and hand-made files for offsets, clipping and colour maps.
#include <gif_lib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "gray/loaders.h"
#include "tests/support/test_util.h"

namespace korvane {
namespace {

using testing::FixturesDir;
using testing::ReadBytes;
namespace fs = std::filesystem;

struct Source {
    const std::vector<uint8_t>* bytes;
    size_t at;
};

int ReadSource(GifFileType* gif, GifByteType* out, int n) {
    auto* s = static_cast<Source*>(gif->UserData);
    const size_t count = std::min(size_t(n), s->bytes->size() - s->at);
    std::copy_n(s->bytes->data() + s->at, count, out);
    s->at += count;
    return int(count);
}

// What the rule gives, from giflib's whole-file read (which puts interlaced rows in order itself):
// the first image at its offset on a white screen, transparent pixels and the outside left white.
struct Expected {
    GrayImage image;
    int imageCount = 0;
    int transparentPixels = 0;  // of the first image, on the screen
};

Expected ByTheRule(const std::vector<uint8_t>& file) {
    Source source{&file, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&source, ReadSource, &error);
    EXPECT_NE(gif, nullptr);
    EXPECT_EQ(DGifSlurp(gif), GIF_OK);
    Expected e;
    e.imageCount = gif->ImageCount;
    e.image.width = gif->SWidth;
    e.image.height = gif->SHeight;
    e.image.pixels.assign(size_t(gif->SWidth) * size_t(gif->SHeight), 255);
    const SavedImage& first = gif->SavedImages[0];
    GraphicsControlBlock control{};
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(gif, 0, &control);
    const ColorMapObject* map = first.ImageDesc.ColorMap ? first.ImageDesc.ColorMap : gif->SColorMap;
    for (int y = 0; y < first.ImageDesc.Height; ++y) {
        for (int x = 0; x < first.ImageDesc.Width; ++x) {
            const int sx = first.ImageDesc.Left + x, sy = first.ImageDesc.Top + y;
            if (sx >= gif->SWidth || sy >= gif->SHeight) continue;
            const int index = first.RasterBits[size_t(y) * size_t(first.ImageDesc.Width) + size_t(x)];
            if (index == control.TransparentColor) {
                ++e.transparentPixels;
                continue;
            }
            const GifColorType c = index < map->ColorCount ? map->Colors[index] : GifColorType{0, 0, 0};
            e.image.pixels[size_t(sy) * size_t(gif->SWidth) + size_t(sx)] = uint8_t((c.Red + c.Green + c.Blue) / 3);
        }
    }
    DGifCloseFile(gif, &error);
    return e;
}

std::optional<GrayImage> Load(const std::vector<uint8_t>& file, CollectingReporter& reporter) {
    return ReadGifGrayFromMemory(file, reporter);
}

TEST(GifLoader, TestPicturesFollowTheCanvasRule) {
    KORVANE_REQUIRE_FIXTURES();
    int animations = 0, withTransparency = 0, files = 0;
    for (const auto& entry : fs::directory_iterator(FixturesDir() + "/gif")) {
        SCOPED_TRACE(entry.path().filename().string());
        const std::vector<uint8_t> file = ReadBytes(entry.path());
        const Expected expected = ByTheRule(file);
        CollectingReporter reporter;
        const auto image = Load(file, reporter);
        ASSERT_TRUE(image.has_value());
        EXPECT_TRUE(reporter.messages.empty());
        EXPECT_EQ(image->width, expected.image.width);
        EXPECT_EQ(image->height, expected.image.height);
        EXPECT_TRUE(image->pixels == expected.image.pixels);
        animations += expected.imageCount > 1;
        withTransparency += expected.transparentPixels > 0;
        ++files;
    }
    // The set holds animations (fire, welcome2) and a transparent colour in use (x-trans).
    EXPECT_EQ(files, 8);
    EXPECT_GE(animations, 2);
    EXPECT_GE(withTransparency, 1);
}

TEST(GifLoader, InterlacedEqualsPlain) {
    KORVANE_REQUIRE_FIXTURES();
    CollectingReporter reporter;
    const auto plain = Load(ReadBytes(FixturesDir() + "/gif/treescap.gif"), reporter);
    const auto interlaced = Load(ReadBytes(FixturesDir() + "/gif/treescap-interlaced.gif"), reporter);
    ASSERT_TRUE(plain && interlaced);
    EXPECT_TRUE(plain->pixels == interlaced->pixels);
}

// A GIF written with giflib: a screen, an optional global map, then one image with an optional
// local map and transparent index.
struct GifLayout {
    int screenWidth, screenHeight;
    std::vector<GifColorType> global, local;
    int left, top, width, height;
    std::vector<uint8_t> indices;
    int transparent = NO_TRANSPARENT_COLOR;
};

std::vector<uint8_t> WriteGif(const GifLayout& s) {
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, [](GifFileType* g, const GifByteType* data, int n) {
        auto* o = static_cast<std::vector<uint8_t>*>(g->UserData);
        o->insert(o->end(), data, data + n);
        return n;
    }, &error);
    auto map = [](const std::vector<GifColorType>& colours) -> ColorMapObject* {
        return colours.empty() ? nullptr : GifMakeMapObject(int(colours.size()), colours.data());
    };
    ColorMapObject* global = map(s.global);
    ColorMapObject* local = map(s.local);
    EGifSetGifVersion(gif, true);
    EXPECT_EQ(EGifPutScreenDesc(gif, s.screenWidth, s.screenHeight, 8, 0, global), GIF_OK);
    if (s.transparent != NO_TRANSPARENT_COLOR) {
        GraphicsControlBlock control{};
        control.TransparentColor = s.transparent;
        GifByteType extension[4];
        const size_t length = EGifGCBToExtension(&control, extension);
        EXPECT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension), GIF_OK);
    }
    EXPECT_EQ(EGifPutImageDesc(gif, s.left, s.top, s.width, s.height, false, local), GIF_OK);
    std::vector<uint8_t> indices = s.indices;
    for (int y = 0; y < s.height; ++y) EGifPutLine(gif, indices.data() + y * s.width, s.width);
    EGifCloseFile(gif, &error);
    GifFreeMapObject(global);
    GifFreeMapObject(local);
    return out;
}

TEST(GifLoader, FirstImageAtItsOffsetOnAWhiteScreen) {
    // Colours: black, white, (30, 60, 91) -> 60, (200, 100, 0) -> 100.
    const std::vector<GifColorType> colours = {{0, 0, 0}, {255, 255, 255}, {30, 60, 91}, {200, 100, 0}};
    const std::vector<GifColorType> other = {{90, 90, 90}, {10, 20, 30}, {1, 1, 1}, {2, 2, 2}};
    // A 3 x 2 image at (2, 1) on a 4 x 3 screen: its right column falls off the screen.
    GifLayout plain{4, 3, colours, {}, 2, 1, 3, 2, {0, 2, 3, 3, 1, 2}};
    const std::vector<uint8_t> placed = {255, 255, 255, 255,  //
                                         255, 255, 0, 60,     //
                                         255, 255, 100, 255};
    struct Case {
        const char* what;
        GifLayout layout;
        std::vector<uint8_t> gray;
    };
    GifLayout transparent = plain;
    transparent.transparent = 3;  // index 3 leaves the screen white
    GifLayout localMap = plain;
    localMap.local = other;  // the image's own map wins: 0 -> 90, 2 -> 1, 3 -> 2, 1 -> 20
    GifLayout onlyLocal = localMap;
    onlyLocal.global.clear();
    const Case cases[] = {
        {"global map", plain, placed},
        {"transparent index", transparent, {255, 255, 255, 255, 255, 255, 0, 60, 255, 255, 255, 255}},
        {"local map", localMap, {255, 255, 255, 255, 255, 255, 90, 1, 255, 255, 2, 20}},
        {"local map alone", onlyLocal, {255, 255, 255, 255, 255, 255, 90, 1, 255, 255, 2, 20}},
    };
    for (const Case& c : cases) {
        CollectingReporter reporter;
        const auto image = Load(WriteGif(c.layout), reporter);
        ASSERT_TRUE(image.has_value()) << c.what;
        EXPECT_EQ(image->width, 4);
        EXPECT_EQ(image->height, 3);
        EXPECT_EQ(image->pixels, c.gray) << c.what;
    }
}

TEST(GifLoader, RefusesWhatHasNoPictureToGive) {
    // giflib writes no file without a colour map: take the global one out of a written file.
    std::vector<uint8_t> noMap = WriteGif(GifLayout{2, 2, {{0, 0, 0}, {255, 255, 255}}, {}, 0, 0, 2, 2, {0, 1, 1, 0}});
    noMap[10] &= 0x7F;                                    // no global map...
    noMap.erase(noMap.begin() + 13, noMap.begin() + 19);  // ...and its two colours gone
    std::vector<uint8_t> cut = WriteGif(GifLayout{8, 8, {{0, 0, 0}, {255, 255, 255}}, {}, 0, 0, 8, 8,
                                                std::vector<uint8_t>(64, 1)});
    std::vector<uint8_t> noImage = cut;
    noImage.resize(13 + 6);  // screen and global map only
    noImage.push_back(0x3B);  // trailer
    cut.resize(13 + 6 + 10 + 1 + 2);  // into the first block of image data
    for (const auto& file : {noMap, noImage, cut, std::vector<uint8_t>{'G', 'I', 'F', '8', '9', 'a'}}) {
        CollectingReporter reporter;
        EXPECT_FALSE(Load(file, reporter).has_value());
        ASSERT_EQ(reporter.messages, std::vector<std::string>{"Unable to read input image"});
        EXPECT_FALSE(reporter.details[0].empty());
    }
}

}  // namespace
}  // namespace korvane
