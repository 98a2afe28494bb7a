// The JPEG loader against the floor it cannot beat: libjpeg decoding the same file row by row into
// one row buffer and throwing the rows away. What ReadJpegGray adds on top is the gray picture
// (allocating and filling width x height bytes) and the mean of each RGB pixel.
//
// The picture is a 6000 x 4000 photo-like JPEG made on first use (bench/make_photo.h) at
// $KORVANE_BENCH_PHOTO, or /tmp/korvane-bench-photo-6000x4000.jpg when that is not set.
#include <cstdio>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/make_photo.h"
#include "bench/ratio_reporter.h"
#include "gray/loaders.h"

namespace {

const std::string& Photo() {
    static const std::string path = [] {
        const char* env = std::getenv("KORVANE_BENCH_PHOTO");
        std::string p = env != nullptr && *env != '\0' ? env : "/tmp/korvane-bench-photo-6000x4000.jpg";
        if (!std::filesystem::exists(p)) {
            std::fprintf(stderr, "Making %s ...\n", p.c_str());
            if (!korvane::bench::MakePhotoJpeg(p)) {
                std::fprintf(stderr, "cannot write %s\n", p.c_str());
                std::exit(1);
            }
        }
        return p;
    }();
    return path;
}

// The floor: the library alone, with the loader's calls and the same file source.
void BM_BareDecode(benchmark::State& state) {
    for (auto _ : state) {
        std::FILE* f = std::fopen(Photo().c_str(), "rb");
        jpeg_decompress_struct cinfo{};
        jpeg_error_mgr err{};
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_decompress(&cinfo);
        jpeg_stdio_src(&cinfo, f);
        jpeg_read_header(&cinfo, TRUE);
        jpeg_start_decompress(&cinfo);
        JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                     cinfo.output_width * cinfo.output_components, 1);
        while (cinfo.output_scanline < cinfo.output_height) {
            jpeg_read_scanlines(&cinfo, row, 1);
            benchmark::DoNotOptimize(row[0][0]);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        std::fclose(f);
    }
}

void BM_ReadJpegGray(benchmark::State& state) {
    korvane::SilentReporter reporter;
    for (auto _ : state) {
        auto image = korvane::ReadJpegGray(Photo(), reporter);
        if (!image) {
            state.SkipWithError("the photo did not load");
            break;
        }
        benchmark::DoNotOptimize(image->pixels.data());
    }
}

// The same, with the picture's 24 MB handed back to the system between calls (glibc otherwise
// keeps them for the next call), so that each call pays the page faults of fresh memory, as the
// one load of a real conversion does.
void BM_ReadJpegGrayFreshPages(benchmark::State& state) {
    korvane::SilentReporter reporter;
    for (auto _ : state) {
        {
            auto image = korvane::ReadJpegGray(Photo(), reporter);
            benchmark::DoNotOptimize(image->pixels.data());
            state.PauseTiming();
        }
        malloc_trim(0);
        state.ResumeTiming();
    }
}

BENCHMARK(BM_BareDecode)->Unit(benchmark::kMillisecond)->Repetitions(7)->UseRealTime();
BENCHMARK(BM_ReadJpegGray)->Unit(benchmark::kMillisecond)->Repetitions(7)->UseRealTime();
BENCHMARK(BM_ReadJpegGrayFreshPages)->Unit(benchmark::kMillisecond)->Repetitions(7)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    korvane::bench::InitializeInterleaved(argc, argv);
    Photo();
    korvane::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios({
        {"ReadJpegGray / bare libjpeg decode (medians)", "BM_ReadJpegGray", {"BM_BareDecode"}, 1.10},
        {"ReadJpegGray, fresh pages / bare libjpeg decode", "BM_ReadJpegGrayFreshPages", {"BM_BareDecode"}, 1.10},
    });
    benchmark::Shutdown();
    return 0;
}
