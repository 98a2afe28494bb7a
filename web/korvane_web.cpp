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

#include "base/messages.h"
#include "base/text.h"
#include "convert/conversion.h"
#include "convert/source_types.h"
#include "gray/packed_bitmap.h"
#include "hdb/database.h"

namespace korvane::web {
namespace {

std::string answer;         // the text the last call returned
std::vector<uint8_t> gray;  // the last preview's pixels: the full-size bitmap's rows, then the reduced one's

const char* Answer(std::string json) {
    answer = std::move(json);
    return answer.c_str();
}

// The first report of a failed operation, as the page shows it.
std::string Failure(const CollectingReporter& reporter) {
    std::string json = "{\"ok\": false";
    if (!reporter.messages.empty()) {
        json += ", \"error\": " + JsonString(reporter.messages[0]) + ", \"detail\": " + JsonString(reporter.details[0]);
    }
    return json + "}";
}

std::string Number(uint64_t n) { return std::to_string(n); }

// The bitmaps' sizes as `korvane inspect --json` gives them.
std::string BitmapsJson(const std::array<PackedBitmapView, 2>& bitmaps) {
    std::string json = "[";
    for (size_t i = 0; i < 2; ++i) {
        const PackedBitmapView& b = bitmaps[i];
        json += std::string(i ? ", " : "") + "{\"groupsPerRow\": " + Number(b.groupsPerRow) +
                ", \"columns\": " + Number(b.columns()) + ", \"rows\": " + Number(b.rowCount) +
                ", \"length\": " + Number(b.length()) + "}";
    }
    return json + "]";
}

// Draws both bitmaps as the handheld shows them (level k as gray 240 - 16k), each at its own
// size, into `gray`, and describes them. The same pixels `korvane preview` puts side by side.
std::string PreviewJson(std::span<const uint8_t> payload, CollectingReporter& reporter) {
    const auto bitmaps = SplitGrayscalePayload(payload, reporter);
    if (!bitmaps) return Failure(reporter);
    uint64_t pixels = 0;
    for (const PackedBitmapView& b : *bitmaps) pixels += b.columns() * b.rowCount;
    if (pixels > (uint64_t{1} << 31)) {
        reporter.Report(kUnableToPreviewLarge);
        return Failure(reporter);
    }
    gray.clear();
    gray.shrink_to_fit();
    gray.reserve(static_cast<size_t>(pixels));
    for (const PackedBitmapView& b : *bitmaps) {
        for (uint32_t y = 0; y < b.rowCount; ++y) {
            for (uint32_t x = 0; x < b.columns(); ++x) gray.push_back(LevelGray(b.Level(x, y)));
        }
    }
    return "{\"ok\": true, \"bitmaps\": " + BitmapsJson(*bitmaps) + "}";
}

}  // namespace
}  // namespace korvane::web

using namespace korvane;

// Tells the page how far a conversion is; the worker passes it on while the conversion runs.
EM_JS(void, korvane_progress, (double done, double total), {
    if (Module.onProgress) Module.onProgress(done, total);
});

