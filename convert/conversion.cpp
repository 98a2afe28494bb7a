#include "convert/conversion.h"

#include <new>

#include "base/file_io.h"
#include "base/messages.h"
#include "convert/source_types.h"
#include "gray/picture.h"
#include "gray/pipeline.h"
#include "hdb/database.h"

namespace korvane {
namespace {

// Reads the whole source: regular files by their size, pipes and devices to their end, up to the
// most a database can carry.
std::optional<ByteBuffer> ReadSource(const std::string& path, Reporter& reporter) {
    ReadPolicy policy;
    policy.openFailed = kUnableToReadSource;
    policy.readFailed = kUnableToReadSource;
    policy.tooLarge = kUnableToConvertLargeFiles;
    policy.noMemory = kUnableToAllocateSource;
    policy.maxSize = kMaxPayload;
    policy.maxStreamSize = kMaxPayload;
    return ReadWholeFile(path, policy, reporter);
}

std::optional<ByteBuffer> PicturePayload(const std::string& path, Reporter& reporter) {
    std::optional<GrayImage> picture = ReadPictureGray(path, reporter);
    if (!picture) return std::nullopt;
    try {
        std::vector<uint8_t> reducedStorage;
        const GrayView full = picture->View();
        const GrayView reduced = ReduceToFit(full, reducedStorage);
        const size_t fullLength = PackedGray4Length(full.width, full.height);
        const size_t reducedLength = PackedGray4Length(reduced.width, reduced.height);
        if (fullLength + reducedLength > kMaxPayload) {
            reporter.Report(kUnableToConvertLargePictures);
            return std::nullopt;
        }
        ByteBuffer payload;
        if (!payload.Allocate(fullLength + reducedLength)) {
            reporter.Report(kUnableToAllocatePicture);
            return std::nullopt;
        }
        // Full size first, the reduced copy directly behind it.
        PackGray4Into(full, payload.span().first(fullLength));
        PackGray4Into(reduced, payload.span().subspan(fullLength));
        return payload;
    } catch (const std::bad_alloc&) {
        reporter.Report(kUnableToAllocatePicture);
        return std::nullopt;
    }
}

}  // namespace

std::optional<ByteBuffer> BuildPayload(const std::string& sourcePath, const std::string& typeText,
                                       Reporter& reporter) {
    if (typeText == kGrayscaleType) return PicturePayload(sourcePath, reporter);
    return ReadSource(sourcePath, reporter);
}

bool RunConversion(const std::string& sourcePath, const std::string& typeText, const std::string& name,
                   const std::string& outputPath, Reporter& reporter, const ConversionOptions& options) {
    if (Cancelled(options)) return false;
    std::optional<ByteBuffer> payload = BuildPayload(sourcePath, typeText, reporter);
    if (!payload || Cancelled(options)) return false;
    // The database never replaces the file it is made from.
    OutputOptions output;
    output.protectedPath = sourcePath;
    return WriteDatabase(name, typeText, payload->span(), outputPath, reporter, options.threads, output);
}

}  // namespace korvane
