// The page's way into the core: a few C functions that the worker (web/worker.js) calls with
// paths in the module's file system and gets JSON text back. Sources are browser File objects
// that the worker mounts read-only (read in slices as the core asks for bytes); databases are
// written to the module's in-memory file system and taken out by the worker as Blobs, and an
// extracted payload is handed to the worker a piece at a time (korvane_piece).
//
// Every answer is one JSON object. A failure carries the system's own message as "error" and
// what varies as "detail", exactly as the command line prints them; the page shows both.
// The returned text stays valid until the next call.
#include <emscripten/emscripten.h>

#include <algorithm>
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

// Hands the worker a picture's payload, built for its preview; the worker keeps it (a Blob) for
// the conversion, so that the picture is decoded once.
EM_JS(void, korvane_payload, (const uint8_t* bytes, size_t size), {
    if (Module.onPayload) Module.onPayload(HEAPU8.subarray(bytes, bytes + size));
});

// Hands the worker one piece of an extracted payload; the worker copies it out at once.
EM_JS(void, korvane_piece, (const uint8_t* bytes, size_t size), {
    if (Module.onPiece) Module.onPiece(HEAPU8.subarray(bytes, bytes + size));
});

extern "C" {

// The source-type table (extension, type) in the table's order, and the type list's items.
EMSCRIPTEN_KEEPALIVE const char* korvane_types() {
    web::Json table = web::Json::array();
    for (const SourceType& entry : SourceTypeTable()) table.push_back({entry.extension, entry.type});
    web::Json types = web::Json::array();
    for (std::string_view item : TypeListItems()) types.push_back(item);
    return web::Answer({{"table", table}, {"types", types}, {"grayscale", kGrayscaleType}});
}

// What picking the file `fileName` (a name, no folder) fills in: its extension, the type by it
// (null when the table has none: the page asks for one, as the command line does), the Helio name as the database stores it (the base name cut to 31
// bytes at a whole character) and the output name (the base name and ".hdb").
EMSCRIPTEN_KEEPALIVE const char* korvane_describe(const char* fileName) {
    const PathParts parts = SplitPath(fileName);
    const std::optional<std::string_view> type = TypeForExtension(parts.extension);
    const std::string stored = StoredTextReplacing(parts.baseName);
    const std::string name = stored.substr(0, CutLength(stored, kTextFieldSize - 1));
    return web::Answer({{"extension", Utf8OrLatin1(parts.extension)},
                        {"type", type ? web::Json(*type) : web::Json(nullptr)},
                        {"name", ReadableText(name)},
                        {"output", Utf8OrLatin1(parts.baseName + ".hdb")}});
}

// Converts `source` into the database `output`, one thread, telling korvane_progress as it goes;
// from the payload its preview built (korvane_payload, at the path `payload`) when there is one.
// The answer says what the database stores as its name and type: a text longer than a field holds
// is cut (at a whole character), and the page says so.
EMSCRIPTEN_KEEPALIVE const char* korvane_convert(const char* source, const char* payload, const char* type,
                                                 const char* name, const char* output) {
    CollectingReporter reporter;
    ConversionOptions options;
    options.threads = 1;
    options.progress = [](uint64_t done, uint64_t total) {
        korvane_progress(static_cast<double>(done), static_cast<double>(total));
    };
    const std::string storedType = StoredText(type).value_or(type);
    const std::string storedName = StoredText(name).value_or(name);
    const bool built = std::string_view(payload) != "";
    if (!(built ? ConvertBuiltPayload(payload, storedType, storedName, output, reporter, options)
                : RunConversion(source, storedType, storedName, output, reporter, options))) {
        return web::Answer(web::Failure(reporter));
    }
    const auto kept = [](const std::string& text) {
        return ReadableText(std::string_view(text).substr(0, CutLength(text, kTextFieldSize - 1)));
    };
    return web::Answer({{"ok", true}, {"storedName", kept(storedName)}, {"storedType", kept(storedType)}});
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

// Hands the payload of the database `path` to the worker a piece at a time (korvane_piece), as
// `korvane extract` writes it: the module never holds it whole. The answer gives the extension the
// payload goes back out under, when its type has one. A database found damaged after some pieces
// were handed fails, and the worker drops what it got.
EMSCRIPTEN_KEEPALIVE const char* korvane_extract(const char* path) {
    CollectingReporter reporter;
    std::vector<uint8_t> start;
    const auto db = ReadDatabasePieces(path, reporter, [&](const DatabaseContents&, std::span<const uint8_t> piece) {
        if (start.empty()) start.assign(piece.begin(), piece.begin() + std::min<size_t>(piece.size(), 16));
        korvane_piece(piece.data(), piece.size());
        return true;
    });
    if (!db) return web::Answer(web::Failure(reporter));
    const std::optional<std::string_view> extension = PayloadExtension(db->type, start);
    return web::Answer({{"ok", true}, {"extension", extension ? web::Json(*extension) : web::Json(nullptr)}});
}

// What the handheld will show of the picture at `source` once converted: its two bitmaps'
// sizes; their pixels are at korvane_preview_pixels. The payload goes to korvane_payload, for the
// conversion to take instead of decoding the picture again.
EMSCRIPTEN_KEEPALIVE const char* korvane_preview(const char* source) {
    CollectingReporter reporter;
    std::optional<ByteBuffer> payload = BuildPayload(source, std::string(kGrayscaleType), reporter);
    if (!payload) return web::Answer(web::Failure(reporter));
    const auto bitmaps = SplitGrayscalePayload(payload->span(), reporter);
    if (!bitmaps) return web::Answer(web::Failure(reporter));
    const web::Json json = web::PreviewJson(*bitmaps);
    if (json["ok"].get<bool>()) korvane_payload(payload->span().data(), payload->span().size());
    return web::Answer(json);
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
