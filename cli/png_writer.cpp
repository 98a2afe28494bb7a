#include "cli/png_writer.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>

#include <png.h>

namespace korvane::cli {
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

// libpng's error text, kept for the caller's report instead of being printed.
struct PngProblem {
    char text[160];
};

[[noreturn]] void KeepError(png_structp png, png_const_charp message) {
    auto* problem = static_cast<PngProblem*>(png_get_error_ptr(png));
    const size_t length = std::min(std::strlen(message), sizeof problem->text - 1);
    std::memcpy(problem->text, message, length);
    problem->text[length] = '\0';
    png_longjmp(png, 1);
}

// Warnings would be printed; nothing here can make one that matters.
void DropWarning(png_structp, png_const_charp) {}

// Encodes with libpng, whose errors jump back with longjmp: only plain C objects live in this
// frame; the vector belongs to the caller, whose frame the jump does not leave.
bool EncodePng(std::vector<uint8_t>* out, uint32_t width, uint32_t height, const uint8_t* pixels, PngProblem& problem) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &problem, KeepError, DropWarning);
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
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; ++y) {
        png_write_row(png, pixels + static_cast<size_t>(y) * width);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::vector<uint8_t> EncodeGrayPng(uint32_t width, uint32_t height, const std::vector<uint8_t>& pixels,
                                   std::string& problem) {
    std::vector<uint8_t> out;
    if (pixels.size() != static_cast<size_t>(width) * height || width == 0 || height == 0) return out;
    PngProblem kept{};
    if (!EncodePng(&out, width, height, pixels.data(), kept)) {
        out.clear();
        problem = kept.text;
    }
    return out;
}

}  // namespace korvane::cli
