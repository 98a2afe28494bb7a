// Feeds arbitrary bytes to the HEIF loader (HEIC, AVIF): it must hand back a whole picture or
// refuse, and never read or write outside a buffer. Nothing is skipped: a picture past the pixel limit is the
// loader's to refuse, and one within it must stay within the allocation limit that
// ./build.sh fuzz gives the run.
#include <cstddef>
#include <cstdint>

#include "gray/loaders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    korvane::SilentReporter reporter;
    const auto image = korvane::ReadHeifGrayFromMemory({data, size}, reporter);
    if (image && (image->width <= 0 || image->height <= 0 ||
                  image->pixels.size() != static_cast<size_t>(image->width) * static_cast<size_t>(image->height))) {
        __builtin_trap();
    }
    return 0;
}
