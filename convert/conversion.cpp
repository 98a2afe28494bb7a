#include "convert/conversion.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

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

std::optional<ByteBuffer> PayloadOfPicture(const GrayImage& picture, Reporter& reporter,
                                          const ConversionOptions& options) {
    if (Cancelled(options)) return std::nullopt;
    try {
        std::vector<uint8_t> reducedStorage;
        const GrayView full = picture.View();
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

std::optional<ByteBuffer> PicturePayload(const std::string& path, Reporter& reporter,
                                        const ConversionOptions& options = {}) {
    const PictureFormat unnamed = options.unnamedPicture.value_or(FormatByName(path));
    const std::optional<GrayImage> picture = ReadPictureGray(path, unnamed, reporter, options.cancel, options.thumbnail);
    if (!picture) return std::nullopt;
    return PayloadOfPicture(*picture, reporter, options);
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
    std::optional<Utf8Survey> survey;
    if (options.utf8BeyondAscii != nullptr) survey.emplace();
    bool written = false;
    if (const std::optional<uint64_t> size = source.Size()) {
        written = WriteDatabaseStreamed(
            name, typeText, *size,
            [&source, &survey](std::span<uint8_t> into) {
                if (!source.Read(into)) return false;
                if (survey) survey->Add(into);
                return true;
            },
            outputPath, reporter, options.threads, output, Control(options, 0));
    } else {
        std::optional<ByteBuffer> payload = source.ReadRest();
        if (!payload || Cancelled(options)) return false;
        if (survey) survey->Add(payload->span());
        written = WriteDatabase(name, typeText, payload->span(), outputPath, reporter, options.threads, output,
                                Control(options, 0));
    }
    if (written && survey) *options.utf8BeyondAscii = survey->Utf8BeyondAscii();
    return written;
}

// A block of a text being converted: 128 pieces, as the writer asks for them.
constexpr size_t kTextBlock = kPiecesPerBlock * kPieceSize;

// The second reading of a text that says its size: converts it again a block at a time and gives
// the writer the bytes it asks for. The first reading found the payload's length; a text that now
// converts to other bytes (changed while being read) is refused.
class ConvertedText {
public:
    ConvertedText(FileReader& source, uint64_t sourceLength, uint64_t payloadLength, Reporter& reporter)
        : source_(source), left_(sourceLength), payloadLeft_(payloadLength), reporter_(reporter) {}

    bool Read(std::span<uint8_t> into) {
        while (!into.empty()) {
            if (start_ == end_ && !NextBlock()) return false;
            const size_t n = std::min(into.size(), end_ - start_);
            std::memcpy(into.data(), out_.data() + start_, n);
            start_ += n;
            into = into.subspan(n);
            payloadLeft_ -= n;
        }
        if (payloadLeft_ > 0) return true;
        // The last byte given: nothing of the text may be left.
        while (start_ == end_ && left_ > 0) {
            if (!NextBlock()) return false;
        }
        return start_ == end_ || Changed();
    }

private:
    bool NextBlock() {
        if (left_ == 0) return Changed();
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left_, kTextBlock));
        if (!source_.Read(std::span(in_).first(n))) return false;
        left_ -= n;
        const std::optional<size_t> written = encoder_.Convert(std::span(in_).first(n), out_.data());
        if (!written || (left_ == 0 && !encoder_.Finish())) return Changed();
        start_ = 0;
        end_ = *written;
        if (end_ > payloadLeft_) return Changed();
        return true;
    }

    bool Changed() {
        reporter_.Report(kUnableToReadSource, "the file changed while it was read");
        return false;
    }

    FileReader& source_;
    uint64_t left_;         // source bytes not yet read
    uint64_t payloadLeft_;  // payload bytes not yet given
    Reporter& reporter_;
    Windows1252Encoder encoder_;
    std::vector<uint8_t> in_ = std::vector<uint8_t>(kTextBlock);
    std::vector<uint8_t> out_ = std::vector<uint8_t>(kTextBlock + Windows1252Encoder::kExtraOutput);
    size_t start_ = 0, end_ = 0;
};