extern "C" {

// The source-type table (extension, type) in the table's order, and the type list's items.
EMSCRIPTEN_KEEPALIVE const char* korvane_types() {
    std::string json = "{\"table\": [";
    bool first = true;
    for (const SourceType& entry : SourceTypeTable()) {
        json += std::string(first ? "" : ", ") + "[" + JsonString(entry.extension) + ", " + JsonString(entry.type) + "]";
        first = false;
    }
    json += "], \"types\": [";
    first = true;
    for (std::string_view item : TypeListItems()) {
        json += std::string(first ? "" : ", ") + JsonString(item);
        first = false;
    }
    return web::Answer(json + "], \"grayscale\": " + JsonString(kGrayscaleType) + "}");
}

// What picking the file `fileName` (a name, no folder) fills in: the type by its extension (null
// when the table has none), the Helio name as the database stores it (the base name cut to 31
// bytes at a whole character) and the output name (the base name and ".hdb").
EMSCRIPTEN_KEEPALIVE const char* korvane_describe(const char* fileName) {
    const PathParts parts = SplitPath(fileName);
    const std::optional<std::string_view> type = TypeForExtension(parts.extension);
    const std::string stored = StoredTextReplacing(parts.baseName);
    const std::string name = stored.substr(0, CutLength(stored, kTextFieldSize - 1));
    return web::Answer("{\"type\": " + (type ? JsonString(*type) : std::string("null")) +
                       ", \"name\": " + JsonString(ShownText(name)) +
                       ", \"output\": " + JsonString(parts.baseName + ".hdb") + "}");
}

// Converts `source` into the database `output`, one thread, telling korvane_progress as it goes.
EMSCRIPTEN_KEEPALIVE const char* korvane_convert(const char* source, const char* type, const char* name,
                                                 const char* output) {
    CollectingReporter reporter;
    ConversionOptions options;
    options.threads = 1;
    options.progress = [](uint64_t done, uint64_t total) {
        korvane_progress(static_cast<double>(done), static_cast<double>(total));
    };
    const std::optional<std::string> storedType = StoredText(type);
    const std::optional<std::string> storedName = StoredText(name);
    if (!RunConversion(source, storedType.value_or(type), storedName.value_or(name), output, reporter, options)) {
        return web::Answer(web::Failure(reporter));
    }
    return web::Answer("{\"ok\": true}");
}

// What `korvane inspect --json` tells of one database, every byte verified; for a readable
// "GrayscaleFile2" database also its preview (korvane_preview_pixels).
EMSCRIPTEN_KEEPALIVE const char* korvane_inspect(const char* path) {
    CollectingReporter reporter;
    const std::optional<DatabaseContents> db = ReadDatabase(path, reporter);
    if (!db) return web::Answer(web::Failure(reporter));
    std::string json = "{\"ok\": true, \"name\": " + JsonString(ShownText(db->name)) +
                       ", \"type\": " + JsonString(ShownText(db->type)) +
                       ", \"recordCount\": " + web::Number(db->recordCount) +
                       ", \"payloadLength\": " + web::Number(db->payloadLength) + ", \"records\": [";
    for (size_t i = 0; i < db->records.size(); ++i) {
        const RecordInfo& r = db->records[i];
        json += std::string(i ? ", " : "") + "{\"index\": " + web::Number(i) + ", \"offset\": " + web::Number(r.offset) +
                ", \"prefix\": " + web::Number(r.prefixSize) + ", \"stored\": " + web::Number(r.contentSize);
        if (i > 0) json += ", \"piece\": " + web::Number(r.pieceSize);
        json += "}";
    }
    json += "]";
    if (db->type == kGrayscaleType) {
        CollectingReporter previewReporter;
        json += ", \"preview\": " + web::PreviewJson(db->payload, previewReporter);
        // A payload whose bitmaps do not add up is damage, as inspect says; a picture too large
        // to draw is not.
        if (!previewReporter.messages.empty() && previewReporter.messages[0] == kUnableToReadGrayscalePayload) {
            json.replace(0, std::string_view("{\"ok\": true").size(),
                         "{\"ok\": false, \"error\": " + JsonString(previewReporter.messages[0]) +
                             ", \"detail\": " + JsonString(previewReporter.details[0]));
        }
    }
    return web::Answer(json + "}");
}

// Writes the payload of the database `path` to `output`: for a raw type, the original file.
EMSCRIPTEN_KEEPALIVE const char* korvane_extract(const char* path, const char* output) {
    CollectingReporter reporter;
    const std::optional<DatabaseContents> db = ReadDatabase(path, reporter);
    if (!db || !ReplaceFile(output, db->payload, {kUnableToCreateOutput, kUnableToWriteOutput}, reporter)) {
        return web::Answer(web::Failure(reporter));
    }
    return web::Answer("{\"ok\": true}");
}

// What the handheld will show of the picture at `source` once converted: its two bitmaps'
// sizes; their pixels are at korvane_preview_pixels.
EMSCRIPTEN_KEEPALIVE const char* korvane_preview(const char* source) {
    CollectingReporter reporter;
    std::optional<ByteBuffer> payload = BuildPayload(source, std::string(kGrayscaleType), reporter);
    if (!payload) return web::Answer(web::Failure(reporter));
    const std::string json = web::PreviewJson(payload->span(), reporter);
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
