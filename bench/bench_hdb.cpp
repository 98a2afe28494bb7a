// The database writer against its floor: compressing the same 2048-byte pieces with zlib alone.
// Two floors are measured: the one-call compress(), which sets up and frees its deflate state
// for every piece, and one deflate stream reset between pieces (what the writer itself uses).
#include <benchmark/benchmark.h>

#include <vector>

#include <zlib.h>

#include "bench/ratio_reporter.h"
#include "bench/test_inputs.h"
#include "hdb/database.h"
#include "hdb/piece_compressor.h"

namespace {

// Compresses one 16 MiB text in memory in two bare zlib loops, and has the database writer turn
// the same text into a database, once in memory and once on disk. The text is generated a single
// time and shared, so the timings differ by the work done and not by the data. After the run
// main() prints the writer's times as ratios to the loops.
constexpr size_t kPayload = 16u << 20;

const std::vector<uint8_t>& TextPayload() {
    // Made on the first call, which the benchmarks place before their timed loops.
    static const std::vector<uint8_t> payload = korvane::bench::TextLike(kPayload);
    return payload;
}

void BM_CompressCalls(benchmark::State& state) {
    const auto& payload = TextPayload();
    uint8_t out[4096];
    for (auto _ : state) {
        size_t total = 0;
        // 16 MiB is exactly 8192 pieces of 2048 bytes, so the <= adds a last, empty piece and
        // makes 8193 calls.
        for (size_t at = 0; at <= payload.size(); at += 2048) {
            uLongf n = sizeof out;
            compress(out, &n, payload.data() + at, static_cast<uLong>(std::min<size_t>(2048, payload.size() - at)));
            total += n;
        }
        benchmark::DoNotOptimize(total);
    }
    // Counts input bytes, not compressed ones, so the throughput can be compared between the
    // benchmarks here.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload.size()));
}

void BM_DeflateResetLoop(benchmark::State& state) {
    const auto& payload = TextPayload();
    uint8_t out[4096];
    // Made outside the timed loop, so setting up the deflate state isn't counted, unlike in
    // BM_CompressCalls.
    korvane::PieceCompressor compressor;
    for (auto _ : state) {
        size_t total = 0;
        for (size_t at = 0; at <= payload.size(); at += 2048) {
            total += static_cast<size_t>(compressor.Compress(
                std::span(payload.data() + at, std::min<size_t>(2048, payload.size() - at)), out));
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload.size()));
}

void BM_BuildDatabase(benchmark::State& state) {
    const auto& payload = TextPayload();
    korvane::SilentReporter reporter;
    for (auto _ : state) {
        // The argument is the number of threads. The finished database is dropped at the end of
        // each pass, so freeing it is part of the time.
        auto file = korvane::BuildDatabase("Bench", "Text", payload, reporter, static_cast<unsigned>(state.range(0)));
        benchmark::DoNotOptimize(file);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload.size()));
}

void BM_WriteDatabase(benchmark::State& state) {
    const auto& payload = TextPayload();
    korvane::SilentReporter reporter;
    for (auto _ : state) {
        korvane::WriteDatabase("Bench", "Text", payload, "/tmp/korvane-bench.hdb", reporter,
                               static_cast<unsigned>(state.range(0)));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload.size()));
}

}  // namespace

BENCHMARK(BM_CompressCalls)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DeflateResetLoop)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// Real time, as with two threads the main thread's CPU time would leave out the other's work.
BENCHMARK(BM_BuildDatabase)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_WriteDatabase)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    korvane::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Only the one-thread writer against the reset loop has a goal: if the loop takes 400 ms, the
    // writer has to stay under 420 ms.
    reporter.PrintRatios({
        {"writer (1 thread) / compress() loop", "BM_BuildDatabase/1", {"BM_CompressCalls"}},
        {"writer (1 thread) / deflate-reset loop (own work)", "BM_BuildDatabase/1", {"BM_DeflateResetLoop"}, 1.05},
        {"writer (2 threads) / compress() loop", "BM_BuildDatabase/2", {"BM_CompressCalls"}},
        {"write to disk (1 thread) / compress() loop", "BM_WriteDatabase/1", {"BM_CompressCalls"}},
    });
    benchmark::Shutdown();
    return 0;
}
