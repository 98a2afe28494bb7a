// HEIF files in a build without libheif: refused, saying so. The browser's first module is such a
// build, kept small; the page loads the one with the HEIF decoders once a HEIC or AVIF file is added.
#include "base/messages.h"
#include "gray/loaders.h"

namespace korvane {

std::optional<GrayImage> ReadHeifGrayFromMemory(std::span<const uint8_t>, Reporter& reporter) {
    reporter.Report(kUnableToReadImage, "this build reads no HEIC or AVIF pictures");
    return std::nullopt;
}

}  // namespace korvane
