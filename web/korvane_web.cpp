// The page's way into the core: a few C functions that the worker (web/worker.js) calls with
// paths in the module's file system and gets JSON text back. Sources are browser File objects
// that the worker mounts read-only (read in slices as the core asks for bytes); outputs are
// written to the module's in-memory file system and taken out by the worker as Blobs.
//
// Every answer is one JSON object. A failure carries the system's own message as "error" and
// what varies as "detail", exactly as the command line prints them; the page shows both.
// The returned text stays valid until the next call.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include <zlib.h>

#include <nlohmann/json.hpp>

#include "base/messages.h"
#include "base/text.h"
#include "convert/conversion.h"
#include "convert/inspection.h"
#include "convert/source_types.h"
#include "convert/text_encoding.h"
#include "gray/packed_bitmap.h"
#include "gray/preview.h"
#include "hdb/database.h"

namespace korvane::web {
namespace {

using Json = nlohmann::ordered_json;

std::string answer;         // the text the last call returned
std::vector<uint8_t> gray;  // the last preview's pixels: the full-size bitmap's rows, then the reduced one's

const char* Answer(const Json& json) {
    answer = json.dump(-1, ' ', false, Json::error_handler_t::replace);
    return answer.c_str();
}

// The first report of a failed operation, as the page shows it.
Json Failure(const CollectingReporter& reporter) {
    Json json = {{"ok", false}};
    if (!reporter.messages.empty()) {
        json["error"] = reporter.messages[0];
        json["detail"] = Utf8OrLatin1(reporter.details[0]);
    }
    return json;
}

// Draws both bitmaps as the handheld shows them, each at its own size, into `gray`, and describes
// them: the same pixels `korvane preview` puts side by side.
Json PreviewJson(const std::array<PackedBitmapView, 2>& bitmaps) {
    CollectingReporter reporter;
    std::optional<std::vector<uint8_t>> pixels = PreviewPixels(bitmaps, reporter);
    if (!pixels) return Failure(reporter);
    gray = std::move(*pixels);
    Json json = {{"ok", true}, {"bitmaps", Json::array()}};
    for (const PackedBitmapView& b : bitmaps) {
        json["bitmaps"].push_back({{"groupsPerRow", b.groupsPerRow}, {"columns", b.columns()}, {"rows", b.rowCount}, {"length", b.length()}});
    }
    return json;
}

}  // namespace
}  // namespace korvane::web

using namespace korvane;

// Tells the page how far a conversion is; the worker passes it on while the conversion runs.
EM_JS(void, korvane_progress, (double done, double total), {
    if (Module.onProgress) Module.onProgress(done, total);
});

namespace korvane::web {
namespace {

// One conversion, for korvane_convert and korvane_convert_encoded.
const char* Convert(const char* source, const char* type, const char* name, const char* output, TextEncoding encoding) {
    CollectingReporter reporter;
    ConversionOptions options;
    options.threads = 1;
    options.progress = [](uint64_t done, uint64_t total) {
        korvane_progress(static_cast<double>(done), static_cast<double>(total));
    };
    uint64_t replaced = 0;
    options.textEncoding = encoding;
    options.replaced = &replaced;
    const std::optional<std::string> storedType = StoredText(type);
    const std::optional<std::string> storedName = StoredText(name);
    if (!RunConversion(source, storedType.value_or(type), storedName.value_or(name), output, reporter, options)) {
        return Answer(Failure(reporter));
    }
    Json json = {{"ok", true}};
    if (encoding == TextEncoding::kWindows1252) json["replaced"] = replaced;
    return Answer(json);
}

}  // namespace
}  // namespace korvane::web

