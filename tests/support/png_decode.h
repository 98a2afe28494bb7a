// libpng's own decoder, for the tests' reference pictures. libpng leaves a failing call by longjmp,
// so the function that catches it holds nothing with a destructor (and WebAssembly builds refuse a
// function that mixes setjmp with C++ unwinding); the rows land in memory of malloc's.
#pragma once

#include <png.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace korvane::testing {

// A decoded picture: its rows as libpng gives them after the caller's transforms. `png` and `info`
// stay open for questions (png_get_*) until ClosePng().
struct PngRows {
    png_structp png = nullptr;
    png_infop info = nullptr;
    unsigned char* bytes = nullptr;
    png_bytep* rows = nullptr;
    png_uint_32 width = 0, height = 0;
    size_t rowBytes = 0;
};

inline void ClosePng(PngRows& p) {
    if (p.png != nullptr) png_destroy_read_struct(&p.png, &p.info, nullptr);
    std::free(p.rows);
    std::free(p.bytes);
    p = PngRows{};
}

// `input` sets where the file comes from (png_init_io, png_set_read_fn); `transform` runs after
// png_read_info. False, with everything released, when libpng fails.
inline bool DecodePng(PngRows& p, void (*input)(png_structp, void*), void* context,
                      void (*transform)(png_structp, png_infop)) {
    p = PngRows{};
    p.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (p.png == nullptr) return false;
    p.info = png_create_info_struct(p.png);
    if (p.info == nullptr || setjmp(png_jmpbuf(p.png)) != 0) {
        ClosePng(p);
        return false;
    }
    input(p.png, context);
    png_read_info(p.png, p.info);
    transform(p.png, p.info);
    png_read_update_info(p.png, p.info);
    p.width = png_get_image_width(p.png, p.info);
    p.height = png_get_image_height(p.png, p.info);
    p.rowBytes = png_get_rowbytes(p.png, p.info);
    p.bytes = static_cast<unsigned char*>(std::malloc(p.rowBytes * p.height + 1));
    p.rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * (p.height + 1)));
    if (p.bytes == nullptr || p.rows == nullptr) png_error(p.png, "out of memory");
    for (png_uint_32 y = 0; y < p.height; ++y) p.rows[y] = p.bytes + y * p.rowBytes;
    png_read_image(p.png, p.rows);
    return true;
}

// A file in memory as libpng's input: DecodePng(rows, UseMemory, &source, ...).
struct MemorySource {
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
};

inline void ReadMemorySource(png_structp png, png_bytep out, size_t length) {
    auto* s = static_cast<MemorySource*>(png_get_io_ptr(png));
    if (length > s->bytes->size() - s->at) png_error(png, "short");
    std::memcpy(out, s->bytes->data() + s->at, length);
    s->at += length;
}

inline void UseMemory(png_structp png, void* source) { png_set_read_fn(png, source, ReadMemorySource); }

}  // namespace korvane::testing
