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

// How sources are read: regular files by their size, pipes and devices to their end, up to the
// most a database can carry.
ReadPolicy SourcePolicy(const ConversionOptions& options) {
    ReadPolicy policy;
    policy.cancel = options.cancel;
    policy.openFailed = kUnableToReadSource;
    policy.readFailed = kUnableToReadSource;
    policy.tooLarge = kUnableToConvertLargeFiles;
    policy.noMemory = kUnableToAllocateSource;
    policy.maxSize = kMaxPayload;
    policy.maxStreamSize = kMaxPayload;
    return policy;
}

std::optional<ByteBuffer> ReadSource(const std::string& path, Reporter& reporter) {
    return ReadWholeFile(path, SourcePolicy({}), reporter);
}

// Picture steps counted before the pieces: loading, reducing, packing each bitmap.
constexpr uint64_t kPictureSteps = 4;

// Tells the options' progress, if any.
void Tell(const ConversionOptions& options, uint64_t done, uint64_t total) {
    if (options.progress) options.progress(done, total);
}

std::optional<ByteBuffer> PicturePayload(const std::string& path, Reporter& reporter,
                                        const ConversionOptions& options = {}) {
    const PictureFormat unnamed = options.unnamedPicture.value_or(FormatByName(path));
    std::optional<GrayImage> picture = ReadPictureGray(path, unnamed, reporter, options.cancel);
    if (!picture || Cancelled(options)) return std::nullopt;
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
        // The steps, then every piece of the payload as it is compressed.
        const uint64_t total = kPictureSteps + (fullLength + reducedLength) / kPieceSize + 1;
        Tell(options, 2, total);
        if (Cancelled(options)) return std::nullopt;
        ByteBuffer payload;
        if (!payload.Allocate(fullLength + reducedLength)) {
            reporter.Report(kUnableToAllocatePicture);
            return std::nullopt;
        }
        // Full size first, the reduced copy directly behind it.
        PackGray4Into(full, payload.span().first(fullLength));
        Tell(options, 3, total);
        if (Cancelled(options)) return std::nullopt;
        PackGray4Into(reduced, payload.span().subspan(fullLength));
        Tell(options, 4, total);
        return payload;
    } catch (const std::bad_alloc&) {
        reporter.Report(kUnableToAllocatePicture);
        return std::nullopt;
    }
}

// The compression's progress, `offset` steps into the conversion's.
WriteControl Control(const ConversionOptions& options, uint64_t offset) {
    WriteControl control;
    control.cancel = options.cancel;
    if (options.progress) {
        control.progress = [&options, offset](uint64_t done, uint64_t pieces) {
            options.progress(offset + done, offset + pieces);
        };
    }
    return control;
}

// Carries the source's bytes unchanged. A file that says its size goes through a block at a time
// and is never held whole; a stream (a pipe, a file under /proc) is read to its end first, since
// the directory in front of the records needs the payload's length.
bool ConvertRaw(const std::string& sourcePath, const std::string& typeText, const std::string& name,
                const std::string& outputPath, Reporter& reporter, const ConversionOptions& options) {
    const ReadPolicy policy = SourcePolicy(options);
    FileReader source;
    if (!source.Open(sourcePath, policy, reporter)) return false;
    // The database never replaces the file it is made from.
    OutputOptions output;
    output.protectedPath = sourcePath;
    if (const std::optional<uint64_t> size = source.Size()) {
        return WriteDatabaseStreamed(
            name, typeText, *size, [&source](std::span<uint8_t> into) { return source.Read(into); }, outputPath,
            reporter, options.threads, output, Control(options, 0));
    }
    std::optional<ByteBuffer> payload = source.ReadRest();
    if (!payload || Cancelled(options)) return false;
    return WriteDatabase(name, typeText, payload->span(), outputPath, reporter, options.threads, output,
                         Control(options, 0));
}

}  // namespace

std::optional<ByteBuffer> BuildPayload(const std::string& sourcePath, const std::string& typeText,
                                       Reporter& reporter, const ConversionOptions& options) {
    if (typeText == kGrayscaleType) {
        ConversionOptions hint;
        hint.unnamedPicture = options.unnamedPicture;
        return PicturePayload(sourcePath, reporter, hint);
    }
    return ReadSource(sourcePath, reporter);
}

bool RunConversion(const std::string& sourcePath, const std::string& typeText, const std::string& name,
                   const std::string& outputPath, Reporter& reporter, const ConversionOptions& options) {
    if (Cancelled(options)) return false;
    if (typeText != kGrayscaleType) return ConvertRaw(sourcePath, typeText, name, outputPath, reporter, options);
    std::optional<ByteBuffer> payload = PicturePayload(sourcePath, reporter, options);
    if (!payload || Cancelled(options)) return false;
    OutputOptions output;
    output.protectedPath = sourcePath;
    return WriteDatabase(name, typeText, payload->span(), outputPath, reporter, options.threads, output,
                         Control(options, kPictureSteps));
}

}  // namespace korvane