extern "C" {

// The source-type table (extension, type) in the table's order, and the type list's items.
EMSCRIPTEN_KEEPALIVE const char* korvane_types() {
    web::Json table = web::Json::array();
    for (const SourceType& entry : SourceTypeTable()) table.push_back({entry.extension, entry.type});
    web::Json types = web::Json::array();
    for (std::string_view item : TypeListItems()) types.push_back(item);
    return web::Answer({{"table", table}, {"types", types}, {"grayscale", kGrayscaleType}});
}

// What picking the file `fileName` (a name, no folder) fills in: the type by its extension (null
// when the table has none), the Helio name as the database stores it (the base name cut to 31
// bytes at a whole character) and the output name (the base name and ".hdb").
EMSCRIPTEN_KEEPALIVE const char* korvane_describe(const char* fileName) {
    const PathParts parts = SplitPath(fileName);
    const std::optional<std::string_view> type = TypeForExtension(parts.extension);
    const std::string stored = StoredTextReplacing(parts.baseName);
    const std::string name = stored.substr(0, CutLength(stored, kTextFieldSize - 1));
    return web::Answer({{"type", type ? web::Json(*type) : web::Json(nullptr)},
                        {"name", ReadableText(name)},
                        {"output", Utf8OrLatin1(parts.baseName + ".hdb")}});
}

// Converts `source` into the database `output`, one thread, telling korvane_progress as it goes.
EMSCRIPTEN_KEEPALIVE const char* korvane_convert(const char* source, const char* type, const char* name,
                                                 const char* output) {
    return web::Convert(source, type, name, output, TextEncoding::kBytes);
}

// The same, a source of a type other than "GrayscaleFile2" stored as `encoding` names it, as
// `korvane convert --text-encoding` does: "bytes" (unchanged) or "windows-1252" (converted from
// UTF-8 into the handheld's character set; a source that is not UTF-8 is refused). The answer of a
// converted text carries "replaced": the characters Windows-1252 lacked, stored as a close plain
// form or "?".
EMSCRIPTEN_KEEPALIVE const char* korvane_convert_encoded(const char* source, const char* type, const char* name,
                                                         const char* output, const char* encoding) {
    const std::optional<TextEncoding> chosen = TextEncodingNamed(encoding);
    if (!chosen) return web::Answer({{"ok", false}, {"error", kUnableToUseTextEncoding}, {"detail", encoding}});
    return web::Convert(source, type, name, output, *chosen);
}

// Whether the file at `source` is UTF-8 and holds anything beyond ASCII: a text that reads right on
// the handheld only when converted to Windows-1252: {"ok": true, "utf8BeyondAscii": true or false}
// (false too for a file that cannot be read; the conversion then says why).
EMSCRIPTEN_KEEPALIVE const char* korvane_text_is_utf8(const char* source) {
    return web::Answer({{"ok", true}, {"utf8BeyondAscii", IsUtf8BeyondAscii(source)}});
}

// What `korvane inspect --json` tells of one database, every byte verified; for a readable
// "GrayscaleFile2" database also its preview (korvane_preview_pixels). A picture too large to
// draw is no damage: its preview says so and the inspection stays ok.
EMSCRIPTEN_KEEPALIVE const char* korvane_inspect(const char* path) {
    const Inspection inspection = InspectDatabase(path);
    web::Json json = InspectionJson(inspection);
    if (inspection.bitmaps) json["preview"] = web::PreviewJson(*inspection.bitmaps);
    return web::Answer(json);
}

// Writes the payload of the database `path` to `output`: for a raw type, the original file.
EMSCRIPTEN_KEEPALIVE const char* korvane_extract(const char* path, const char* output) {
    CollectingReporter reporter;
    const std::optional<DatabaseContents> db = ReadDatabase(path, reporter);
    if (!db || !ReplaceFile(output, db->payload, {kUnableToCreateOutput, kUnableToWriteOutput}, reporter)) {
        return web::Answer(web::Failure(reporter));
    }
    return web::Answer({{"ok", true}});
}

// What the handheld will show of the picture at `source` once converted: its two bitmaps'
// sizes; their pixels are at korvane_preview_pixels.
EMSCRIPTEN_KEEPALIVE const char* korvane_preview(const char* source) {
    CollectingReporter reporter;
    std::optional<ByteBuffer> payload = BuildPayload(source, std::string(kGrayscaleType), reporter);
    if (!payload) return web::Answer(web::Failure(reporter));
    const auto bitmaps = SplitGrayscalePayload(payload->span(), reporter);
    if (!bitmaps) return web::Answer(web::Failure(reporter));
    return web::Answer(web::PreviewJson(*bitmaps));
}

// The last preview's gray pixels: the full-size bitmap's rows (columns x rows bytes), then the
// reduced one's.
EMSCRIPTEN_KEEPALIVE const uint8_t* korvane_preview_pixels() { return web::gray.data(); }

// Lets the pixels go once the page has them.
EMSCRIPTEN_KEEPALIVE void korvane_preview_release() {
    web::gray.clear();
    web::gray.shrink_to_fit();
}

// zlib's CRC-32 of `size` bytes after `crc` (0 to start), for the zip of several databases.
EMSCRIPTEN_KEEPALIVE uint32_t korvane_crc32(uint32_t crc, const uint8_t* bytes, uint32_t size) {
    return static_cast<uint32_t>(crc32(crc, bytes, size));
}

}  // extern "C"
