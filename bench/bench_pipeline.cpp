// The grayscale pipeline against the JPEG decode that precedes it. A 6000 x 4000 photo-like gray
// picture is made in the process and encoded by libjpeg at quality 90 (one component); the floor
// is a bare libjpeg decode of that file from memory. The pipeline is what a picture conversion
// does after loading: stretch, dither and pack at full size, reduce to 160 pixels, pack the small
// copy. The goal is a pipeline under a quarter of the decode.
//
// Output buffers are allocated once and reused by the floor and the pipeline alike, so neither
// pays first-touch page faults per iteration; BM_PackGray4Allocating shows what a fresh 12 MB
// bitmap costs on top.
#include <cstdio>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "bench/make_photo.h"
#include "bench/ratio_reporter.h"
#include "gray/pack_detail.h"
#include "gray/pipeline.h"

namespace {

constexpr int32_t kWidth = 6000;
constexpr int32_t kHeight = 4000;

using korvane::bench::photo_detail::Blotches;
using korvane::bench::photo_detail::Hash;

// A sky gradient with a sun, hills with blotchy texture at several scales, a row of buildings
// with hard edges and lit windows, and sensor grain over everything. Values stay within 6..247,
// as in most photographs, so the stretch has real work to do.
korvane::GrayImage MakePhoto() {
    korvane::GrayImage picture{kWidth, kHeight, std::vector<uint8_t>(static_cast<size_t>(kWidth) * kHeight)};
    const double w = kWidth, h = kHeight;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            double v;
            const double ridge = h * (0.55 + 0.06 * std::sin(x / w * 7.0) + 0.03 * std::sin(x / w * 23.0 + 1.3)) +
                                 40 * (Blotches(x, 0, 150, 5) - 0.5);
            const bool building = (x / 700) % 3 == 1 && y > h * 0.35 + 300 * ((x / 700) % 2);
            if (building) {
                const bool window = (x % 700 > 60 && x % 700 < 640) && (x % 70 < 38) && (y % 110 < 60);
                v = window ? 200 + 30 * Blotches(x, y, 40, 9) : 70 + 25 * Blotches(x, y, 300, 11) + 6 * (x % 700 < 30);
            } else if (y < ridge) {
                const double dx = x - w * 0.72, dy = y - h * 0.18;
                const double sun = std::exp(-(dx * dx + dy * dy) / (2 * 260.0 * 260.0));
                v = 150 + 60 * (1 - y / h) + 80 * sun + 10 * Blotches(x, y, 600, 3);
            } else {
                v = 60 + 55 * Blotches(x, y, 900, 1) + 35 * Blotches(x, y, 120, 2) + 22 * Blotches(x, y, 18, 4) +
                    12 * Blotches(x, y, 4, 8);
            }
            v += ((Hash(static_cast<uint32_t>(y) * 6007U + static_cast<uint32_t>(x)) & 0xFF) / 255.0 - 0.5) * 14;
            picture.pixels[static_cast<size_t>(y) * kWidth + x] = static_cast<uint8_t>(std::clamp(v, 6.0, 247.0));
        }
    }
    return picture;
}

std::vector<uint8_t> EncodeJpeg(const korvane::GrayImage& picture, int quality) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(picture.width);
    cinfo.image_height = static_cast<JDIMENSION>(picture.height);
    cinfo.input_components = 1;
    cinfo.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(picture.pixels.data() + static_cast<size_t>(cinfo.next_scanline) * picture.width);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::vector<uint8_t> file(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    free(buffer);
    return file;
}

struct Inputs {
    korvane::GrayImage picture;
    std::vector<uint8_t> jpeg;
};

const Inputs& TheInputs() {
    static const Inputs inputs = [] {
        Inputs in;
        in.picture = MakePhoto();
        in.jpeg = EncodeJpeg(in.picture, 90);
        std::printf("picture %dx%d, JPEG at quality 90: %zu bytes (%.2f bits per pixel)\n", kWidth, kHeight,
                    in.jpeg.size(), 8.0 * static_cast<double>(in.jpeg.size()) / (static_cast<double>(kWidth) * kHeight));
        return in;
    }();
    return inputs;
}

