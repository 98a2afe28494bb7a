// The page's way into the core: a few functions that the worker (web/worker.js) calls with paths
// in the module's file system and that answer with plain JavaScript values (Embind). Sources are
// browser File objects that the worker mounts read-only (read in slices as the core asks for
// bytes); databases are written to the module's in-memory file system and taken out by the worker
// as Blobs, and an extracted payload is handed to the worker a piece at a time (korvane_piece).
//
// Every answer is one object, as web/protocol.js describes it. A failure carries the system's own
// message as "error" and what varies as "detail", exactly as the command line prints them; the
// page shows both. The answers are built as JSON first, the form `korvane inspect --json` shares.
#include <emscripten/bind.h>
#include <emscripten/emscripten.h>
#include <emscripten/val.h>

#include <algorithm>
#include <cstdint>
#include <memory>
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
#include "convert/picked_file.h"
#include "convert/source_types.h"
#include "convert/text_encoding.h"
#include "base/file_io.h"
#include "gray/loaders.h"
#include "gray/orientation.h"
#include "gray/packed_bitmap.h"
#include "gray/picture.h"
#include "gray/preview.h"
#include "gray/thumbnail.h"
#include "hdb/database.h"

namespace korvane::web {
namespace {

using Json = nlohmann::ordered_json;
using emscripten::val;

// A JSON value as the JavaScript value it stands for.
val ToValue(const Json& json) {
    switch (json.type()) {
        case Json::value_t::boolean:
            return val(json.get<bool>());
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float:
            return val(json.get<double>());
        case Json::value_t::string:
            return val(json.get<std::string>());
        case Json::value_t::array: {
            val array = val::array();
            for (const Json& item : json) array.call<void>("push", ToValue(item));
            return array;
        }
        case Json::value_t::object: {
            val object = val::object();
            for (const auto& [key, item] : json.items()) object.set(key, ToValue(item));
            return object;
        }
        default:
            return val::null();
    }
}

// What a 32-byte field of the database keeps of a stored text, shown in UTF-8.
std::string KeptInField(const std::string& stored) {
    return ReadableText(std::string_view(stored).substr(0, CutLength(stored, kTextFieldSize - 1)));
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

// Draws both bitmaps as the handheld shows them, each fitted to `fitWidth` x `fitHeight` (what the
// page shows of it: at its own size, the same pixels `korvane preview` puts side by side, or
// shrunk), and describes them: "images", {width, height, pixels} each, a byte a pixel.
val PreviewValue(const std::array<PackedBitmapView, 2>& bitmaps, uint32_t fitWidth, uint32_t fitHeight) {
    Json json = {{"ok", true}, {"bitmaps", Json::array()}};
    for (const PackedBitmapView& b : bitmaps) {
        json["bitmaps"].push_back({{"groupsPerRow", b.groupsPerRow}, {"columns", b.columns()}, {"rows", b.rowCount}, {"length", b.length()}});
    }
    val value = ToValue(json);
    val images = val::array();
    for (const PackedBitmapView& b : bitmaps) {
        const FittedPicture fitted = FitBitmap(b, fitWidth, fitHeight);
        val image = val::object();
        image.set("width", fitted.width);
        image.set("height", fitted.height);
        // A copy in JavaScript's memory: the module's own is let go on return.
        image.set("pixels", val::global("Uint8Array").new_(emscripten::typed_memory_view(fitted.pixels.size(), fitted.pixels.data())));
        images.call<void>("push", image);
    }
    value.set("images", images);
    return value;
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

// Hands the worker the records of a stretch, or the front matter, of a database made in parts;
// the worker copies them out at once, into a Blob.
EM_JS(void, korvane_records, (const uint8_t* bytes, size_t size), {
    if (Module.onRecords) Module.onRecords(HEAPU8.subarray(bytes, bytes + size));
});

// Hands the worker one piece of an extracted payload; the worker copies it out at once.
EM_JS(void, korvane_piece, (const uint8_t* bytes, size_t size), {
    if (Module.onPiece) Module.onPiece(HEAPU8.subarray(bytes, bytes + size));
});

namespace korvane::web {
namespace {

// What the page shows as the programs do: the source-type table (extension, type) in the table's
// order, the type list's items, the types it treats apart (pictures; texts, which may be stored in
// Windows-1252), the database extension and the bytes a name or type keeps (for its notes), the
// side the reduced copy fits in, how long a conversion runs before its progress shows, what
// the first record of a database is, and how a payload is cut (the page has its workers compress
// the stretches of one side by side) and the most a database carries.
val Types() {
    Json table = Json::array();
    for (const SourceType& entry : SourceTypeTable()) table.push_back({entry.extension, entry.type});
    Json types = Json::array();
    for (std::string_view item : TypeListItems()) types.push_back(item);
    return ToValue({{"table", table},
                    {"types", types},
                    {"grayscale", kGrayscaleType},
                    {"text", kTextType},
                    {"databaseExtension", kDatabaseExtension},
                    {"fieldBytes", kTextFieldSize - 1},
                    {"reducedSide", kReducedSideLimit},
                    {"progressDelay", kProgressDelayMs},
                    {"headerRecord", HeaderRecordLabel()},
                    {"pieceSize", kPieceSize},
                    {"piecesPerBlock", kPiecesPerBlock},
                    {"largestPayload", kMaxPayload}});
}

// What picking each of the files `fileNames` (names, no folder) fills in, as the dialog and the
// command line fill it in (PickFileName): whether it is a database (to inspect, not convert); its
// extension; the type by it (null when the table has none: the page asks for one, as the command
// line does); the Helio name as the database stores it (the base name cut to 31 bytes at a whole
// character) and the output name (the base name and the database extension).
val Describe(const val& fileNames) {
    Json described = Json::array();
    for (const std::string& fileName : emscripten::vecFromJSArray<std::string>(fileNames)) {
        const PickedFile picked = PickFileName(fileName);
        described.push_back({{"database", IsDatabasePath(fileName)},
                             {"extension", Utf8OrLatin1(picked.extension)},
                             {"type", picked.type ? Json(*picked.type) : Json(nullptr)},
                             {"name", ReadableText(picked.storedName)},
                             {"output", Utf8OrLatin1(picked.outputName)}});
    }
    return ToValue(described);
}

// What the answer of a written database tells: the name and type the database stores (a text
// longer than a field holds is cut at a whole character, and the page says so), the file name it
// is downloaded under (`fileName` as typed, or when none was typed the Helio name `name` and the
// database extension) and whether that name ends in the database extension.
Json Written(const std::string& storedName, const std::string& storedType, const std::string& name,
             const std::string& fileName) {
    const std::string downloaded = fileName.empty() ? DatabaseFileName(name) : fileName;
    return {{"ok", true},
            {"storedName", KeptInField(storedName)},
            {"storedType", KeptInField(storedType)},
            {"fileName", downloaded},
            {"fileNameIsDatabase", IsDatabasePath(downloaded)}};
}

// zlib's CRC-32 of `bytes`, for the zip of several databases.
double Crc32(std::span<const uint8_t> bytes) {
    uLong crc = crc32(0, nullptr, 0);
    for (size_t at = 0; at < bytes.size();) {
        const size_t n = std::min<size_t>(bytes.size() - at, size_t{1} << 30);
        crc = crc32(crc, bytes.data() + at, static_cast<uInt>(n));
        at += n;
    }
    return static_cast<double>(crc);
}

// Hands compressed records to the worker (korvane_records) and describes them: each record's size
// ("sizes") and their CRC-32 ("crc"), beside what `json` says.
val HandOver(const EncodedPieces& encoded, Json json) {
    json["crc"] = Crc32(encoded.records);
    val value = ToValue(json);
    value.set("sizes", val::global("Uint32Array").new_(emscripten::typed_memory_view(encoded.sizes.size(), encoded.sizes.data())));
    korvane_records(encoded.records.data(), encoded.records.size());
    return value;
}

// One stretch of a database made in parts, which the page has every worker make side by side, as
// the native program compresses on every core: the payload bytes at `path` (a slice of a built
// payload or of a source stored unchanged, which the worker mounts there; `last` when it ends the
// payload). Its records go to korvane_records; the answer gives each record's size ("sizes") and
// the CRC-32 of the records ("crc").
val CompressStretch(const std::string& path, bool last) {
    CollectingReporter reporter;
    const std::optional<EncodedPieces> encoded = EncodeStretch(path, last, reporter);
    if (!encoded) return ToValue(Failure(reporter));
    return HandOver(*encoded, {{"ok", true}});
}

// The front of a database made in parts: its header, directory and header record for a payload
// of `payloadLength` bytes whose records have the sizes `sizes` (every stretch's, in order), with
// the type and name stored as Convert stores them. The bytes go to korvane_records; the answer is
// Convert's, with the CRC-32 of the bytes ("crc").
val FrontMatter(const std::string& type, const std::string& name, double payloadLength, const val& sizes,
                const std::string& fileName) {
    CollectingReporter reporter;
    const std::string storedType = StoredText(type).value_or(type);
    const std::string storedName = StoredText(name).value_or(name);
    const std::vector<uint32_t> recordSizes = emscripten::convertJSArrayToNumberVector<uint32_t>(sizes);
    const std::optional<std::vector<uint8_t>> front =
        FrontMatterFor(storedName, storedType, static_cast<uint64_t>(payloadLength), recordSizes, reporter);
    if (!front) return ToValue(Failure(reporter));
    Json json = Written(storedName, storedType, name, fileName);
    json["crc"] = Crc32(*front);
    korvane_records(front->data(), front->size());
    return ToValue(json);
}

// Converts `source` into the database `output`, one thread, telling korvane_progress as it goes;
// from the payload its preview built (korvane_payload, at the path `payload`) when there is one.
// The answer says what the database stores and where it goes (Written). `encoding` names how a
// source of a type other than "GrayscaleFile2" is stored, as `korvane convert --text-encoding` does: "bytes"
// (unchanged) or "windows-1252" (converted from UTF-8 into the handheld's character set; a source
// that is not UTF-8 is refused); the answer of a converted text carries "replaced", the characters
// Windows-1252 lacked, stored as a close plain form or "?".
val Convert(const std::string& source, const std::string& payload, const std::string& type, const std::string& name,
            const std::string& output, const std::string& encoding, const std::string& fileName) {
    const std::optional<TextEncoding> chosen = TextEncodingNamed(encoding);
    if (!chosen) return ToValue({{"ok", false}, {"error", kUnableToUseTextEncoding}, {"detail", encoding}});
    CollectingReporter reporter;
    ConversionOptions options;
    options.threads = 1;
    options.progress = [](uint64_t done, uint64_t total) {
        korvane_progress(static_cast<double>(done), static_cast<double>(total));
    };
    uint64_t replaced = 0;
    options.textEncoding = *chosen;
    options.replaced = &replaced;
    const std::string storedType = StoredText(type).value_or(type);
    const std::string storedName = StoredText(name).value_or(name);
    if (!(payload.empty() ? RunConversion(source, storedType, storedName, output, reporter, options)
                          : ConvertBuiltPayload(payload, storedType, storedName, output, reporter, options))) {
        return ToValue(Failure(reporter));
    }
    Json json = Written(storedName, storedType, name, fileName);
    if (*chosen == TextEncoding::kWindows1252) {
        json["replaced"] = replaced;
        json["replacedNote"] = ReplacedCharactersNote(replaced);
    }
    return ToValue(json);
}

// Whether the file at `source` is a HEIF picture (HEIC, AVIF) by its first bytes, as the core
// routes it: the page's first module reads no HEIF, and the worker then loads the one that does.
bool IsHeifPicture(const std::string& source) {
    SilentReporter silent;
    FileReader file;
    std::array<uint8_t, kPictureHeadSize> head{};
    if (!file.Open(source, ReadPolicy{}, silent)) return false;
    const std::optional<size_t> n = file.ReadUpTo(head);
    return n && PictureFormatOf(std::span(head).first(*n), PictureFormat::kBmp) == PictureFormat::kHeif;
}

// Whether the file at `source` is UTF-8 and holds anything beyond ASCII: a text that reads right on
// the handheld only when converted to Windows-1252: {"ok": true, "utf8BeyondAscii": true or false}
// (false too for a file that cannot be read; the conversion then says why).
val TextIsUtf8(const std::string& source) {
    return ToValue({{"ok", true}, {"utf8BeyondAscii", IsUtf8BeyondAscii(source)}});
}

// What `korvane inspect --json` tells of one database, every byte verified; for a readable
// "GrayscaleFile2" database also its preview. A picture too large to draw is no damage: its
// preview says so and the inspection stays ok.
val Inspect(const std::string& path, uint32_t fitWidth, uint32_t fitHeight) {
    const Inspection inspection = InspectDatabase(path);
    val value = ToValue(InspectionJson(inspection));
    if (inspection.bitmaps) value.set("preview", PreviewValue(*inspection.bitmaps, fitWidth, fitHeight));
    return value;
}

// Hands the payload of the database `path` to the worker a piece at a time (korvane_piece), as
// `korvane extract` writes it: the module never holds it whole. The answer gives the file name the
// payload goes back out under (PayloadFileName of the database's `fileName`, its type and its
// payload's first bytes). A database found damaged after some pieces were handed fails, and the
// worker drops what it got.
val Extract(const std::string& path, const std::string& fileName) {
    CollectingReporter reporter;
    std::vector<uint8_t> start;
    const auto db = ReadDatabasePieces(path, reporter, [&](const DatabaseContents&, std::span<const uint8_t> piece) {
        if (start.empty()) start.assign(piece.begin(), piece.begin() + std::min<size_t>(piece.size(), 16));
        korvane_piece(piece.data(), piece.size());
        return true;
    });
    if (!db) return ToValue(Failure(reporter));
    return ToValue({{"ok", true}, {"fileName", PayloadFileName(fileName, db->type, start)}});
}

// The most pixels of a full-size bitmap the page draws. The handheld's bitmaps are shrunk to what
// the page shows a row at a time, and so is a JPEG's original (below), but the original of
// another format is drawn by the browser's decoder, whole, four bytes a pixel, before it is
// shrunk: 64 Mi pixels (8192 x 8192; an 8000 x 6000 photo is drawn) keep that at 256 MiB for a
// moment. A larger picture is not drawn; it converts all the same, from the payload built here.
constexpr uint64_t kMostPagePreviewPixels = uint64_t{1} << 26;

// What the handheld will show of the picture at `source` once converted: its two bitmaps. The
// payload goes to korvane_payload, for the conversion to take instead of decoding the picture again;
// one of at most `compressUpTo` bytes is compressed at once instead, its records to korvane_records
// and "compressed" in the answer giving their sizes, CRC-32 and the payload's length. A JPEG's
// colours come too, shrunk to the same fit from the rows decoded for its gray picture: "original",
// {width, height, columns, rows (the picture's own size), pixels (4 bytes a pixel)}, which the page
// shows instead of having the browser decode the file again.
// A picture too large to draw (kMostPagePreviewPixels, or the preview's own limit) answers
// {"ok": false, "tooLarge": true, "error", "detail": "COLUMNS x ROWS"} and hands its payload over
// too: it is no damage, and converts. PreviewOf answers for a payload built before and the
// thumbnail filled as its picture was decoded.
val PreviewOf(const ByteBuffer& payload, ColourThumbnail& thumbnail, uint32_t fitWidth, uint32_t fitHeight,
              double compressUpTo) {
    CollectingReporter reporter;
    const auto bitmaps = SplitGrayscalePayload(payload.span(), reporter);
    if (!bitmaps) return ToValue(Failure(reporter));
    const PackedBitmapView& full = (*bitmaps)[0];
    val value = full.columns() * full.rowCount > kMostPagePreviewPixels
                    ? ToValue({{"ok", false}, {"error", kUnableToPreviewLarge}})
                    : PreviewValue(*bitmaps, fitWidth, fitHeight);
    if (!value["ok"].as<bool>()) {
        if (value["error"].as<std::string>() != kUnableToPreviewLarge) return value;
        value.set("tooLarge", true);
        value.set("detail", std::to_string(full.columns()) + " x " + std::to_string(full.rowCount));
    } else if (const ColourThumbnail::Picture original = thumbnail.Take(); original.width != 0) {
        val shown = val::object();
        shown.set("width", original.width);
        shown.set("height", original.height);
        shown.set("columns", original.sourceWidth);
        shown.set("rows", original.sourceHeight);
        shown.set("pixels", val::global("Uint8Array").new_(emscripten::typed_memory_view(original.rgba.size(), original.rgba.data())));
        value.set("original", shown);
    }
    // A payload of a photo's size is compressed here at once, while it is in memory: its database
    // is then put together in front of these records, and nothing goes back and forth between
    // the workers. A larger one is compressed by every worker once the page has it.
    if (payload.size() <= compressUpTo) {
        SilentReporter silent;
        if (const std::optional<EncodedPieces> encoded = EncodePieces(payload.span(), true, silent)) {
            value.set("compressed", HandOver(*encoded, {{"payloadLength", payload.size()}}));
            return value;
        }
    }
    korvane_payload(payload.span().data(), payload.span().size());
    return value;
}

val Preview(const std::string& source, uint32_t fitWidth, uint32_t fitHeight, double compressUpTo) {
    CollectingReporter reporter;
    ColourThumbnail thumbnail(fitWidth, fitHeight);
    ConversionOptions options;
    options.thumbnail = &thumbnail;
    const std::optional<ByteBuffer> payload = BuildPayload(source, std::string(kGrayscaleType), reporter, options);
    if (!payload) return ToValue(Failure(reporter));
    return PreviewOf(*payload, thumbnail, fitWidth, fitHeight, compressUpTo);
}

// ---- a large photo decoded by two workers at once ----
// A JPEG's decode is the one step of a preview that runs on a single worker: for a large photo,
// the worker that previews it decodes the top of it (PreviewTop) while another decodes the rest
// (DecodeRows) and hands its rows over, which this one puts in their places (korvane_take_rows)
// before it goes on as Preview does (PreviewFinish). The other skips the top's rows, which costs
// it about a third of decoding them, so the top is the larger part.

// Below this many pixels (about 16 million) one worker decodes as quickly as two with the
// handing over.
constexpr uint64_t kSplitPixels = uint64_t{1} << 24;
// Enough of a file's start for its header up to the first scan: the Exif block is at most 64 KiB.
constexpr size_t kLayoutHead = 256 * 1024;
// The top's share of the rows: where both parts take about as long (the other worker also reads
// the file again and hands its rows over; at 58 % it ended 60-75 ms after the top).
constexpr double kTopShare = 0.63;

struct Split {
    ByteBuffer file;
    JpegLayout layout;
    size_t cut = 0;
    uint32_t fitWidth = 0, fitHeight = 0;
    ColourThumbnail thumbnail;
    std::optional<GrayImage> picture;
};
std::unique_ptr<Split> split;

// Where a preview of the picture at `source` is cut between two workers: the stored row the
// second part starts at, a multiple of 16 rows (whole rows of blocks) and of the thumbnail's boxes;
// 0 when it is previewed whole (not a JPEG decoded a row of blocks at a time, or too small to
// gain). A cut keeps the file for PreviewTop.
uint32_t PreviewSplit(const std::string& source, uint32_t fitWidth, uint32_t fitHeight) {
    split.reset();
    // The layout from the file's head alone: a picture previewed whole is read once, by Preview.
    SilentReporter silent;
    FileReader reader;
    std::vector<uint8_t> head(kLayoutHead);
    const std::optional<size_t> got = reader.Open(source, {}, silent) ? reader.ReadUpTo(head) : std::nullopt;
    if (!got) return 0;
    head.resize(*got);
    if (PictureFormatOf(std::span(head).first(std::min(head.size(), kPictureHeadSize)), PictureFormat::kBmp) !=
        PictureFormat::kJpeg) {
        return 0;
    }
    const std::optional<JpegLayout> layout = ReadJpegLayout(head);
    if (!layout || !layout->rowByRow || uint64_t{layout->width} * layout->height < kSplitPixels) return 0;
    std::optional<ByteBuffer> file = ReadPictureFile(source, silent);
    if (!file) return 0;
    ColourThumbnail thumbnail(fitWidth, fitHeight);
    const size_t unit = 16 * thumbnail.StepFor(layout->width, layout->height, layout->orientation);
    const size_t cut = static_cast<size_t>(layout->height * kTopShare) / unit * unit;
    if (cut == 0 || cut >= layout->height) return 0;
    split = std::make_unique<Split>(Split{std::move(*file), *layout, cut, fitWidth, fitHeight, thumbnail, std::nullopt});
    return static_cast<uint32_t>(cut);
}

// Decodes the top of the picture PreviewSplit cut: {"ok"} or the failure.
val PreviewTop() {
    if (!split) return ToValue({{"ok", false}});
    CollectingReporter reporter;
    split->picture = ReadJpegPartFromMemory(split->file.span(), {0, split->cut, true}, reporter, &split->thumbnail);
    if (!split->picture) {
        split.reset();
        return ToValue(Failure(reporter));
    }
    split->file = ByteBuffer();
    return ToValue({{"ok", true}});
}

// The other worker's part: the picture's stored rows from `first` on, as stored ("rows", a byte a
// pixel, "rowCount" of them), and its thumbnail's part ("planes", for ColourThumbnail::TakeRowsFrom).
val DecodeRows(const std::string& source, uint32_t fitWidth, uint32_t fitHeight, uint32_t first) {
    CollectingReporter reporter;
    const std::optional<ByteBuffer> file = ReadPictureFile(source, reporter);
    if (!file) return ToValue(Failure(reporter));
    ColourThumbnail thumbnail(fitWidth, fitHeight);
    const std::optional<GrayImage> rows = ReadJpegPartFromMemory(file->span(), {first, SIZE_MAX, false}, reporter, &thumbnail);
    if (!rows) return ToValue(Failure(reporter));
    val value = ToValue({{"ok", true}, {"rowCount", rows->height}});
    value.set("rows", val::global("Uint8Array").new_(emscripten::typed_memory_view(rows->pixels.size(), rows->pixels.data())));
    const std::vector<uint8_t>& planes = thumbnail.Planes();
    value.set("planes", val::global("Uint8Array").new_(emscripten::typed_memory_view(planes.size(), planes.data())));
    return value;
}

// The top's preview, with the rest of the rows taken in: as Preview answers.
val PreviewFinish(uintptr_t planes, size_t size, double compressUpTo) {
    if (!split || !split->picture) return ToValue({{"ok", false}});
    const std::unique_ptr<Split> done = std::move(split);
    // Without the other part's colours the page draws the original itself.
    done->thumbnail.TakeRowsFrom(reinterpret_cast<const uint8_t*>(planes), size, done->cut);
    CollectingReporter reporter;
    const std::optional<ByteBuffer> payload = PicturePayloadOf(*done->picture, reporter);
    done->picture.reset();
    if (!payload) return ToValue(Failure(reporter));
    // The fit the thumbnail was made for is the preview's.
    return PreviewOf(*payload, done->thumbnail, done->fitWidth, done->fitHeight, compressUpTo);
}

void PreviewDrop() { split.reset(); }

}  // namespace
}  // namespace korvane::web

EMSCRIPTEN_BINDINGS(korvane) {
    emscripten::function("types", &web::Types);
    emscripten::function("describe", &web::Describe);
    emscripten::function("convert", &web::Convert);
    emscripten::function("textIsUtf8", &web::TextIsUtf8);
    emscripten::function("isHeif", &web::IsHeifPicture);
    emscripten::function("inspect", &web::Inspect);
    emscripten::function("extract", &web::Extract);
    emscripten::function("preview", &web::Preview);
    emscripten::function("previewSplit", &web::PreviewSplit);
    emscripten::function("previewTop", &web::PreviewTop);
    emscripten::function("decodeRows", &web::DecodeRows);
    emscripten::function("previewFinish", &web::PreviewFinish);
    emscripten::function("previewDrop", &web::PreviewDrop);
    emscripten::function("compressStretch", &web::CompressStretch);
    emscripten::function("frontMatter", &web::FrontMatter);
}

// zlib's CRC-32 of `size` bytes after `crc` (0 to start), for the zip of several databases.
extern "C" EMSCRIPTEN_KEEPALIVE uint32_t korvane_crc32(uint32_t crc, const uint8_t* bytes, uint32_t size) {
    return static_cast<uint32_t>(crc32(crc, bytes, size));
}

// Rows `first` to `first + count - 1` of the picture being previewed in parts, as the file stores
// them (`count` rows of its width at `rows`), put in their upright places.
extern "C" EMSCRIPTEN_KEEPALIVE void korvane_take_rows(const uint8_t* rows, uint32_t first, uint32_t count) {
    using korvane::web::split;
    if (!split || !split->picture || first + uint64_t{count} > split->layout.height) return;
    PlaceStoredRows(rows, first, count, split->layout.width, split->layout.height, split->layout.orientation,
                    split->picture->pixels.data());
}

// The CRC-32 of two runs of bytes one after the other, from each run's own (the second `size2`
// bytes long): the zip's CRC of a database made in parts, from its parts' CRCs.
extern "C" EMSCRIPTEN_KEEPALIVE uint32_t korvane_crc32_combine(uint32_t crc1, uint32_t crc2, double size2) {
    return static_cast<uint32_t>(crc32_combine(crc1, crc2, static_cast<z_off_t>(size2)));
}
