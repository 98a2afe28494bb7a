// HEIF files in a build without libheif (the browser's first module, which the page keeps small and
// replaces by the one with the HEIF decoders once a HEIC or AVIF file is added): refused, saying so.
#include "base/messages.h"
#include "gray/loaders.h"

namespace korvane {

std::optional<GrayImage> ReadHeifGrayFromMemory(std::span<const uint8_t>, Reporter& reporter) {
    reporter.Report(kUnableToReadImage, "HEIC and AVIF pictures are read by the module with the HEIF decoders");
    return std::nullopt;
}

}  // namespace korvane
