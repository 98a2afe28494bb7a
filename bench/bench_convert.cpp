// Whole conversions against the bare work of the libraries they stand on, measured in one run:
//   raw:     a 64 MiB text file  vs  reading it + compressing its 2048-byte pieces
//   picture: a 6000 x 4000 JPEG  vs  a bare libjpeg decode + compressing the payload's pieces
// Each floor is measured twice: with zlib's one-call compress(), and with one deflate stream
// kept and reset between pieces (a single thread either way).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>
#include <jpeglib.h>

#include "bench/ratio_reporter.h"
#include "bench/make_photo.h"
#include "bench/test_inputs.h"
#include "base/byte_buffer.h"
#include "convert/conversion.h"
#include "hdb/piece_compressor.h"

namespace {

// Times full conversions of a text file and a photo, and beside them the separate steps they are
// built from: reading or decoding, then compressing 2048-byte pieces. main() makes the input
// files, runs the benchmarks and then sets a conversion's time against the sum of its steps. Steps
// and conversions work from the same two files, so the ratios compare like with like.
const std::string kDir = "/tmp/korvane-bench";
// These strings are built at start-up in the order they are written, so kDir has to stand above
// the paths that join onto it.
const std::string kText = kDir + "/text64.txt";
const std::string kPhoto = kDir + "/photo6000x4000.jpg";
const std::string kOut = kDir + "/out.hdb";

void MakeInputs() {
    std::filesystem::create_directories(kDir);
    // An input left by an earlier run is used again as it is, so after a change to the generators
    // the old file has to be deleted by hand.
    if (!std::filesystem::exists(kText)) korvane::bench::WriteFile(kText, korvane::bench::TextLike(64u << 20));
    if (!std::filesystem::exists(kPhoto)) korvane::bench::MakePhotoJpeg(kPhoto);
}

korvane::ByteBuffer ReadWhole(const std::string& path) {
    korvane::ByteBuffer buffer;
    const int fd = open(path.c_str(), O_RDONLY);
    buffer.Allocate(static_cast<size_t>(lseek(fd, 0, SEEK_END)));
    size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t n = pread(fd, buffer.data() + done, buffer.size() - done, static_cast<off_t>(done));
        // pread may return less than asked, so the loop adds up the parts; zero or an error stops
        // it.
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    return buffer;
}

const korvane::ByteBuffer& PicturePayload() {
    // Built once, on the first call, and shared by both payload benchmarks. They call this before
    // their timed loops, so preparing the photo isn't counted.
    static const korvane::ByteBuffer payload = [] {
        korvane::SilentReporter reporter;
        return std::move(*korvane::BuildPayload(kPhoto, "GrayscaleFile2", reporter));
    }();
    return payload;
}

size_t CompressCalls(std::span<const uint8_t> data) {
    uint8_t out[4096];
    size_t total = 0;
    // The <= adds an empty piece when the length is a multiple of 2048: 4096 bytes go as pieces at
    // 0 and 2048 and an empty one at 4096, while 5000 bytes go as 2048, 2048 and 904.
    for (size_t at = 0; at <= data.size(); at += 2048) {
        // compress() takes n as the room in out and writes back the length used, so it has to be
        // set again for each piece.
        uLongf n = sizeof out;
        compress(out, &n, data.data() + at, static_cast<uLong>(std::min<size_t>(2048, data.size() - at)));
        total += n;
    }
    return total;
}

size_t CompressKept(std::span<const uint8_t> data) {
    // Static, so the stream outlives the call and its setup isn't paid on each pass over the data.
    // The text and payload benchmarks share it.
    static korvane::PieceCompressor compressor;
    uint8_t out[4096];
    size_t total = 0;
    for (size_t at = 0; at <= data.size(); at += 2048) {
        total += static_cast<size_t>(compressor.Compress(data.subspan(at, std::min<size_t>(2048, data.size() - at)), out));
    }
    return total;
}

void BM_ReadText(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ReadWhole(kText).data());
}

void BM_CompressCallsText(benchmark::State& state) {
    const auto text = ReadWhole(kText);
    for (auto _ : state) benchmark::DoNotOptimize(CompressCalls(text.span()));
}