// The floor: libjpeg decoding the file from memory at its default parameters, row by row.
void BM_JpegDecode(benchmark::State& state) {
    const Inputs& in = TheInputs();
    std::vector<uint8_t> out(static_cast<size_t>(kWidth) * kHeight);
    for (auto _ : state) {
        jpeg_decompress_struct cinfo{};
        jpeg_error_mgr jerr{};
        cinfo.err = jpeg_std_error(&jerr);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, in.jpeg.data(), static_cast<unsigned long>(in.jpeg.size()));
        jpeg_read_header(&cinfo, TRUE);
        jpeg_start_decompress(&cinfo);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = out.data() + static_cast<size_t>(cinfo.output_scanline) * cinfo.output_width;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_PackFull(benchmark::State& state) {
    const Inputs& in = TheInputs();
    std::vector<uint8_t> bitmap(korvane::PackedGray4Length(kWidth, kHeight));
    for (auto _ : state) {
        korvane::PackGray4Into(in.picture.View(), bitmap);
        benchmark::DoNotOptimize(bitmap.data());
    }
}

// The plain path that WebAssembly and processors without AVX2 take: bands of four rows side by side.
void BM_PackFullPortable(benchmark::State& state) {
    const Inputs& in = TheInputs();
    std::vector<uint8_t> bitmap(korvane::PackedGray4Length(kWidth, kHeight));
    for (auto _ : state) {
        korvane::gray_detail::PackGray4IntoPortable(in.picture.View(), bitmap);
        benchmark::DoNotOptimize(bitmap.data());
    }
}

void BM_Reduce(benchmark::State& state) {
    const Inputs& in = TheInputs();
    std::vector<uint8_t> storage;
    for (auto _ : state) {
        const korvane::GrayView small = korvane::ReduceToFit(in.picture.View(), storage);
        benchmark::DoNotOptimize(small.pixels.data());
    }
}

// The whole pipeline after loading, into one payload buffer: full-size bitmap, then the small one.
void BM_Pipeline(benchmark::State& state) {
    const Inputs& in = TheInputs();
    std::vector<uint8_t> storage;
    const korvane::GrayView probe = korvane::ReduceToFit(in.picture.View(), storage);
    const size_t fullLength = korvane::PackedGray4Length(kWidth, kHeight);
    std::vector<uint8_t> payload(fullLength + korvane::PackedGray4Length(probe.width, probe.height));
    for (auto _ : state) {
        korvane::PackGray4Into(in.picture.View(), std::span(payload).first(fullLength));
        const korvane::GrayView small = korvane::ReduceToFit(in.picture.View(), storage);
        korvane::PackGray4Into(small, std::span(payload).subspan(fullLength));
        benchmark::DoNotOptimize(payload.data());
    }
}

void BM_PackGray4Allocating(benchmark::State& state) {
    const Inputs& in = TheInputs();
    for (auto _ : state) {
        std::vector<uint8_t> bitmap = korvane::PackGray4(in.picture.View());
        benchmark::DoNotOptimize(bitmap.data());
    }
}

// The plain steps, for comparison: StretchContrast and DitherToLevels each make a full-size
// buffer, then the indices are packed.
void BM_PlainSteps(benchmark::State& state) {
    const Inputs& in = TheInputs();
    std::vector<uint8_t> bitmap(korvane::PackedGray4Length(kWidth, kHeight));
    for (auto _ : state) {
        const std::vector<uint8_t> stretched = korvane::StretchContrast(in.picture.pixels);
        const std::vector<uint8_t> grid = korvane::DitherToLevels(kWidth, kHeight, stretched);
        uint8_t* out = bitmap.data() + 8;
        for (int32_t y = 0; y < kHeight; ++y) {
            const uint8_t* row = grid.data() + static_cast<size_t>(y) * kWidth;
            for (int32_t x = 0; x + 1 < kWidth; x += 2) *out++ = static_cast<uint8_t>(row[x] << 4 | row[x + 1]);
        }
        benchmark::DoNotOptimize(bitmap.data());
    }
}

}  // namespace

