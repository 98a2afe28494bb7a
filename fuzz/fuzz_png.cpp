// Feeds arbitrary bytes to the PNG loader: it must hand back a whole picture or refuse, and never
// read or write outside a buffer.
//
// Inputs whose header claims more than a million pixels are skipped: a few kilobytes of deflate
// data can still describe megabytes of rows, and filling them only spends the fuzzer's time and
// memory, not new paths in the loader.
#include <cstddef>
#include <cstdint>

#include "gray/loaders.h"

namespace {

constexpr uint64_t kMaxPixels = uint64_t{1} << 20;

uint32_t Be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Signature (8), IHDR length and name (8), then width and height.
    if (size >= 24 && uint64_t{Be32(data + 16)} * Be32(data + 20) > kMaxPixels) return 0;
    korvane::SilentReporter reporter;
    const auto image = korvane::ReadPngGrayFromMemory({data, size}, reporter);
    if (image && (image->width <= 0 || image->height <= 0 ||
                  image->pixels.size() != static_cast<size_t>(image->width) * static_cast<size_t>(image->height))) {
        __builtin_trap();
    }
    return 0;
}
