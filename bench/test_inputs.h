// Inputs for the benchmarks, made in the process so that nothing large is stored: text-like bytes
// and a photo-like colour picture (smooth light, soft shapes, fine noise and hard edges) encoded
// as a baseline JPEG at quality 90.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace korvane::bench {

inline std::vector<uint8_t> TextLike(size_t size, uint32_t seed = 11) {
    static const char* const words[] = {"the ", "handheld ", "reads ", "one ", "record ", "at ", "a ",
                                        "time,\n", "and ", "inflates ", "it ", "into ", "memory. ", "Chapter ",
                                        "XII. ", "She ", "said ", "nothing ", "for ", "a ", "while; "};
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes;
    bytes.reserve(size + 16);
    while (bytes.size() < size) {
        for (const char* w = words[rng() % std::size(words)]; *w && bytes.size() < size; ++w) {
            bytes.push_back(static_cast<uint8_t>(*w));
        }
    }
    return bytes;
}

// A width x height RGB photo-like picture encoded as JPEG.
inline std::vector<uint8_t> PhotoJpeg(int width, int height, int quality = 90) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    std::mt19937 rng(3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double fx = x / static_cast<double>(width), fy = y / static_cast<double>(height);
            double v = 60 + 120 * fy + 40 * std::sin(fx * 9.0) * std::cos(fy * 7.0);
            const double dx = fx - 0.6, dy = fy - 0.4;
            if (dx * dx + dy * dy < 0.04) v = 220 - 80 * (dx * dx + dy * dy) / 0.04;  // a bright disc
            if (((x / 400) + (y / 300)) % 7 == 0) v *= 0.55;                           // hard-edged blocks
            v += static_cast<double>(rng() % 17) - 8.0;                                 // sensor noise
            const auto clamp = [](double c) { return static_cast<uint8_t>(c < 0 ? 0 : c > 255 ? 255 : c); };
            row[3 * x] = clamp(v * 1.05);
            row[3 * x + 1] = clamp(v);
            row[3 * x + 2] = clamp(v * 0.85 + 10 * std::sin(fy * 30));
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8_t> jpeg(out, out + outSize);
    std::free(out);
    return jpeg;
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

}  // namespace korvane::bench
