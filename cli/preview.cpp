// korvane preview: the two bitmaps of a database or picture, as the handheld shows them, in a PNG.
#include <cstdio>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/messages.h"
#include "base/text.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "convert/conversion.h"
#include "convert/picked_file.h"
#include "convert/source_types.h"
#include "gray/png_writer.h"
#include "gray/preview.h"
#include "hdb/database.h"

namespace korvane::cli {
namespace {

int RunPreview(const ParsedArgs& parsed, const Console& console) {
    if (parsed.operands.size() != 1) return UsageError(console, "preview", "give exactly one INPUT");
    if (!parsed.has("output")) return UsageError(console, "preview", "--output OUT.png is required");
    const std::string& input = parsed.operands[0];
    const std::string& output = parsed.values.at("output");
    ConsoleReporter reporter(console, input);

    std::vector<uint8_t> payload;
    if (IsDatabasePath(input)) {
        auto db = ReadDatabase(input, reporter);
        if (!db) return kFailed;
        if (db->type != kGrayscaleType) {
            reporter.Report(kUnableToPreviewType, "its type is \"" + ShownText(db->type) + "\"; only \"GrayscaleFile2\" holds pictures");
            return kFailed;
        }
        payload = std::move(db->payload);
    } else {
        auto built = BuildPayload(input, std::string(kGrayscaleType), reporter);
        if (!built) return kFailed;
        payload.assign(built->data(), built->data() + built->size());
    }
    const auto bitmaps = SplitGrayscalePayload(payload, reporter);
    if (!bitmaps) return kFailed;
    const std::optional<GrayCanvas> canvas = PreviewCanvas(*bitmaps, reporter);
    if (!canvas) return kFailed;
    std::string problem;
    const std::vector<uint8_t> png = EncodePng(canvas->width, canvas->height, PngPixels::kGray, canvas->pixels, problem);
    if (png.empty()) {
        PrintReport(console, output, kUnableToWriteOutput, problem.empty() ? "the PNG could not be made" : problem);
        return kFailed;
    }
    ConsoleReporter outputReporter(console, output);
    OutputOptions options;
    options.protectedPath = input;
    return ReplaceFile(output, png, {kUnableToCreateOutput, kUnableToWriteOutput}, outputReporter, options) ? kOk : kFailed;
}

}  // namespace

const Command kPreview = {
    .name = "preview",
    .operands = "INPUT",
    .synopsis = "--output OUT.png",
    .summary = "render the grayscale bitmaps of a database or picture as PNG",
    .about = "Render the two packed bitmaps as the handheld shows them (level k as gray 240 - 16k): the\n"
             "full-size bitmap on the left, the reduced one beside it. INPUT is a \"GrayscaleFile2\" .hdb\n"
             "database, or a BMP, JPEG, PNG, GIF or WebP picture, which is converted in memory (only the\n"
             "PNG is written).\n",
    .options = {{"output", 'o', true, "OUT", "the PNG file to write"}},
    .run = RunPreview,
};

}  // namespace korvane::cli