// Stores a UTF-8 text in Windows-1252. A file that says its size is read twice, a block at a time
// (ConversionOptions::textEncoding); a stream is read whole, as for the bytes unchanged, and
// converted where it lies, since no character becomes longer than its UTF-8 form.
bool ConvertText(const std::string& sourcePath, const std::string& typeText, const std::string& name,
                 const std::string& outputPath, Reporter& reporter, const ConversionOptions& options) {
    const ReadPolicy policy = SourcePolicy(options);
    OutputOptions output;
    output.protectedPath = sourcePath;
    Windows1252Encoder check;
    uint64_t payloadLength = 0;
    {
        FileReader source;
        if (!source.Open(sourcePath, policy, reporter)) return false;
        const std::optional<uint64_t> size = source.Size();
        if (!size) {
            std::optional<ByteBuffer> text = source.ReadRest();
            if (!text || Cancelled(options)) return false;
            const std::optional<size_t> length = check.Convert(text->span(), text->span().data());
            if (!length || !check.Finish()) {
                ReportNotUtf8(check, length.has_value(), reporter);
                return false;
            }
            if (!WriteDatabase(name, typeText, text->span().first(*length), outputPath, reporter, options.threads,
                               output, Control(options, 0))) {
                return false;
            }
            if (options.replaced != nullptr) *options.replaced = check.Replaced();
            return true;
        }
        // The check, counted in pieces of the source; the pieces to compress are taken to be as
        // many until the check knows.
        const uint64_t checkSteps = *size / kPieceSize + 1;
        std::vector<uint8_t> in(kTextBlock), out(kTextBlock + Windows1252Encoder::kExtraOutput);
        for (uint64_t done = 0; done < *size;) {
            if (Cancelled(options)) return false;
            Tell(options, done / kPieceSize, 2 * checkSteps);
            const size_t n = static_cast<size_t>(std::min<uint64_t>(*size - done, kTextBlock));
            if (!source.Read(std::span(in).first(n))) return false;
            const std::optional<size_t> written = check.Convert(std::span(in).first(n), out.data());
            if (!written) {
                ReportNotUtf8(check, false, reporter);
                return false;
            }
            payloadLength += *written;
            done += n;
        }
        if (!check.Finish()) {
            ReportNotUtf8(check, true, reporter);
            return false;
        }
        Tell(options, checkSteps, 2 * checkSteps);
        if (Cancelled(options)) return false;
        FileReader again;
        if (!again.Open(sourcePath, policy, reporter)) return false;
        if (again.Size() != size) {
            reporter.Report(kUnableToReadSource, "the file changed while it was read");
            return false;
        }
        ConvertedText text(again, *size, payloadLength, reporter);
        if (!WriteDatabaseStreamed(
                name, typeText, payloadLength, [&text](std::span<uint8_t> into) { return text.Read(into); },
                outputPath, reporter, options.threads, output, Control(options, checkSteps))) {
            return false;
        }
    }
    if (options.replaced != nullptr) *options.replaced = check.Replaced();
    return true;
}

}  // namespace

std::optional<ByteBuffer> BuildPayload(const std::string& sourcePath, const std::string& typeText,
                                       Reporter& reporter, const ConversionOptions& options) {
    if (typeText == kGrayscaleType) {
        ConversionOptions hint;
        hint.unnamedPicture = options.unnamedPicture;
        hint.thumbnail = options.thumbnail;
        return PicturePayload(sourcePath, reporter, hint);
    }
    return ReadSource(sourcePath, reporter);
}

std::optional<ByteBuffer> PicturePayloadOf(const GrayImage& picture, Reporter& reporter) {
    return PayloadOfPicture(picture, reporter, {});
}

bool ConvertBuiltPayload(const std::string& payloadPath, const std::string& typeText, const std::string& name,
                         const std::string& outputPath, Reporter& reporter, const ConversionOptions& options) {
    if (Cancelled(options)) return false;
    return ConvertRaw(payloadPath, typeText, name, outputPath, reporter, options);
}

std::optional<EncodedPieces> EncodeStretch(const std::string& stretchPath, bool last, Reporter& reporter) {
    std::optional<ByteBuffer> bytes = ReadSource(stretchPath, reporter);
    if (!bytes) return std::nullopt;
    return EncodePieces(bytes->span(), last, reporter);
}

bool RunConversion(const std::string& sourcePath, const std::string& typeText, const std::string& name,
                   const std::string& outputPath, Reporter& reporter, const ConversionOptions& options) {
    if (Cancelled(options)) return false;
    if (typeText != kGrayscaleType && options.textEncoding == TextEncoding::kWindows1252) {
        return ConvertText(sourcePath, typeText, name, outputPath, reporter, options);
    }
    if (typeText != kGrayscaleType) return ConvertRaw(sourcePath, typeText, name, outputPath, reporter, options);
    std::optional<ByteBuffer> payload = PicturePayload(sourcePath, reporter, options);
    if (!payload || Cancelled(options)) return false;
    OutputOptions output;
    output.protectedPath = sourcePath;
    return WriteDatabase(name, typeText, payload->span(), outputPath, reporter, options.threads, output,
                         Control(options, kPictureSteps));
}

}  // namespace korvane
