#include "gray/png_writer.h"

#include <csetjmp>
#include <new>

#include "gray/png_trap.h"

namespace korvane {
namespace {

// Appends what libpng writes to the vector; a failure to grow it becomes libpng's own error, so no
// exception crosses the library.
void AppendToVector(png_structp png, png_bytep data, size_t length) noexcept {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    try {
        out->insert(out->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        png_error(png, "out of memory");
    }
}

void NoFlush(png_structp) noexcept {}

// Encodes with libpng, whose errors jump back with longjmp: only plain C objects live in this
// frame; the vector belongs to the caller, whose frame the jump does not leave.
bool Encode(std::vector<uint8_t>* out, uint32_t width, uint32_t height, int colourType, size_t rowBytes,
            const uint8_t* pixels, PngErrorText& problem) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &problem, KeepPngError, DropPngWarning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, AppendToVector, NoFlush);
    // libpng's default limits (a million pixels a side) would refuse a wide preview: the caller
    // has already decided that this size may be written.
    png_set_user_limits(png, width, height);
    png_set_IHDR(png, info, width, height, 8, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; ++y) png_write_row(png, pixels + static_cast<size_t>(y) * rowBytes);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::vector<uint8_t> EncodePng(uint32_t width, uint32_t height, PngPixels layout, std::span<const uint8_t> pixels,
                               std::string& problem) {
    std::vector<uint8_t> out;
    const size_t samples = static_cast<size_t>(layout);
    const size_t rowBytes = static_cast<size_t>(width) * samples;
    if (width == 0 || height == 0 || pixels.size() / rowBytes != height || pixels.size() % rowBytes != 0) return out;
    const int colourType = layout == PngPixels::kGray ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB_ALPHA;
    PngErrorText kept{};
    if (!Encode(&out, width, height, colourType, rowBytes, pixels.data(), kept)) {
        out.clear();
        problem = kept.text;
    }
    return out;
}

}  // namespace korvane