void BM_CompressKeptText(benchmark::State& state) {
    const auto text = ReadWhole(kText);
    for (auto _ : state) benchmark::DoNotOptimize(CompressKept(text.span()));
}

void BM_RawConversion(benchmark::State& state) {
    korvane::SilentReporter reporter;
    // The benchmark's argument is the thread count, with 0 standing for all threads.
    const korvane::ConversionOptions options{static_cast<unsigned>(state.range(0))};
    for (auto _ : state) {
        if (!korvane::RunConversion(kText, "Text", "text", kOut, reporter, options)) state.SkipWithError("failed");
    }
}

void BM_DecodeJpegBare(benchmark::State& state) {
    for (auto _ : state) {
        std::FILE* file = std::fopen(kPhoto.c_str(), "rb");
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr jerr;
        // The error handler has to be in place before jpeg_create_decompress, which may already
        // report through it.
        cinfo.err = jpeg_std_error(&jerr);
        jpeg_create_decompress(&cinfo);
        jpeg_stdio_src(&cinfo, file);
        jpeg_read_header(&cinfo, TRUE);
        jpeg_start_decompress(&cinfo);
        // One row from libjpeg's image pool, overwritten by each scanline; the library releases it
        // with the image, so nothing here frees it.
        JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                    cinfo.output_width * static_cast<JDIMENSION>(cinfo.output_components), 1);
        while (cinfo.output_scanline < cinfo.output_height) jpeg_read_scanlines(&cinfo, row, 1);
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        std::fclose(file);
    }
}

void BM_CompressCallsPayload(benchmark::State& state) {
    const auto& payload = PicturePayload();
    for (auto _ : state) benchmark::DoNotOptimize(CompressCalls(payload.span()));
}

void BM_CompressKeptPayload(benchmark::State& state) {
    const auto& payload = PicturePayload();
    for (auto _ : state) benchmark::DoNotOptimize(CompressKept(payload.span()));
}

void BM_PictureConversion(benchmark::State& state) {
    korvane::SilentReporter reporter;
    const korvane::ConversionOptions options{static_cast<unsigned>(state.range(0))};
    for (auto _ : state) {
        if (!korvane::RunConversion(kPhoto, "GrayscaleFile2", "photo", kOut, reporter, options)) {
            state.SkipWithError("failed");
        }
    }
}

}  // namespace

BENCHMARK(BM_ReadText)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_CompressCallsText)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_CompressKeptText)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// Wall-clock time is used because CPU time of the main thread would miss the work of the other
// threads. The arguments become the /1 and /0 in the names that main() looks up.
BENCHMARK(BM_RawConversion)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DecodeJpegBare)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CompressCallsPayload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CompressKeptPayload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PictureConversion)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char** argv) {
    MakeInputs();
    benchmark::Initialize(&argc, argv);
    korvane::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Has to follow the run, since it works from the recorded times. The last number is the goal:
    // with 20 ms of reading and 1000 ms of compress() calls, the one-thread raw conversion has to
    // stay under 1.10 x 1020 = 1122 ms. Rows without it set no goal.
    reporter.PrintRatios({
        {"raw 64 MiB, 1 thread / (read + compress() loop)", "BM_RawConversion/1", {"BM_ReadText", "BM_CompressCallsText"}, 1.10},
        {"raw 64 MiB, all threads / (read + kept-stream loop)", "BM_RawConversion/0", {"BM_ReadText", "BM_CompressKeptText"}, 0.70},
        {"raw 64 MiB, 1 thread / (read + kept-stream loop)", "BM_RawConversion/1", {"BM_ReadText", "BM_CompressKeptText"}},
        {"picture 24 MP, 1 thread / (decode + compress() loop)", "BM_PictureConversion/1", {"BM_DecodeJpegBare", "BM_CompressCallsPayload"}, 1.20},
        {"picture 24 MP, all threads / (decode + kept-stream loop)", "BM_PictureConversion/0", {"BM_DecodeJpegBare", "BM_CompressKeptPayload"}, 1.00},
        {"picture 24 MP, 1 thread / (decode + kept-stream loop)", "BM_PictureConversion/1", {"BM_DecodeJpegBare", "BM_CompressKeptPayload"}},
    });
    benchmark::Shutdown();
    return 0;
}
