// korvane preview: the two bitmaps of a database or picture, as the handheld shows them, in a PNG.
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/messages.h"
#include "base/text.h"
#include "cli/commands.h"
#include "cli/interrupt.h"
#include "cli/options.h"
#include "convert/conversion.h"
#include "convert/inspection.h"
#include "convert/picked_file.h"
#include "convert/source_types.h"
#include "gray/png_writer.h"
#include "gray/preview.h"
#include "hdb/database.h"

namespace korvane::cli {
namespace {

// Either kind of INPUT is brought to one packed payload, which is then split into its bitmaps,
// laid out on a canvas and encoded in memory; the output is opened only once the whole PNG exists,
// so a failure before that leaves the output path alone.
int RunPreview(const ParsedArgs& parsed, const Console& console) {
    if (parsed.operands.size() != 1) return UsageError(console, "preview", "give exactly one INPUT");
    if (!parsed.has("output")) return UsageError(console, "preview", "--output OUT.png is required");
    const std::string& input = parsed.operands[0];
    // `at` cannot throw here: "output" is declared below as taking a value, so has() finds it
    // among the values. Made a flag, it would pass the check above and throw on this line.
    const std::string& output = parsed.values.at("output");
    ConsoleReporter reporter(console, input);
    // Held by reference, so that each test below sees a Ctrl+C that came after this line.
    std::atomic<bool>& interrupted = InterruptFlag(console);

    std::vector<uint8_t> payload;
    if (IsDatabasePath(input)) {
        // The type is known from the header, before any piece is read; a picture payload is kept
        // only when its first piece says it can be one.
        PicturePayload picture;
        const auto db = ReadDatabasePieces(input, reporter, [&](const DatabaseContents& db, std::span<const uint8_t> piece) {
            if (db.type != kGrayscaleType) {
                reporter.Report(kUnableToPreviewType,
                                "its type is \"" + ShownText(db.type) + "\"; only \"GrayscaleFile2\" holds pictures");
                return false;
            }
            return !interrupted && picture.Add(db, piece, reporter);
        });
        // Tested before `db`: a stop makes the callback return false, and looking at the result
        // first could report an interrupted run as a failed one.
        if (interrupted) return kInterrupted;
        if (!db) return kFailed;
        payload = picture.Take();
    } else {
        auto built = BuildPayload(input, std::string(kGrayscaleType), reporter);
        if (interrupted) return kInterrupted;
        if (!built) return kFailed;
        // Copied into the vector, so that the steps below take the same type from both branches.
        payload.assign(built->data(), built->data() + built->size());
    }
    const auto bitmaps = SplitGrayscalePayload(payload, reporter);
    if (!bitmaps) return kFailed;
    const std::optional<GrayCanvas> canvas = PreviewCanvas(*bitmaps, reporter);
    if (!canvas) return kFailed;
    std::string problem;
    const std::vector<uint8_t> png = EncodePng(canvas->width, canvas->height, PngPixels::kGray, canvas->pixels, problem);
    if (png.empty()) {
        // The encoder signals failure by an empty result and may leave `problem` empty, hence the
        // fallback text.
        PrintReport(console, output, kUnableToWriteOutput, problem.empty() ? "the PNG could not be made" : problem);
        return kFailed;
    }
    // Ctrl+C stops before the PNG is put in place, as convert stops: an old file stays.
    if (interrupted) return kInterrupted;
    // From here on failures concern the file being written, so they are reported under its name
    // instead of the input's.
    ConsoleReporter outputReporter(console, output);
    OutputOptions options;
    // Guards the input against being replaced when OUT names the same file.
    options.protectedPath = input;
    options.sequential = true;
    OutputFile file;
    if (!file.Open(output, {kUnableToCreateOutput, kUnableToWriteOutput}, outputReporter, options) || !file.Write(png)) {
        return kFailed;
    }
    if (interrupted) return kInterrupted;  // the file is dropped, and its temporary with it
    if (!file.Commit()) return kFailed;
    // After Commit the PNG is in place and a stop can no longer prevent it, so the user is told
    // that it was written although the status says interrupted.
    if (interrupted) {
        TellWrittenDespiteInterrupt(console, output);
        return kInterrupted;
    }
    return kOk;
}

}  // namespace

// In the help's formula level 0 is gray 240 and level 15, the highest of 4 bits, is 0: higher
// levels are darker.
const Command kPreview = {
    .name = "preview",
    .operands = "INPUT",
    .synopsis = "--output OUT.png",
    .summary = "render the grayscale bitmaps of a database or picture as PNG",
    .about = "Render the two packed bitmaps as the handheld shows them (level k as gray 240 - 16k): the\n"
             "full-size bitmap on the left, the reduced one beside it. INPUT is a \"GrayscaleFile2\" .hdb\n"
             "database, or a BMP, JPEG, PNG, GIF, WebP, HEIC or AVIF picture, which is converted in memory\n"
             "(only the PNG is written).\n",
    .options = {{"output", 'o', true, "OUT", "the PNG file to write"}},
    .notes = "Ctrl+C (or SIGTERM) stops the preview: its PNG is not written and an earlier file of that\n"
             "name stays as it was; the exit status is 130.\n",
    .run = RunPreview,
};

}  // namespace korvane::cli
