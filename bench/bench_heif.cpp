// The HEIF loader against its floor: libheif decoding the same file to YCbCr (the call the loader
// makes) and throwing the pixels away. What the loader adds is reading the header for the budget,
// the gray picture and the copy of the luma plane. The JPEG loader runs beside it on the same
// photo as JPEG, to show what a HEIC or AVIF costs against the format it replaces.
//
// The photo is bench/make_photo.h's at 3000 x 2000 (a phone photo has 12 million pixels, but
// encoding 24 million with x265 and aom takes minutes), made on first use at
// /tmp/korvane-bench-photo-3000x2000.heic, .avif and .jpg.
#include <benchmark/benchmark.h>
#include <libheif/heif.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/make_photo.h"
#include "bench/ratio_reporter.h"
#include "gray/loaders.h"

namespace {

constexpr int kWidth = 3000, kHeight = 2000;

// The photo encoded by libheif's default encoder for `format` at quality 90.
bool MakePhotoHeif(const std::string& path, heif_compression_format format) {
    heif_image* image = nullptr;
    if (heif_image_create(kWidth, kHeight, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image).code) return false;
    heif_image_add_plane(image, heif_channel_interleaved, kWidth, kHeight, 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    std::vector<uint8_t> row(size_t{kWidth} * 3);
    for (int y = 0; y < kHeight; ++y) {
        korvane::bench::photo_detail::Row(kWidth, kHeight, y, row);
        std::copy(row.begin(), row.end(), plane + static_cast<ptrdiff_t>(stride) * y);
    }
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    bool written = heif_context_get_encoder_for_format(context, format, &encoder).code == heif_error_Ok;
    if (written) {
        heif_encoder_set_lossy_quality(encoder, 90);
        written = heif_context_encode_image(context, image, encoder, nullptr, nullptr).code == heif_error_Ok &&
                  heif_context_write_to_file(context, path.c_str()).code == heif_error_Ok;
        heif_encoder_release(encoder);
    }
    heif_context_free(context);
    heif_image_release(image);
    return written;
}

std::vector<uint8_t> Picture(const std::string& path, bool (*make)(const std::string&)) {
    if (!std::filesystem::exists(path)) {
        std::fprintf(stderr, "Making %s ...\n", path.c_str());
        if (!make(path)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            std::exit(1);
        }
    }
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::vector<uint8_t>& Heic() {
    static const std::vector<uint8_t> bytes =
        Picture("/tmp/korvane-bench-photo-3000x2000.heic",
                [](const std::string& p) { return MakePhotoHeif(p, heif_compression_HEVC); });
    return bytes;
}

const std::vector<uint8_t>& Avif() {
    static const std::vector<uint8_t> bytes =
        Picture("/tmp/korvane-bench-photo-3000x2000.avif",
                [](const std::string& p) { return MakePhotoHeif(p, heif_compression_AV1); });
    return bytes;
}

const std::vector<uint8_t>& Jpeg() {
    static const std::vector<uint8_t> bytes =
        Picture("/tmp/korvane-bench-photo-3000x2000.jpg",
                [](const std::string& p) { return korvane::bench::MakePhotoJpeg(p, kWidth, kHeight); });
    return bytes;
}

// The floor: libheif's own decode of the primary image to YCbCr 4:2:0, the pixels dropped.
void BareHeifDecode(benchmark::State& state, const std::vector<uint8_t>& file) {
    for (auto _ : state) {
        heif_context* context = heif_context_alloc();
        heif_image_handle* handle = nullptr;
        heif_image* image = nullptr;
        if (heif_context_read_from_memory_without_copy(context, file.data(), file.size(), nullptr).code ||
            heif_context_get_primary_image_handle(context, &handle).code ||
            heif_decode_image(handle, &image, heif_colorspace_YCbCr, heif_chroma_420, nullptr).code) {
            state.SkipWithError("libheif did not decode the photo");
        }
        benchmark::DoNotOptimize(image);
        heif_image_release(image);
        heif_image_handle_release(handle);
        heif_context_free(context);
    }
}

void ReadGray(benchmark::State& state, const std::vector<uint8_t>& file, bool heif) {
    korvane::SilentReporter reporter;
    for (auto _ : state) {
        auto image =
            heif ? korvane::ReadHeifGrayFromMemory(file, reporter) : korvane::ReadJpegGrayFromMemory(file, reporter);
        if (!image) {
            state.SkipWithError("the photo did not load");
            break;
        }
        benchmark::DoNotOptimize(image->pixels.data());
    }
}

void BM_BareHeicDecode(benchmark::State& state) { BareHeifDecode(state, Heic()); }
void BM_ReadHeicGray(benchmark::State& state) { ReadGray(state, Heic(), true); }
void BM_BareAvifDecode(benchmark::State& state) { BareHeifDecode(state, Avif()); }
void BM_ReadAvifGray(benchmark::State& state) { ReadGray(state, Avif(), true); }
void BM_ReadJpegGray(benchmark::State& state) { ReadGray(state, Jpeg(), false); }

BENCHMARK(BM_BareHeicDecode)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_ReadHeicGray)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_BareAvifDecode)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_ReadAvifGray)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_ReadJpegGray)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    korvane::bench::InitializeInterleaved(argc, argv);
    Heic();
    Avif();
    Jpeg();
    korvane::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios({
        {"ReadHeifGrayFromMemory (HEIC) / bare libheif decode (medians)",
         "BM_ReadHeicGray",
         {"BM_BareHeicDecode"},
         1.10},
        {"ReadHeifGrayFromMemory (AVIF) / bare libheif decode (medians)",
         "BM_ReadAvifGray",
         {"BM_BareAvifDecode"},
         1.10},
        {"HEIC / JPEG of the same photo, both to gray (medians)", "BM_ReadHeicGray", {"BM_ReadJpegGray"}, 0},
        {"AVIF / JPEG of the same photo, both to gray (medians)", "BM_ReadAvifGray", {"BM_ReadJpegGray"}, 0},
    });
    benchmark::Shutdown();
    return 0;
}
