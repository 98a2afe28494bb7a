/*
 * Builds icon pictures from XPM text and picks the image that suits a wanted size. The parser
 * checks the header line, fills a palette keyed by pixel character, then looks up the characters
 * of each row in it; a malformed line gives up the whole image, not just a part. Finished images
 * sit behind a shared pointer to constant data, which copies of an icon share.
 */
#include "platform/icon.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace korvane::platform {
namespace {

std::optional<uint32_t> ParseColour(std::string_view text) {
    // "c #RRGGBB" or "c None", possibly with more whitespace.
    const size_t c = text.find('c');
    if (c == std::string_view::npos) return std::nullopt;
    text.remove_prefix(c + 1);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    // Transparent is a valid colour of value 0, distinct from the empty result that means failure.
    if (text == "None" || text == "none") return 0u;
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    uint32_t rgb = 0;
    for (size_t i = 1; i < 7; ++i) {
        const char h = text[i];
        uint32_t digit = 0;
        if (h >= '0' && h <= '9') digit = static_cast<uint32_t>(h - '0');
        else if (h >= 'a' && h <= 'f') digit = static_cast<uint32_t>(h - 'a' + 10);
        else if (h >= 'A' && h <= 'F') digit = static_cast<uint32_t>(h - 'A' + 10);
        else return std::nullopt;
        rgb = (rgb << 4) | digit;
    }
    // XPM colours carry no alpha, so the top byte is set to opaque: "#102030" becomes 0xFF102030.
    return 0xFF000000u | rgb;
}

}  // namespace

std::optional<IconImage> ParseXpm(const char* const* xpm, int lineCount) {
    if (!xpm || lineCount < 1 || !xpm[0]) return std::nullopt;
    int width = 0, height = 0, colours = 0, charsPerPixel = 0;
    if (std::sscanf(xpm[0], "%d %d %d %d", &width, &height, &colours, &charsPerPixel) != 4) return std::nullopt;
    // The exact line count keeps the indexes below inside the array: 32 rows and 3 colours need 36
    // lines. The ranges are tested first, so the sum stays small.
    if (width <= 0 || height <= 0 || width > 256 || height > 256 || colours <= 0 || colours > 256 ||
        charsPerPixel != 1 || lineCount != 1 + colours + height) {
        return std::nullopt;
    }
    // An empty slot marks a character no colour line declared, which a declared transparent one
    // must not be confused with.
    std::array<std::optional<uint32_t>, 256> palette{};
    for (int i = 0; i < colours; ++i) {
        const char* line = xpm[1 + i];
        if (!line || !line[0]) return std::nullopt;
        // Skips the pixel's own character, so a pixel written as 'c' is not taken for the colour
        // key.
        const auto colour = ParseColour(std::string_view(line + 1));
        if (!colour) return std::nullopt;
        // The cast keeps characters above 127 from becoming negative indexes; a character declared
        // twice keeps its last colour.
        palette[static_cast<unsigned char>(line[0])] = colour;
    }
    IconImage image;
    image.width = width;
    image.height = height;
    image.argb.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        const char* row = xpm[1 + colours + y];
        if (!row || std::strlen(row) != static_cast<size_t>(width)) return std::nullopt;
        for (int x = 0; x < width; ++x) {
            const auto& colour = palette[static_cast<unsigned char>(row[x])];
            if (!colour) return std::nullopt;
            image.argb.push_back(*colour);
        }
    }
    return image;
}

Icon::Icon(std::vector<IconImage> images)
    : images_(std::make_shared<const std::vector<IconImage>>(std::move(images))) {}

const std::vector<IconImage>& Icon::Images() const {
    // Gives a null icon something lasting to return a reference to.
    static const std::vector<IconImage> kNone;
    return images_ ? *images_ : kNone;
}

const IconImage* Icon::ImageForSize(int width, int height) const {
    const IconImage* largest = nullptr;
    for (const IconImage& image : Images()) {
        if (image.width == width && image.height == height) return &image;
        // Compares areas strictly, so the earlier of two equally large images wins. The pointer is
        // valid only while some copy of the icon holds the images.
        if (!largest || image.width * image.height > largest->width * largest->height) largest = &image;
    }
    return largest;
}

}  // namespace korvane::platform
