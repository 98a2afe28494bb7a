#include "convert/inspection.h"

#include "base/reporter.h"
#include "base/text.h"
#include "convert/source_types.h"

namespace korvane {

Inspection InspectDatabase(const std::string& path) {
    Inspection result;
    CollectingReporter reporter;
    // Every piece is verified and dropped; only a picture's bitmaps are kept.
    std::vector<uint8_t> pictures;
    result.db = ReadDatabasePieces(path, reporter, [&pictures](const DatabaseContents& db, std::span<const uint8_t> piece) {
        if (db.type == kGrayscaleType) {
            if (pictures.empty()) pictures.reserve(db.payloadLength);
            pictures.insert(pictures.end(), piece.begin(), piece.end());
        }
        return true;
    });
    if (result.db && result.db->type == kGrayscaleType) {
        result.db->payload = std::move(pictures);
        result.bitmaps = SplitGrayscalePayload(result.db->payload, reporter);
    }
    if (!reporter.messages.empty()) {
        result.damage = reporter.messages[0];
        result.detail = reporter.details[0];
    }
    return result;
}

nlohmann::ordered_json InspectionJson(const Inspection& in) {
    nlohmann::ordered_json json;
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
