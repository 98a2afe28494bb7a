// What `korvane inspect` and the page tell of a database: its name, type, records and payload,
// every byte verified, and for a picture the sizes of its two bitmaps. The JSON form is the one
// `inspect --json` prints and the page reads, made in this one place.
#pragma once

#include <array>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "gray/packed_bitmap.h"
#include "hdb/database.h"

namespace korvane {

struct Inspection {
    // Nothing when the file is not a readable database. The payload is kept only for a
    // "GrayscaleFile2" database (its bitmaps point into it); any other payload is verified and dropped.
    std::optional<DatabaseContents> db;
    std::optional<std::array<PackedBitmapView, 2>> bitmaps;  // "GrayscaleFile2" only
    std::string damage, detail;                              // the first report, when damaged

    Inspection() = default;
    Inspection(Inspection&&) = default;  // the bitmaps' views move with the payload's storage
    Inspection& operator=(Inspection&&) = default;
    Inspection(const Inspection&) = delete;
    Inspection& operator=(const Inspection&) = delete;
};

// Keeps a "GrayscaleFile2" payload as its pieces arrive. One that no picture the writer makes could
// have is refused from its first piece (GrayscalePayloadCanBe), so that a crafted database of a
// gigabyte of zeros is never kept.
class PicturePayload {
public:
    // False once the payload is refused, which `reporter` has been told.
    bool Add(const DatabaseContents& db, std::span<const uint8_t> piece, Reporter& reporter);
    std::vector<uint8_t> Take() { return std::move(bytes_); }

private:
    bool started_ = false;
    std::vector<uint8_t> bytes_;
};

// Reads and verifies the database at `path` ("-": the standard input) in constant memory beside a
// picture's bitmaps. A payload whose bitmaps do not add up is damage.
Inspection InspectDatabase(const std::string& path);

// What the first record is, in a list of the records: "\"ZDOC\" header".
std::string HeaderRecordLabel();

// {"ok", ["error", "detail"], ["name", "type", "recordCount", "payloadLength", ["bitmaps"], "records"]}.
// Every text is UTF-8 whatever was stored: a stored text that is not (a name the Windows build
// wrote in its code page) has each byte from 0x80 on as the Latin-1 character of that number.
nlohmann::ordered_json InspectionJson(const Inspection& inspection);

}  // namespace korvane
