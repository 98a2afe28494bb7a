// Feeds arbitrary bytes to the GIF loader: it must hand back a whole picture or refuse, and never
// read or write outside a buffer.
//
// Inputs whose logical screen is more than a million pixels are skipped: the canvas is allocated
// and made white whatever the data holds, which only spends the fuzzer's time and memory.
#include <cstddef>
#include <cstdint>

#include "gray/loaders.h"

namespace {

constexpr uint64_t kMaxPixels = uint64_t{1} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // "GIF89a", then the screen's width and height, little-endian.
    if (size >= 10) {
        const uint64_t width = data[6] | unsigned{data[7]} << 8, height = data[8] | unsigned{data[9]} << 8;
        if (width * height > kMaxPixels) return 0;
    }
    korvane::SilentReporter reporter;
    const auto image = korvane::ReadGifGrayFromMemory({data, size}, reporter);
    if (image && (image->width <= 0 || image->height <= 0 ||
                  image->pixels.size() != static_cast<size_t>(image->width) * static_cast<size_t>(image->height))) {
        __builtin_trap();
    }
    return 0;
}
