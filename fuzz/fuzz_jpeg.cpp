// Feeds arbitrary bytes to the JPEG loader: it must hand back a whole picture or refuse, and never
// read or write outside a buffer. Nothing is skipped: a picture past the pixel limit is the
// loader's to refuse, and one within it must stay within the allocation limit that
// ./build.sh fuzz gives the run. A picture read whole is also read in the two parts the page's
// workers decode a large photo in, which together must be the very same picture.
#include <cstddef>
#include <cstdint>

#include "gray/loaders.h"
#include "gray/orientation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    korvane::SilentReporter reporter;
    const auto image = korvane::ReadJpegGrayFromMemory({data, size}, reporter);
    if (!image) return 0;
    if (image->width <= 0 || image->height <= 0 ||
        image->pixels.size() != static_cast<size_t>(image->width) * static_cast<size_t>(image->height)) {
        __builtin_trap();
    }
    const auto layout = korvane::ReadJpegLayout({data, size});
    if (!layout) __builtin_trap();
    if (!layout->rowByRow || layout->height < 2) return 0;
    const size_t cut = layout->height / 2;
    auto top = korvane::ReadJpegPartFromMemory({data, size}, {0, cut, true}, reporter);
    const auto rest = korvane::ReadJpegPartFromMemory({data, size}, {cut, SIZE_MAX, false}, reporter);
    if (!top || !rest) return 0;  // the page then decodes it whole
    if (rest->pixels.size() != size_t{layout->width} * (layout->height - cut)) __builtin_trap();
    korvane::PlaceStoredRows(rest->pixels.data(), cut, layout->height - cut, layout->width, layout->height,
                             layout->orientation, top->pixels.data());
    if (top->pixels != image->pixels) __builtin_trap();
    return 0;
}
