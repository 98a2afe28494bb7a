// Feeds arbitrary bytes to the WebP loader: it must hand back a whole picture or refuse, and never
// read or write outside a buffer.
//
// Inputs whose header claims more than a million pixels (an animation's canvas included) are
// skipped: libwebp allocates the whole picture before it finds the data missing, which only
// spends the fuzzer's time and memory.
#include <webp/decode.h>

#include <cstddef>
#include <cstdint>

#include "gray/loaders.h"

namespace {

constexpr uint64_t kMaxPixels = uint64_t{1} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(data, size, &features) == VP8_STATUS_OK &&
        uint64_t(features.width) * uint64_t(features.height) > kMaxPixels) {
        return 0;
    }
    korvane::SilentReporter reporter;
    const auto image = korvane::ReadWebpGrayFromMemory({data, size}, reporter);
    if (image && (image->width <= 0 || image->height <= 0 ||
                  image->pixels.size() != static_cast<size_t>(image->width) * static_cast<size_t>(image->height))) {
        __builtin_trap();
    }
    return 0;
}
