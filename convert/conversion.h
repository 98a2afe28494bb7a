// The conversion job: the four texts of a conversion (source path, type text, Helio name, output
// path) become one ".hdb" file. The type text "GrayscaleFile2" (exactly) turns a BMP or JPEG
// picture into two packed 4-bit bitmaps, full size then reduced to fit 160 x 160; every other
// type text carries the source file's bytes unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/byte_buffer.h"
#include "base/reporter.h"

namespace korvane {

struct ConversionOptions {
    // Compression threads; 0 means one per hardware thread. The bytes written never depend on it.
    unsigned threads = 0;
};

// Builds the payload the database will carry: the source's bytes, or the two packed bitmaps.
// Reports and returns nothing on failure.
std::optional<ByteBuffer> BuildPayload(const std::string& sourcePath, const std::string& typeText, Reporter& reporter);

// Runs one whole conversion. Returns true when the database was written; false after a failure
// that has been told to the reporter (the dialog then stays open for another try).
bool RunConversion(const std::string& sourcePath, const std::string& typeText, const std::string& name,
                   const std::string& outputPath, Reporter& reporter, const ConversionOptions& options = {});

}  // namespace korvane
