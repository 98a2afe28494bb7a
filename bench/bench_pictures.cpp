// The PNG and WebP loaders against the floor they cannot beat: their library decoding the same
// file from memory and throwing the pixels away. What a loader adds on top is the gray picture
// (allocating and filling width x height bytes) and the mean of each RGB pixel.
//
// The pictures are the 6000 x 4000 photo of bench/make_photo.h, as an RGB PNG and as a lossy WebP,
// made on first use at $KORVANE_BENCH_PNG and $KORVANE_BENCH_WEBP, or
// /tmp/korvane-bench-photo-6000x4000.png and .webp when those are not set.
#include <png.h>
#include <webp/decode.h>

#include <benchmark/benchmark.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/make_photo.h"
#include "bench/ratio_reporter.h"
#include "gray/loaders.h"

namespace {

std::vector<uint8_t> Picture(const char* variable, const char* fallback, bool (*make)(const std::string&, int, int)) {
    const char* env = std::getenv(variable);
    const std::string path = env != nullptr && *env != '\0' ? env : fallback;
    if (!std::filesystem::exists(path)) {
        std::fprintf(stderr, "Making %s ...\n", path.c_str());
        if (!make(path, 6000, 4000)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            std::exit(1);
        }
    }
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::vector<uint8_t>& Png() {
    static const std::vector<uint8_t> bytes = Picture("KORVANE_BENCH_PNG", "/tmp/korvane-bench-photo-6000x4000.png",
                                                      [](const std::string& p, int w, int h) {
                                                          return korvane::bench::MakePhotoPng(p, w, h);
                                                      });
    return bytes;
}

const std::vector<uint8_t>& Webp() {
    static const std::vector<uint8_t> bytes = Picture("KORVANE_BENCH_WEBP", "/tmp/korvane-bench-photo-6000x4000.webp",
                                                      [](const std::string& p, int w, int h) {
                                                          return korvane::bench::MakePhotoWebp(p, w, h);
                                                      });
    return bytes;
}

struct Source {
    const uint8_t* data;
    size_t at;
};

// The floor for PNG: libpng reading the file from memory row by row into one row buffer, with no
// transform (the photo is 8-bit RGB), each row thrown away.
void BarePngDecode(const std::vector<uint8_t>& file) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Source source{file.data(), 0};
    png_set_read_fn(png, &source, [](png_structp p, png_bytep out, size_t n) {
        auto* s = static_cast<Source*>(png_get_io_ptr(p));
        std::memcpy(out, s->data + s->at, n);
        s->at += n;
    });
    png_read_info(png, info);
    png_read_update_info(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    png_bytep row = static_cast<png_bytep>(png_malloc(png, png_get_rowbytes(png, info)));
    for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(png, row, nullptr);
        benchmark::DoNotOptimize(row[0]);
    }
    png_free(png, row);
    png_destroy_read_struct(&png, &info, nullptr);
}

void BM_BarePngDecode(benchmark::State& state) {
    for (auto _ : state) BarePngDecode(Png());
}

void BM_ReadPngGray(benchmark::State& state) {
    korvane::SilentReporter reporter;
    for (auto _ : state) {
        auto image = korvane::ReadPngGrayFromMemory(Png(), reporter);
        if (!image) {
            state.SkipWithError("the PNG did not load");
            break;
        }
        benchmark::DoNotOptimize(image->pixels.data());
    }
}

// The floor for WebP: libwebp's one-call decode of the same bytes to RGB.
void BM_BareWebpDecode(benchmark::State& state) {
    for (auto _ : state) {
        int width = 0, height = 0;
        uint8_t* rgb = WebPDecodeRGB(Webp().data(), Webp().size(), &width, &height);
        benchmark::DoNotOptimize(rgb);
        WebPFree(rgb);
    }
}

void BM_ReadWebpGray(benchmark::State& state) {
    korvane::SilentReporter reporter;
    for (auto _ : state) {
        auto image = korvane::ReadWebpGrayFromMemory(Webp(), reporter);
        if (!image) {
            state.SkipWithError("the WebP did not load");
            break;
        }
        benchmark::DoNotOptimize(image->pixels.data());
    }
}

BENCHMARK(BM_BarePngDecode)->Unit(benchmark::kMillisecond)->Repetitions(7)->UseRealTime();
BENCHMARK(BM_ReadPngGray)->Unit(benchmark::kMillisecond)->Repetitions(7)->UseRealTime();
BENCHMARK(BM_BareWebpDecode)->Unit(benchmark::kMillisecond)->Repetitions(7)->UseRealTime();
BENCHMARK(BM_ReadWebpGray)->Unit(benchmark::kMillisecond)->Repetitions(7)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    korvane::bench::InitializeInterleaved(argc, argv);
    Png();
    Webp();
    korvane::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios({
        {"ReadPngGrayFromMemory / bare libpng decode (medians)", "BM_ReadPngGray", {"BM_BarePngDecode"}, 1.10},
        {"ReadWebpGrayFromMemory / bare libwebp decode (medians)", "BM_ReadWebpGray", {"BM_BareWebpDecode"}, 1.10},
    });
    benchmark::Shutdown();
    return 0;
}