// On a shared machine the other processes only ever add time: the fastest repetition is shown
// beside the median.
static double Fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

BENCHMARK(BM_JpegDecode)->Unit(benchmark::kMillisecond)->MinTime(2.0)->ComputeStatistics("min", Fastest);
BENCHMARK(BM_PackFull)->Unit(benchmark::kMillisecond)->MinTime(2.0)->ComputeStatistics("min", Fastest);
BENCHMARK(BM_PackFullPortable)->Unit(benchmark::kMillisecond)->MinTime(2.0)->ComputeStatistics("min", Fastest);
BENCHMARK(BM_Reduce)->Unit(benchmark::kMillisecond)->MinTime(2.0)->ComputeStatistics("min", Fastest);
BENCHMARK(BM_Pipeline)->Unit(benchmark::kMillisecond)->MinTime(2.0)->ComputeStatistics("min", Fastest);
BENCHMARK(BM_PackGray4Allocating)->Unit(benchmark::kMillisecond)->MinTime(1.0)->ComputeStatistics("min", Fastest);
BENCHMARK(BM_PlainSteps)->Unit(benchmark::kMillisecond)->MinTime(1.0)->ComputeStatistics("min", Fastest);

namespace {

// The ratios in real time (the project's reporter) and, since other jobs share this machine's
// two cores and stretch the wall clock of whatever they interrupt, in CPU time as well: all of
// this work is single-threaded.
class PipelineReporter : public korvane::bench::RatioReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median") {
                const double unit = run.time_unit == benchmark::kMillisecond   ? 1e-3
                                    : run.time_unit == benchmark::kMicrosecond ? 1e-6
                                    : run.time_unit == benchmark::kNanosecond  ? 1e-9
                                                                               : 1.0;
                cpu_[run.run_name.function_name] = run.GetAdjustedCPUTime() * unit;
            }
        }
        RatioReporter::ReportRuns(runs);
    }

    void PrintCpuRatios(const std::vector<Ratio>& ratios) const {
        std::printf("\nRatios in CPU time (same run):\n");
        for (const Ratio& r : ratios) {
            const auto work = cpu_.find(r.work);
            const auto floor = cpu_.find(r.floor.front());
            if (work == cpu_.end() || floor == cpu_.end() || floor->second <= 0) continue;
            const double ratio = work->second / floor->second;
            std::printf("  %-62s %8.4f s / %8.4f s = %.3f", r.label.c_str(), work->second, floor->second, ratio);
            if (r.goal > 0) std::printf("  (goal < %.2f: %s)", r.goal, ratio < r.goal ? "met" : "NOT MET");
            std::printf("\n");
        }
    }

private:
    std::map<std::string, double> cpu_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TheInputs();
    PipelineReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::vector<korvane::bench::RatioReporter::Ratio> ratios = {
        {"pipeline (pack full + reduce + pack small) / JPEG decode", "BM_Pipeline", {"BM_JpegDecode"}, 0.25},
        {"pack full / JPEG decode", "BM_PackFull", {"BM_JpegDecode"}, 0},
        {"pack full, portable bands (no AVX2) / JPEG decode", "BM_PackFullPortable", {"BM_JpegDecode"}, 0},
        {"reduce / JPEG decode", "BM_Reduce", {"BM_JpegDecode"}, 0},
        {"pack full, fresh bitmap / JPEG decode", "BM_PackGray4Allocating", {"BM_JpegDecode"}, 0},
        {"plain steps / pack full (streaming)", "BM_PlainSteps", {"BM_PackFull"}, 0},
    };
    reporter.PrintRatios(ratios);
    reporter.PrintCpuRatios(ratios);
    benchmark::Shutdown();
    return 0;
}
