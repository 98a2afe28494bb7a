// Makes a photo-like JPEG for the loader benchmark: a sky gradient, a sun with a soft rim, rolling
// hills with a blotchy texture, buildings with hard edges and lit windows, and sensor noise over
// everything, encoded by libjpeg at quality 90 with the usual 4:2:0 chroma subsampling. The content
// matters: flat or purely synthetic pictures decode much faster than photographs, which would make
// the loader's own share look larger than it is.
//
// Used by bench_jpeg, which makes the file on first use, and bench_pictures (the same picture as
// PNG and as lossy WebP); the row generator is deterministic, so every machine measures the same
// bytes.
#pragma once

#include <cstdio>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace korvane::bench {

namespace photo_detail {

inline uint32_t Hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// Smooth random field in 0..1: random values on a coarse grid, blended between grid points.
inline double Blotches(double x, double y, double cell, uint32_t seed) {
    const double gx = x / cell, gy = y / cell;
    const auto ix = static_cast<uint32_t>(gx), iy = static_cast<uint32_t>(gy);
    const double fx = gx - ix, fy = gy - iy;
    auto at = [&](uint32_t i, uint32_t j) { return (Hash(i * 7919U + j * 104729U + seed) & 0xFFFF) / 65535.0; };
    const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const double top = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * sx;
    const double bottom = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * sx;
    return top + (bottom - top) * sy;
}

inline uint8_t Clamp(double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0)); }

inline void Row(int width, int height, int y, std::vector<uint8_t>& rgb) {
    const double w = width, h = height;
    for (int x = 0; x < width; ++x) {
        double r, g, b;
        const double horizon = h * 0.58 + h * 0.07 * std::sin(x / w * 7.0) + h * 0.025 * std::sin(x / w * 23.0 + 1.0);
        if (y < horizon) {  // sky and sun
            const double t = y / horizon;
            r = 70 + 120 * t;
            g = 120 + 90 * t;
            b = 235 - 40 * t;
            const double dx = x - w * 0.72, dy = y - h * 0.2, d = std::sqrt(dx * dx + dy * dy) / (h * 0.06);
            const double sun = d < 1 ? 1 : std::exp(-(d - 1) * 3.0);
            r += (255 - r) * sun;
            g += (245 - g) * sun;
            b += (200 - b) * sun;
            const double cloud = std::max(0.0, Blotches(x, y * 3.0, h * 0.12, 11) - 0.55) * 2.2;
            r += (250 - r) * cloud;
            g += (250 - g) * cloud;
            b += (250 - b) * cloud;
        } else {  // hills: grass and earth in patches, finer texture on top
            const double patch = Blotches(x, y, h * 0.05, 23), grain = Blotches(x, y, 6.0, 37);
            r = 60 + 90 * patch + 40 * grain;
            g = 90 + 70 * (1 - patch) + 40 * grain;
            b = 40 + 30 * patch + 20 * grain;
        }
        // A row of buildings standing on the hills: hard edges and a grid of windows.
        const int block = static_cast<int>(x / (w / 17));
        const double roof = h * (0.35 + 0.2 * ((Hash(static_cast<uint32_t>(block)) & 255) / 255.0));
        if ((block % 3 != 1) && y > roof && y < h * 0.8) {
            const uint32_t shade = Hash(static_cast<uint32_t>(block) + 99) & 63;
            r = 110 + shade;
            g = 105 + shade;
            b = 100 + shade;
            const bool window = (x % 40 > 12 && x % 40 < 30) && (y % 60 > 15 && y % 60 < 45);
            if (window && (Hash(static_cast<uint32_t>(x / 40 * 977 + y / 60 * 131)) & 3) == 0) {
                r = 250;
                g = 220;
                b = 120;
            } else if (window) {
                r *= 0.4;
                g *= 0.45;
                b *= 0.55;
            }
        }
        const uint32_t n = Hash(static_cast<uint32_t>(y) * 65521U + static_cast<uint32_t>(x));
        const double noise = static_cast<int>(n & 31) - 15.5;
        rgb[3 * x] = Clamp(r + noise);
        rgb[3 * x + 1] = Clamp(g + noise * 0.8 + ((n >> 8) & 7) - 3.5);
        rgb[3 * x + 2] = Clamp(b + noise * 1.1 + ((n >> 12) & 7) - 3.5);
    }
}

}  // namespace photo_detail

// Writes the picture to `path`; false when the file cannot be written.
inline bool MakePhotoJpeg(const std::string& path, int width = 6000, int height = 4000, int quality = 90) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * 3);
    JSAMPROW row[1] = {rgb.data()};
    for (int y = 0; y < height; ++y) {
        photo_detail::Row(width, height, y, rgb);
        jpeg_write_scanlines(&c, row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return std::fclose(f) == 0;
}

// The same picture as an 8-bit RGB PNG at zlib's default level, written by libpng.
inline bool MakePhotoPng(const std::string& path, int width = 6000, int height = 4000) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * 3);  // before the recovery point
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        photo_detail::Row(width, height, y, rgb);
        png_write_row(png, rgb.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

// The same picture as a lossy WebP at quality 90, encoded by libwebp.
inline bool MakePhotoWebp(const std::string& path, int width = 6000, int height = 4000, float quality = 90) {
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * 3 * static_cast<size_t>(height));
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        photo_detail::Row(width, height, y, row);
        std::copy(row.begin(), row.end(), rgb.begin() + static_cast<std::ptrdiff_t>(row.size()) * y);
    }
    uint8_t* encoded = nullptr;
    const size_t size = WebPEncodeRGB(rgb.data(), width, height, width * 3, quality, &encoded);
    if (size == 0) return false;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    const bool written = f != nullptr && std::fwrite(encoded, 1, size, f) == size;
    WebPFree(encoded);
    return f != nullptr && std::fclose(f) == 0 && written;
}

}  // namespace korvane::bench
