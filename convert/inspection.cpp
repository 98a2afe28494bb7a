/*
 * Reads a database piece by piece, keeping payload bytes for a grayscale picture alone, then boils
 * the outcome down to one Inspection that InspectionJson renders. Two reporters collect failures
 * separately, and the first message in the main one becomes the damage shown.
 */
#include "convert/inspection.h"

#include "base/reporter.h"
#include "base/text.h"
#include "convert/source_types.h"

namespace korvane {

// The plausibility check runs on the first piece alone, against the declared payload length, and
// before the reserve, so a refused length allocates nothing. After a refusal the caller must stop
// calling: `started_` is already set, so a later piece would be appended unchecked.
bool PicturePayload::Add(const DatabaseContents& db, std::span<const uint8_t> piece, Reporter& reporter) {
    if (!started_) {
        started_ = true;
        if (!GrayscalePayloadCanBe(piece, db.payloadLength, reporter)) return false;
        bytes_.reserve(db.payloadLength);
    }
    bytes_.insert(bytes_.end(), piece.begin(), piece.end());
    return true;
}

Inspection InspectDatabase(const std::string& path) {
    Inspection result;
    CollectingReporter reporter;
    // Every piece is verified and dropped; only a picture's bitmaps are kept. A picture payload that
    // is refused is told once the whole database has been verified, as a payload that does not
    // split is: the database's own damage comes first.
    PicturePayload picture;
    CollectingReporter pictureReporter;
    bool pictureRefused = false;
    // The callback returns true even after a refusal, so that the remaining pieces are still
    // verified; `pictureRefused` keeps them away from Add.
    result.db = ReadDatabasePieces(path, reporter, [&](const DatabaseContents& db, std::span<const uint8_t> piece) {
        if (db.type == kGrayscaleType && !pictureRefused) pictureRefused = !picture.Add(db, piece, pictureReporter);
        return true;
    });
    if (result.db && result.db->type == kGrayscaleType) {
        if (pictureRefused) {
            reporter.Report(pictureReporter.messages[0], pictureReporter.details[0]);
        } else {
            // The payload must reach its final place in the result before it is split, since the
            // bitmaps are views into it.
            result.db->payload = picture.Take();
            result.bitmaps = SplitGrayscalePayload(result.db->payload, reporter);
        }
    }
    if (!reporter.messages.empty()) {
        result.damage = reporter.messages[0];
        result.detail = reporter.details[0];
    }
    return result;
}

std::string HeaderRecordLabel() { return "\"" + std::string(kMagic) + "\" header"; }

nlohmann::ordered_json InspectionJson(const Inspection& in) {
    nlohmann::ordered_json json;
    // A database can be present and still not be ok: a picture whose bitmaps do not add up has an
    // error here and its name and records below.
    json["ok"] = in.damage.empty();
    if (!in.damage.empty()) {
        json["error"] = in.damage;
        json["detail"] = Utf8OrLatin1(in.detail);
    }
    if (!in.db) return json;
    const DatabaseContents& db = *in.db;
    json["name"] = ReadableText(db.name);
    json["type"] = ReadableText(db.type);
    json["recordCount"] = db.recordCount;
    json["payloadLength"] = db.payloadLength;
    if (in.bitmaps) {
        json["bitmaps"] = nlohmann::ordered_json::array();
        for (const PackedBitmapView& b : *in.bitmaps) {
            json["bitmaps"].push_back(
                {{"groupsPerRow", b.groupsPerRow}, {"columns", b.columns()}, {"rows", b.rowCount}, {"length", b.length()}});
        }
    }
    // An ordered_json object keeps its members in a vector, so adding another key to `json` while
    // `records` is in use could leave the reference dangling. This is the last key added.
    nlohmann::ordered_json& records = json["records"] = nlohmann::ordered_json::array();
    for (size_t i = 0; i < db.records.size(); ++i) {
        const RecordInfo& r = db.records[i];
        nlohmann::ordered_json record = {{"index", i}, {"offset", r.offset}, {"prefix", r.prefixSize}, {"stored", r.contentSize}};
        if (i > 0) record["piece"] = r.pieceSize;
        records.push_back(std::move(record));
    }
    return json;
}

}  // namespace korvane
