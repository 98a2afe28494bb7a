// Icons: one picture in several sizes (32 x 32 for the window and the About box, 16 x 16 for
// captions and lists), each image 32-bit ARGB, fully transparent where the picture has no pixel.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvane::platform {

struct IconImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;  // rows top first, 0xAARRGGBB
};

// Reads an image written in the XPM format (the C array form: a "width height colours 1" line,
// one line per colour as "<char> c #RRGGBB" or "<char> c None", then the rows). One character per
// pixel. Nothing when the data is not of that form.
std::optional<IconImage> ParseXpm(const char* const* xpm, int lineCount);

// A shared, read-only icon; copies refer to the same images.
class Icon {
public:
    Icon() = default;
    explicit Icon(std::vector<IconImage> images);

    bool IsNull() const { return !images_ || images_->empty(); }
    const std::vector<IconImage>& Images() const;
    // The image of exactly that size, else the largest one; nullptr for a null icon.
    const IconImage* ImageForSize(int width, int height) const;
    // Two handles to the same icon compare equal.
    friend bool operator==(const Icon& a, const Icon& b) { return a.images_ == b.images_; }

private:
    std::shared_ptr<const std::vector<IconImage>> images_;
};

}  // namespace korvane::platform
